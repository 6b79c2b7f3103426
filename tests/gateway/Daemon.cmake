find_package(Qt6 6.4 REQUIRED COMPONENTS Network)
mero_add_qtest(tst_daemon_config SOURCES tst_daemon_config.cpp LIBS mero_daemon)
mero_add_qtest(tst_http SOURCES tst_http.cpp LIBS mero_daemon Qt6::Network)
mero_add_qtest(tst_metrics SOURCES tst_metrics.cpp LIBS mero_daemon)
# The service unit: systemd-analyze verify (clean) and security (exposure at most 2.5).
find_program(MERO_SYSTEMD_ANALYZE systemd-analyze)
if(MERO_SYSTEMD_ANALYZE)
    add_test(NAME tst_merod_unit
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check-unit.sh ${PROJECT_SOURCE_DIR}/packaging/merod.service
                     $<TARGET_FILE:merod> ${CMAKE_CURRENT_BINARY_DIR}/unit-check)
    mero_keep_test_at_home(tst_merod_unit)
endif()
# merod as a process against simulated modems.
mero_add_qtest(tst_merod SOURCES tst_merod.cpp MerodFixture.h LIBS mero_daemon mero_simmodem Qt6::Network)
target_compile_definitions(tst_merod PRIVATE "MEROD_PROGRAM=\"$<TARGET_FILE:merod>\""
                                             MERO_PRODUCT_VERSION="${MERO_PRODUCT_VERSION}")
add_dependencies(tst_merod merod)
