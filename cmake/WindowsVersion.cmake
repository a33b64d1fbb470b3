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

# kelmir_msi_version(VERSION OUT): the installer's three-field ProductVersion for a four-field
# version MAJOR.MINOR.PATCH.TWEAK. Windows Installer compares only the first three fields (at most
# 255.255.65535) and ignores a fourth, so releases that differ in TWEAK alone would not upgrade
# each other: PATCH and TWEAK share the third field as PATCH * 1000 + TWEAK (1.0.0.4 is 1.0.4,
# 1.0.2.15 is 1.0.2015). A version the mapping can't hold (TWEAK above 999, PATCH above 65, a
# third field above 65535) stops the configuration.
function(kelmir_msi_version version out)
  if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "MSI version: ${version} is not MAJOR.MINOR.PATCH.TWEAK")
  endif()
  set(major ${CMAKE_MATCH_1})
  set(minor ${CMAKE_MATCH_2})
  set(patch ${CMAKE_MATCH_3})
  set(tweak ${CMAKE_MATCH_4})
  math(EXPR build "${patch} * 1000 + ${tweak}")
  if(major GREATER 255 OR minor GREATER 255 OR tweak GREATER 999 OR build GREATER 65535)
    message(FATAL_ERROR "MSI version: ${version} does not fit Windows Installer's three fields "
                        "(major and minor at most 255, tweak at most 999, patch * 1000 + tweak "
                        "at most 65535)")
  endif()
  set(${out} ${major}.${minor}.${build} PARENT_SCOPE)
endfunction()
