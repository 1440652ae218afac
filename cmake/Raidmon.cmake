# raidmon_add_library(<folder> SOURCES ... [LIBS ...])
# Creates the static library raidmon_<folder> from src/<folder>; headers are
# included as "<folder>/<file>.h" from src/.
function(raidmon_add_library folder)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_SOURCES)
        return()  # a folder that has no code yet
    endif()
    add_library(raidmon_${folder} STATIC ${ARG_SOURCES})
    target_include_directories(raidmon_${folder} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(raidmon_${folder} PUBLIC raidmon_options Threads::Threads ${ARG_LIBS})
endfunction()

# raidmon_add_test(<folder> SOURCES ... [LIBS ...])
# Creates the test executable <folder>_tests and registers its cases with CTest.
function(raidmon_add_test folder)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_SOURCES)
        return()
    endif()
    foreach(lib IN LISTS ARG_LIBS)
        if(lib MATCHES "^raidmon_" AND NOT TARGET ${lib})
            return()  # the library under test has no code yet
        endif()
    endforeach()
    add_executable(${folder}_tests ${ARG_SOURCES})
    target_include_directories(${folder}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${folder}_tests PRIVATE raidmon_options GTest::gtest GTest::gtest_main
                          Threads::Threads ${ARG_LIBS})
    gtest_discover_tests(${folder}_tests DISCOVERY_MODE PRE_TEST
                         PROPERTIES ENVIRONMENT "RAIDMON_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
