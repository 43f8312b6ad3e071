# The tests of the Windows build (tests/CMakeLists.txt includes this instead of the folders):
# those that need no Qt, no Python peer, no pseudo-terminal and no Linux program started beside
# them (the simulator they start is devsim.exe). The Windows programs against the Linux ones are scripts/wine-tests.sh's part.
tessaly_test(platform_tests
    SOURCES platform/event_test.cpp platform/socket_test.cpp platform/files_test.cpp
            platform/windows_platform_test.cpp platform/windows_console_test.cpp
            platform/local_time_test.cpp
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

tessaly_test(register_values_tests SOURCES register_values/value_text_test.cpp LIBS register_values)

tessaly_test(traffic_tests
    SOURCES traffic/trace_line_test.cpp traffic/frame_tap_test.cpp traffic/symax_cutter_test.cpp
    LIBS traffic)

tessaly_test(serial_machine_tests SOURCES fieldbus/modbus_machines_test.cpp LIBS fieldbus)

tessaly_test(devsim_unit_tests
    SOURCES devsim/pdu_handler_test.cpp devsim/framer_test.cpp devsim/station_test.cpp
            devsim/framer_symax_test.cpp devsim/symax_handler_test.cpp
            devsim/framer_gateway_test.cpp devsim/tick_test.cpp
    LIBS devsim_core
    # Linux paths (/dev/full, /nonexistent) and the C library's error texts.
    SKIP MemoryFile.UnreadableAndMalformedFilesStopTheLoad
         MemoryFile.DumpPathIsCheckedAndAFailedDumpKeepsThePreviousFile)
tessaly_test(devsim_multi_client_tests
    SOURCES devsim/tcp_listener_test.cpp
    LIBS devsim_core
    LABELS threaded)

tessaly_test(kestrl_tests
    SOURCES kestrl/command_line_test.cpp
    LIBS kestrl_core)

tessaly_test(veltsw_tests
    SOURCES veltsw/setup_record_test.cpp veltsw/link_setup_test.cpp veltsw/parameters_test.cpp
            veltsw/parameter_editor_test.cpp
    LIBS veltsw_core
    # /dev/full.
    SKIP SetupRecordTest.AFullDiskFailsTheSave)

# The register viewer on the in-memory console against devsim.exe over TCP.
add_library(test_support STATIC support/peer_process_win32.cpp support/version_check.cpp)
set_source_files_properties(support/version_check.cpp PROPERTIES
    COMPILE_DEFINITIONS TESSALY_PROJECT_VERSION="${PROJECT_VERSION}")
target_include_directories(test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(test_support PUBLIC platform GTest::gtest)
target_compile_definitions(test_support PRIVATE
    TESSALY_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TESSALY_BINARY_DIR="${PROJECT_BINARY_DIR}")
tessaly_test(kestrl_viewer_tests
    SOURCES kestrl/viewer_test.cpp
    LIBS kestrl_core test_support
    # These read the simulator's dump, written when it stops on Ctrl+Break; under wine without
    # a terminal there is no console to send that on, and the simulator is ended instead
    # (scripts/wine-tests.sh checks the dump after Ctrl+C).
    SKIP ViewerTest.HexValueWrittenWithEnterAndNotWithEscape
         ViewerTest.ExtendedMemoryViewStartsAtRegisterZero
         ViewerTest.EscapeDuringASlowReadLeavesACleanScreen)
add_dependencies(kestrl_viewer_tests devsim)

# VELTSW's start-up, module identification and register viewer on the in-memory console.
tessaly_test(veltsw_program_tests
    SOURCES veltsw/startup_test.cpp veltsw/viewer_test.cpp veltsw/module_test.cpp
    LIBS veltsw_core test_support
    # Reads the simulator's dump, written when it stops on Ctrl+Break (see the viewer above);
    # /dev/full.
    SKIP ModuleTest.OnlineEditorDoesNotSendUnsentOfflineEdits
         ModuleTest.FailedSaveKeepsTheEditsMarked)
add_dependencies(veltsw_program_tests devsim)

# kestrl.exe run as a program: start-up messages and help (the cases against a Python server
# are left out).
tessaly_test(kestrl_process_tests
    SOURCES kestrl/kestrl_process_test.cpp
    LIBS kestrl_core test_support
    SKIP KestrlAgainstServer.* KestrlProcess.PortWithoutPermissionNamesTheGroupToJoin KestrlWideForce.*)
add_dependencies(kestrl_process_tests kestrl)
