# Install rules in FHS places (`cmake --install <build>`, --prefix for somewhere other than
# /usr/local) and the Debian package (`cpack -G DEB` in the build folder):
#   bin/raidmon, bin/raidmonctl, bin/raidsim
#   lib/systemd/system/raidmonctl.service       the service (ExecStart in this prefix)
#   share/applications, share/icons             the desktop entry and icon
#   share/man/man1                              raidmonctl(1), raidmon(1), raidsim(1)
#   share/bash-completion/completions           raidmonctl's sub-commands and options
#   share/raidmon/scenarios                     raidsim's scenarios, the demo among them
include(GNUInstallDirs)
foreach(program raidmon raidmonctl raidsim)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sim/scenarios/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/raidmon/scenarios FILES_MATCHING PATTERN "*.json")
if(TARGET raidmon)
    install(FILES ${PROJECT_SOURCE_DIR}/src/ui/raidmon.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${PROJECT_SOURCE_DIR}/src/ui/icons/raidmon.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
# Manual pages are installed compressed, as Debian wants them: gzip -9n keeps no name or time
# stamp inside, so a page always gives the same bytes.
find_program(RAIDMON_GZIP gzip REQUIRED)
set(raidmon_man_pages)
foreach(page raidmonctl raidmon raidsim)
    set(page_source ${PROJECT_SOURCE_DIR}/docs/man/${page}.1)
    set(page_copy ${PROJECT_BINARY_DIR}/man/${page}.1)
    add_custom_command(OUTPUT ${page_copy}.gz
                       COMMAND ${CMAKE_COMMAND} -E copy ${page_source} ${page_copy}
                       COMMAND ${RAIDMON_GZIP} -9nf ${page_copy}
                       DEPENDS ${page_source} VERBATIM)
    list(APPEND raidmon_man_pages ${page_copy}.gz)
endforeach()
add_custom_target(raidmon_man_pages ALL DEPENDS ${raidmon_man_pages})
install(FILES ${raidmon_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
include(${CMAKE_CURRENT_LIST_DIR}/RaidmonIniManPage.cmake) # raidmon.ini(5) into man5
install(FILES ${PROJECT_SOURCE_DIR}/scripts/raidmonctl.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME raidmonctl)

# The unit names the installed program (the package's: /usr/bin).
file(READ ${PROJECT_SOURCE_DIR}/scripts/raidmonctl.service raidmon_unit)
string(REPLACE "/usr/bin/raidmonctl" "${CMAKE_INSTALL_FULL_BINDIR}/raidmonctl" raidmon_unit
       "${raidmon_unit}")
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/raidmonctl.service CONTENT "${raidmon_unit}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/scripts/raidmonctl.service)
install(FILES ${PROJECT_BINARY_DIR}/raidmonctl.service DESTINATION lib/systemd/system)

# raidmon_<version>_amd64.deb; its Depends come from the programs' shared libraries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME raidmon)
set(CPACK_PACKAGE_VENDOR "raidmon")
set(CPACK_PACKAGE_CONTACT "raidmon maintainers <root@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "monitor for RAID subsystems on an Ethernet network")
set(CPACK_PACKAGE_DESCRIPTION
    "raidmon finds RAID subsystems by UDP broadcast, polls every controller and turns what it\n"
    "learns into events: a window (raidmon), a service (raidmonctl) and a controller simulator\n"
    "(raidsim).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr) # a Debian package installs into /usr
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageUnit.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET raidmon)
    # The window's icons are SVG, drawn by Qt's SVG plugins (in libqt6svg6): an optimised link
    # drops the unused library, so the scan of the programs would not name it.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS libqt6svg6)
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "smbclient, qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
include(CPack)
