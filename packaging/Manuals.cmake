# Manuals kelmir(1), kelmir-cli(1) and kelmir-devsim(1), written by help2man from each program's
# --help and --version, so that they follow the options; man/*.h2m adds what --help does not say.
# Sanitizer builds skip them: nobody installs those, and the programs would run instrumented.
find_program(KELMIR_HELP2MAN help2man)
if(NOT KELMIR_HELP2MAN OR KELMIR_SANITIZE)
  if(NOT KELMIR_HELP2MAN)
    message(STATUS "help2man not found: no manuals")
  endif()
  return()
endif()

set(kelmir_summary "firmware updater window for a USB HID bootloader device")
set(kelmir-cli_summary "firmware updater for a USB HID bootloader device, from a terminal")
set(kelmir-devsim_summary "run a program against a simulated bootloader device")
set(kelmir_component kelmir)
set(kelmir-cli_component cli)
set(kelmir-devsim_component devsim)

set(programs kelmir-cli kelmir-devsim)
if(KELMIR_BUILD_APP)
  list(PREPEND programs kelmir)
endif()
set(pages)
foreach(program ${programs})
  set(include ${CMAKE_CURRENT_SOURCE_DIR}/man/${program}.h2m)
  set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1)
  # Without a display the window still answers --help and --version.
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
            ${KELMIR_HELP2MAN} --no-info --section=1 --name=${${program}_summary}
            --include=${include} --output=${page} $<TARGET_FILE:${program}>
    COMMAND gzip -9nf ${page}
    DEPENDS ${program} ${include}
    VERBATIM)
  list(APPEND pages ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT ${${program}_component})
endforeach()
add_custom_target(kelmir_manuals ALL DEPENDS ${pages})
