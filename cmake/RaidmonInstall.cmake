# Install rules in FHS places (`cmake --install <build>`, --prefix for somewhere other than
# /usr/local).  The Debian packages (debian/, built by scripts/package.sh) take these files
# and split them between raidmonctl, raidmon and raidsim by debian/*.install:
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

# The unit names the installed program, in the prefix given when installing (the package's
# is /usr): written at install time, so that `cmake --install --prefix` is followed too.
install(CODE "
    file(READ \"${PROJECT_SOURCE_DIR}/scripts/raidmonctl.service\" raidmon_unit)
    string(REPLACE \"/usr/bin/raidmonctl\"
           \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/raidmonctl\" raidmon_unit
           \"\${raidmon_unit}\")
    set(raidmon_unit_path
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/raidmonctl.service\")
    message(STATUS \"Installing: \${raidmon_unit_path}\")
    file(WRITE \"\${raidmon_unit_path}\" \"\${raidmon_unit}\")
")
