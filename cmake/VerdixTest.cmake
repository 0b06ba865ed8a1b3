# verdix_add_test(NAME name SOURCES ... LIBS ...): one GoogleTest executable per library folder,
# its cases registered one by one, Qt on the offscreen platform. The sanitizer settings are compiled
# into the program (tests/common/SanitizerDefaults.cpp).
function(verdix_add_test)
    cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/tests/common/SanitizerDefaults.cpp)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
    target_compile_definitions(${T_NAME} PRIVATE
        VERDIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        VERDIX_RESOURCES_DIR="${VERDIX_RESOURCES_DIR}"
        VERDIX_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${T_NAME}
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
