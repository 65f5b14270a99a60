# SPDX-License-Identifier: GPL-3.0-or-later
# Run by `cmake --install` and by CPack (install(SCRIPT) in CMakeLists.txt): the logger's unit
# made for the prefix of this install, so that it names the program and the defaults file
# where they are put, and the defaults file itself: /etc for a prefix of /usr (the .deb), as
# GNUInstallDirs does, else PREFIX/etc.
if(IS_ABSOLUTE "${PELIDRON_BINDIR}")
    set(bindir "${PELIDRON_BINDIR}")
else()
    set(bindir "${CMAKE_INSTALL_PREFIX}/${PELIDRON_BINDIR}")
endif()
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(etc "/etc")
else()
    set(etc "${CMAKE_INSTALL_PREFIX}/etc")
endif()
set(PELIDRON_LOGGER_PROGRAM "${bindir}/pelidron-logger")
set(PELIDRON_LOGGER_DEFAULTS "${etc}/default/pelidron-logger")
configure_file("${PELIDRON_PACKAGING_SOURCE}/pelidron-logger.service.in"
               "${PELIDRON_PACKAGING_BINARY}/unit/pelidron-logger.service" @ONLY)
file(INSTALL "${PELIDRON_PACKAGING_BINARY}/unit/pelidron-logger.service"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system" PERMISSIONS OWNER_READ OWNER_WRITE
     GROUP_READ WORLD_READ)
file(INSTALL "${PELIDRON_PACKAGING_SOURCE}/pelidron-logger.default"
     DESTINATION "${etc}/default" RENAME pelidron-logger
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
