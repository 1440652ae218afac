# Run by CPack on the staged files: the packaged unit starts the packaged program.
file(GLOB_RECURSE units "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/raidmonctl.service")
foreach(unit IN LISTS units)
    file(READ "${unit}" text)
    string(REGEX REPLACE "\nExecStart=[^\n]*/raidmonctl " "\nExecStart=${CPACK_PACKAGING_INSTALL_PREFIX}/bin/raidmonctl " text "${text}")
    file(WRITE "${unit}" "${text}")
endforeach()
