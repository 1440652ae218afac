# raidmon_options carries the language level and the warnings of the
# project's own code; every target links it.
add_library(raidmon_options INTERFACE)
target_compile_features(raidmon_options INTERFACE cxx_std_20)
target_compile_options(raidmon_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wold-style-cast
    -Wnon-virtual-dtor -Wimplicit-fallthrough)
if(RAIDMON_WERROR)
    target_compile_options(raidmon_options INTERFACE -Werror)
endif()
set(CMAKE_CXX_EXTENSIONS OFF)
