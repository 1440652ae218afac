# RAIDMON_SANITIZE="address;undefined" or "thread" instruments every target.
if(RAIDMON_SANITIZE)
    list(JOIN RAIDMON_SANITIZE "," _raidmon_san)
    add_compile_options(-fsanitize=${_raidmon_san} -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=${_raidmon_san})
endif()
