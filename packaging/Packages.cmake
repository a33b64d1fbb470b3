# Three Debian packages from one build with CPack's components: kelmir-cli (the command-line tool,
# the udev rule and the station's service; no Qt, for a line PC without a desktop), kelmir (the
# window and what the desktop needs; it uses kelmir-cli's udev rule) and kelmir-devsim (the
# simulator, the only one that needs umockdev).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelmir)
set(CPACK_PACKAGE_VENDOR "The Kelmir Updater authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli devsim)
if(KELMIR_BUILD_APP)
  list(INSERT CPACK_COMPONENTS_ALL 1 kelmir)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE kelmir)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kelmir Updater maintainers <maintainers@kelmir.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)

set(CPACK_DEBIAN_CLI_PACKAGE_NAME kelmir-cli)
# CPack takes the lines as they are: the first is the synopsis, the others stay under 80 columns.
string(CONCAT CPACK_DEBIAN_CLI_DESCRIPTION
    "firmware updater for a USB HID bootloader device (command line)\n"
    "kelmir-cli checks a firmware image against the device description built into\n"
    "it, puts the device into upgrade mode and writes the image through its\n"
    "bootloader, with its progress and each step on the terminal or as JSON Lines.\n"
    ".\n"
    "It also lists the devices, updates several at once, and updates each device\n"
    "as it is plugged in (station mode), also as the service kelmir-station@.\n"
    "The udev rule gives the device to the user at the seat and to the group\n"
    "plugdev.")

# Maintainer scripts as Debian's own packages have them: udev and systemd reloaded, a plugged
# device given its group at once, and nothing left after a purge.
set(CPACK_DEBIAN_CLI_PACKAGE_CONTROL_EXTRA
    "${CMAKE_CURRENT_LIST_DIR}/debian/postinst;${CMAKE_CURRENT_LIST_DIR}/debian/prerm;${CMAKE_CURRENT_LIST_DIR}/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_KELMIR_PACKAGE_NAME kelmir)
string(CONCAT CPACK_DEBIAN_KELMIR_DESCRIPTION
    "firmware updater for a USB HID bootloader device (window)\n"
    "A window that checks a firmware image against the device description built\n"
    "into it, puts the device into upgrade mode and writes the image through its\n"
    "bootloader, showing the progress and each step in a log.")
# The window reaches the device through kelmir-cli's udev rule.
set(CPACK_COMPONENT_KELMIR_DEPENDS cli)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# The window shows the Traditional Chinese description with these glyphs, in the user's language.
set(CPACK_DEBIAN_KELMIR_PACKAGE_RECOMMENDS
    "qt6-wayland, fonts-noto-cjk | fonts-arphic-ukai, qt6-translations-l10n")

set(CPACK_DEBIAN_DEVSIM_PACKAGE_NAME kelmir-devsim)
set(CPACK_DEBIAN_DEVSIM_PACKAGE_SECTION devel)
string(CONCAT CPACK_DEBIAN_DEVSIM_DESCRIPTION
    "simulated bootloader device for the Kelmir Updater\n"
    "kelmir-devsim runs a program against simulated bootloaders on emulated hidraw\n"
    "interfaces (with umockdev), with faults on demand, so that the updater can be\n"
    "tried and tested without hardware.\n"
    ".\n"
    "It also writes firmware images that pass the updater's verification, and can\n"
    "record the device's flash, every report, and the timing of a download.")
set(CPACK_DEBIAN_DEVSIM_PACKAGE_SUGGESTS kelmir-cli)

# The shared libraries the programs link; the umockdev preload library kelmir-devsim starts its
# command with is loaded at run time, so its package is named here.
find_program(KELMIR_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KELMIR_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_DEVSIM_PACKAGE_DEPENDS "umockdev")
else()
  set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS
      "libc6, libstdc++6, libgcc-s1, libxml2, libhidapi-hidraw0, libudev1, libsqlite3-0, libnettle8")
  set(CPACK_DEBIAN_KELMIR_PACKAGE_DEPENDS
      "libc6, libstdc++6, libgcc-s1, libxml2, libhidapi-hidraw0, libudev1, libsqlite3-0, libnettle8, libqt6core6, libqt6gui6, libqt6widgets6")
  set(CPACK_DEBIAN_DEVSIM_PACKAGE_DEPENDS
      "libc6, libstdc++6, libgcc-s1, libxml2, libumockdev0, libglib2.0-0, umockdev")
endif()
# CPack strips the programs; the compiler's .comment section goes too, as dh_strip does.
foreach(program kelmir kelmir-cli kelmir-devsim)
  if(NOT TARGET ${program})
    continue()
  endif()
  set(component kelmir)
  if(program STREQUAL "kelmir-devsim")
    set(component devsim)
  elseif(program STREQUAL "kelmir-cli")
    set(component cli)
  endif()
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${program}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()" COMPONENT ${component})
endforeach()
include(CPack)
