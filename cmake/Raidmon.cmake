# raidmon_sources(<var> [EXCLUDE <file>...])
# Sets <var> to the .cpp files of the calling folder, the one way sources are listed: a file
# added to or removed from a folder reaches the build at the next build.  A folder without any
# is a configure error.
function(raidmon_sources var)
    cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    foreach(excluded IN LISTS ARG_EXCLUDE)
        list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
    endforeach()
    if(NOT sources)
        message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR} has no .cpp file")
    endif()
    set(${var} ${sources} PARENT_SCOPE)
endfunction()

# raidmon_add_library(<folder> [LIBS ...])
# Creates the static library raidmon_<folder> from the .cpp files of src/<folder>; headers are
# included as "<folder>/<file>.h" from src/.
function(raidmon_add_library folder)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "raidmon_add_library(${folder}): unexpected ${ARG_UNPARSED_ARGUMENTS}")
    endif()
    raidmon_sources(sources)
    add_library(raidmon_${folder} STATIC ${sources})
    target_include_directories(raidmon_${folder} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(raidmon_${folder} PUBLIC raidmon_options Threads::Threads ${ARG_LIBS})
endfunction()

# raidmon_add_test(<folder> [OWN_NETWORK] SOURCES ... [LIBS ...])
# Creates the test executable <folder>_tests and registers its cases with CTest.  A library it
# names that does not exist is a configure error, so that no test drops out unnoticed.
# OWN_NETWORK: each case runs in a network namespace of its own where one can be made (see
# tests/own_network.sh); only for tests that need nothing outside their own process.
function(raidmon_add_test folder)
    cmake_parse_arguments(ARG "OWN_NETWORK" "" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_SOURCES)
        message(FATAL_ERROR "raidmon_add_test(${folder}): no SOURCES")
    endif()
    foreach(lib IN LISTS ARG_LIBS)
        if(lib MATCHES "^raidmon_|^raidsim_" AND NOT TARGET ${lib})
            message(FATAL_ERROR "raidmon_add_test(${folder}): there is no library ${lib}")
        endif()
    endforeach()
    add_executable(${folder}_tests ${ARG_SOURCES})
    target_include_directories(${folder}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${folder}_tests PRIVATE raidmon_options GTest::gtest GTest::gtest_main
                          Threads::Threads ${ARG_LIBS})
    if(ARG_OWN_NETWORK)
        # Read by gtest_discover_tests: it runs the listing and every case through the script.
        set_target_properties(${folder}_tests PROPERTIES CROSSCOMPILING_EMULATOR
                              "${PROJECT_SOURCE_DIR}/tests/own_network.sh")
    endif()
    gtest_discover_tests(${folder}_tests DISCOVERY_MODE PRE_TEST
                         PROPERTIES ENVIRONMENT "RAIDMON_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
