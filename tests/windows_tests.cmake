# The tests of the Windows build (tests/CMakeLists.txt includes this instead of the folders).
tessaly_test(platform_tests
    SOURCES platform/event_test.cpp platform/windows_platform_test.cpp
    LIBS platform
    LABELS threaded)
