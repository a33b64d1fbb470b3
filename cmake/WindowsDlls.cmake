# libpq and the OpenSSL it uses, as DLLs (scripts/build-windows.sh builds them into
# KELMIR_POSTGRESQL_PREFIX): shipped beside the programs, and copied beside each program of the
# build that uses them, so that it runs under Wine as installed.
set(KELMIR_RUNTIME_DLLS)
foreach(dll libpq.dll libssl-3-x64.dll libcrypto-3-x64.dll)
  string(MAKE_C_IDENTIFIER "KELMIR_DLL_${dll}" variable)
  find_file(${variable} ${dll} PATHS ${KELMIR_POSTGRESQL_PREFIX}/bin
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  list(APPEND KELMIR_RUNTIME_DLLS ${${variable}})
endforeach()

# kelmir_dlls_beside(TARGET): the DLLs copied beside TARGET's program whenever it is built.
function(kelmir_dlls_beside target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KELMIR_RUNTIME_DLLS} $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()
