# The tests of the Windows build (tests/CMakeLists.txt includes this instead of the folders):
# those that need no Qt, no Python peer, no pseudo-terminal and no Linux program started beside
# them. The Windows programs against the Linux ones are scripts/wine-tests.sh's part.
tessaly_test(platform_tests
    SOURCES platform/event_test.cpp platform/socket_test.cpp platform/files_test.cpp
            platform/windows_platform_test.cpp
    LIBS platform
    LABELS threaded)

tessaly_test(console_tests
    SOURCES console/screen_test.cpp console/window_test.cpp console/keyboard_test.cpp
            console/line_editor_test.cpp console/charset_test.cpp console/field_types_test.cpp
            console/fields_test.cpp console/menu_test.cpp console/match_pattern_test.cpp
            console/file_chooser_test.cpp
    LIBS console)

tessaly_test(fieldbus_unit_tests
    SOURCES fieldbus/frames_test.cpp fieldbus/dispatch_test.cpp fieldbus/serial_master_test.cpp
            fieldbus/symax_link_test.cpp fieldbus/symax_messages_test.cpp fieldbus/gateway_test.cpp
    LIBS fieldbus)
# Against a peer scripted inside the test on 127.0.0.1.
tessaly_test(fieldbus_tcp_tests
    SOURCES fieldbus/tcp_scripted_test.cpp
    LIBS fieldbus
    LABELS threaded)
target_include_directories(fieldbus_tcp_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)

tessaly_test(serial_machine_tests SOURCES serial/modbus_machines_test.cpp LIBS fieldbus)

tessaly_test(devsim_unit_tests
    SOURCES devsim/pdu_handler_test.cpp devsim/framer_test.cpp devsim/station_test.cpp
            devsim/symax_framer_test.cpp devsim/symax_handler_test.cpp
            devsim/gateway_framer_test.cpp
    LIBS devsim_core
    # Linux paths (/dev/full, /nonexistent) and the C library's error texts.
    SKIP MemoryFile.UnreadableAndMalformedFilesStopTheLoad
         MemoryFile.DumpPathIsCheckedAndAFailedDumpKeepsThePreviousFile)
tessaly_test(devsim_multi_client_tests
    SOURCES devsim/multi_client_test.cpp
    LIBS devsim_core
    LABELS threaded)

tessaly_test(kestrl_tests
    SOURCES kestrl/command_line_test.cpp
    LIBS kestrl_core)

tessaly_test(veltsw_tests
    SOURCES veltsw/setup_record_test.cpp veltsw/link_setup_test.cpp veltsw/parameters_test.cpp
            veltsw/parameter_editor_test.cpp
    LIBS veltsw_core)
