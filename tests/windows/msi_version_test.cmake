# cmake -P msi_version_test.cmake: the installer's version mapping (cmake/WindowsVersion.cmake)
# over a table of four-field versions, each mapped in a process of its own, since a version that
# does not fit stops its configuration.
if(DEFINED KELMIR_MAP)
  include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/WindowsVersion.cmake)
  kelmir_msi_version(${KELMIR_MAP} mapped)
  message("mapped ${mapped}")
  return()
endif()

# VERSION, then the three fields it becomes, or "refused". Consecutive tweaks and a patch above
# the largest tweak must still compare in order as three fields.
set(cases
  1.0.0.4 1.0.4
  1.0.0.5 1.0.5
  1.0.0.999 1.0.999
  1.0.1.0 1.0.1000
  2.3.15.42 2.3.15042
  255.255.65.535 255.255.65535
  1.0.0.1000 refused
  1.0.65.536 refused
  1.0.66.0 refused
  256.0.0.0 refused
  1.256.0.0 refused
  1.0.0 refused
  1.0.0.4-rc1 refused)
set(failures 0)
list(LENGTH cases count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET cases ${i} version)
  list(GET cases ${j} expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -DKELMIR_MAP=${version} -P ${CMAKE_CURRENT_LIST_FILE}
                  RESULT_VARIABLE status ERROR_VARIABLE output)
  if(status EQUAL 0 AND output MATCHES "mapped ([0-9.]+)")
    set(got ${CMAKE_MATCH_1})
  elseif(NOT status EQUAL 0 AND output MATCHES "does not fit|is not MAJOR")
    set(got refused)
  else()
    set(got "status ${status}: ${output}")
  endif()
  if(NOT got STREQUAL expected)
    message("FAIL: ${version} gave ${got} instead of ${expected}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures} of the mappings failed")
endif()
