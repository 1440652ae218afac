# Install rules: the programs, the simulator and its demo data.  `cmake --install <build>`
# (with --prefix for somewhere other than /usr/local).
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
