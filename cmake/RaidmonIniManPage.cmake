# raidmon.ini(5), the page of the settings file, compressed as the pages of section 1 are and
# installed into share/man/man5.  tests/settings checks it against the key table.
set(raidmon_ini_page_source ${PROJECT_SOURCE_DIR}/docs/man/raidmon.ini.5)
set(raidmon_ini_page ${PROJECT_BINARY_DIR}/man/raidmon.ini.5)
add_custom_command(OUTPUT ${raidmon_ini_page}.gz
                   COMMAND ${CMAKE_COMMAND} -E copy ${raidmon_ini_page_source} ${raidmon_ini_page}
                   COMMAND ${RAIDMON_GZIP} -9nf ${raidmon_ini_page}
                   DEPENDS ${raidmon_ini_page_source} VERBATIM)
add_custom_target(raidmon_ini_man_page ALL DEPENDS ${raidmon_ini_page}.gz)
install(FILES ${raidmon_ini_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
