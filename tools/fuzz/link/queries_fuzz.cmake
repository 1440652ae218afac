# fuzz_snmp: the SNMP decoder fed arbitrary bytes.  fuzz_records: the status queries, getters,
# event log and SNMP get against a controller whose answers are the fuzz input.
#   cmake --build build/fuzz --target fuzz_snmp fuzz_records
#   build/fuzz/tools/fuzz/link/fuzz_snmp -max_total_time=60 <corpus dir>
#   build/fuzz/tools/fuzz/link/fuzz_records -max_total_time=60 <corpus dir>
foreach(target fuzz_snmp fuzz_records)
    add_executable(${target} ${target}.cpp)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined -g)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${target} PRIVATE fuzz_link_lib)
endforeach()
