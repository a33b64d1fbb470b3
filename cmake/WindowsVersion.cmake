# kelmir_version_resource(TARGET DESCRIPTION): gives a Windows program a version resource with the
# project's version (Explorer's Details tab, installers and support staff read it).
function(kelmir_version_resource target description)
  set(KELMIR_RC_NAME ${target})
  set(KELMIR_RC_FILE ${target}.exe)
  set(KELMIR_RC_DESCRIPTION ${description})
  set(rc ${CMAKE_BINARY_DIR}/generated/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
