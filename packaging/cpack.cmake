set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ZPQ_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The ZPQ-4810 Firmware Updater developers")
set(CPACK_PACKAGE_CONTACT ${ZPQ_PACKAGE_MAINTAINER})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZPQ_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZPQ_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "firmware updater for the ZPQ-4810 tunable laser controller
Puts a new firmware release into the ZPQ-4810 tunable laser controller over
USB, and builds those releases from their raw sources.

The package holds the update window (zpq4810-updater), a console tool for
production lines and scripts (zpq4810: build, inspect, update, verify and
erase, with exit statuses and a frame trace) and a device simulator
(zpq4810-sim) for trying updates without hardware. Its udev rule gives the
user at the seat access to the controller without root.")

include(CPack)
