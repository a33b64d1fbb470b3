# The flags Debian builds its packages with (dpkg-buildflags, hardening=+all): fortified libc
# calls, stack protector and stack clash protection, PIE, full RELRO with immediate binding.
if(KELMIR_SANITIZE)
  message(FATAL_ERROR "KELMIR_HARDEN is for the package build; build sanitizers without it")
endif()
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  message(FATAL_ERROR "KELMIR_HARDEN needs an optimised build: _FORTIFY_SOURCE has no effect at -O0")
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong
                    -fstack-clash-protection -fcf-protection)
add_link_options(-Wl,-z,relro -Wl,-z,now)
# The packages are reproducible: no build or source folder ends up in a program (its build ID
# is computed before stripping, over the debug information too), as dpkg-buildflags' reproducible=+all.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
