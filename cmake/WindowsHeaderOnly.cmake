# CLI11, nlohmann-json and {fmt} for the Windows build: the Debian packages' headers, each through
# a folder of its own (KELMIR_HEADER_ONLY_INCLUDE, made by scripts/build-windows.sh), so that
# the cross compiler never sees /usr/include, which holds glibc's headers.
set(KELMIR_HEADER_ONLY_INCLUDE "" CACHE PATH "Folder holding CLI/, nlohmann/ and fmt/")
foreach(header CLI/CLI.hpp nlohmann/json.hpp fmt/printf.h)
  if(NOT EXISTS ${KELMIR_HEADER_ONLY_INCLUDE}/${header})
    message(FATAL_ERROR "${header} not found under KELMIR_HEADER_ONLY_INCLUDE "
                        "(${KELMIR_HEADER_ONLY_INCLUDE}): build with scripts/build-windows.sh")
  endif()
endforeach()

add_library(CLI11::CLI11 INTERFACE IMPORTED)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
add_library(fmt::fmt-header-only INTERFACE IMPORTED)
foreach(target CLI11::CLI11 nlohmann_json::nlohmann_json fmt::fmt-header-only)
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${KELMIR_HEADER_ONLY_INCLUDE})
endforeach()
set_target_properties(fmt::fmt-header-only PROPERTIES INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
