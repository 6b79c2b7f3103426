# merod end to end: the daemon as a process over simulated modems on real
# pseudo-terminals, its queue on SQLite and on a PostgreSQL server the test
# starts itself.
find_package(Qt6 REQUIRED COMPONENTS Network)
set(gateway_e2e_definitions
    "MERO_MEROD=\"$<TARGET_FILE:merod>\""
    "MERO_MEROCLI=\"$<TARGET_FILE:merocli>\""
    "VORN_SIMMODEM=\"$<TARGET_FILE:vorn-simmodem>\"")
foreach(test tst_gateway_wire tst_gateway_kill tst_gateway_modems tst_gateway_fleet)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${test}.cpp)
        mero_add_qtest(${test} SOURCES ${test}.cpp GatewayRig.h LIBS mero_queue mero_simmodem Qt6::Network
                       TIMEOUT 900)
        target_compile_definitions(${test} PRIVATE ${gateway_e2e_definitions})
        add_dependencies(${test} merod merocli vorn-simmodem)
    endif()
endforeach()
