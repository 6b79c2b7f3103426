# merod: the daemon around the queue and the workers. QtCore, Qt SQL (the
# queue), Qt Network and Qt HttpServer; never Qt's windows.
find_package(Qt6 6.4 REQUIRED COMPONENTS Network HttpServer)
find_package(PkgConfig REQUIRED)
pkg_check_modules(MERO_SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)

add_library(mero_daemon STATIC
    DaemonConfig.h DaemonConfig.cpp
    JobJson.h JobJson.cpp
    HttpApi.h HttpApi.cpp
    ControlProtocol.h ControlProtocol.cpp
    ControlSocket.h ControlSocket.cpp
    Metrics.h Metrics.cpp
    Notify.h Notify.cpp
    RequestCheck.h RequestCheck.cpp
    Daemon.h Daemon.cpp)
target_include_directories(mero_daemon PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(mero_daemon PUBLIC mero_gateway mero_queue mero_cli mero_link Qt6::Core Qt6::Network Qt6::HttpServer
                                  PRIVATE PkgConfig::MERO_SYSTEMD)
mero_set_warnings(mero_daemon)

add_executable(merod main.cpp)
target_link_libraries(merod PRIVATE mero_daemon)
target_compile_definitions(merod PRIVATE MERO_PRODUCT_VERSION="${MERO_PRODUCT_VERSION}")
mero_set_warnings(merod)
