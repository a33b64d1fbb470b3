# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (posix threads, so std::thread works).
# KELMIR_WINDOWS_PREFIX names the folder the cross-built static libraries are installed to,
# KELMIR_POSTGRESQL_PREFIX that of libpq and OpenSSL (DLLs); the tests run under Wine through
# cmake/wine-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KELMIR_WINDOWS_PREFIX KELMIR_POSTGRESQL_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${KELMIR_WINDOWS_PREFIX} ${KELMIR_POSTGRESQL_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The libraries' own CMake files know they are static (libxml2 needs LIBXML_STATIC, for one).
set(CMAKE_FIND_PACKAGE_PREFER_CONFIG ON)

# pkg-config finds only the cross-built libraries, never the machine's own.
if(KELMIR_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} ${KELMIR_WINDOWS_PREFIX}/lib/pkgconfig)
  if(KELMIR_POSTGRESQL_PREFIX)
    set(ENV{PKG_CONFIG_LIBDIR} "$ENV{PKG_CONFIG_LIBDIR}:${KELMIR_POSTGRESQL_PREFIX}/lib/pkgconfig")
  endif()
  set(ENV{PKG_CONFIG_PATH} "")
endif()

# No DLLs of the compiler's run-time beside the programs: each .exe stands alone.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
