find_package(Qt6 6.4 REQUIRED COMPONENTS Network)
mero_add_qtest(tst_daemon_config SOURCES tst_daemon_config.cpp LIBS mero_daemon)
mero_add_qtest(tst_http SOURCES tst_http.cpp LIBS mero_daemon Qt6::Network)
