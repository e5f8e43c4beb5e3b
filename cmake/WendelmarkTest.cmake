# wm_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One Qt Test executable run by CTest, headless, and never with the real power backend.
function(wm_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
    target_compile_definitions(${name} PRIVATE
        WM_BIN_DIR="${WENDELMARK_BIN_DIR}"
        WM_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/tests"
        WM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    if(WENDELMARK_SANITIZE MATCHES "address")
        target_compile_definitions(${name} PRIVATE WM_ADDRESS_SANITIZER=1)
    endif()
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set(environment "QT_QPA_PLATFORM=offscreen;WENDELMARK_POWER_BACKEND=refuse")
    if(WENDELMARK_SANITIZE)
        # What the system's own libraries keep for the life of the process is not ours to report.
        list(APPEND environment "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp")
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "${environment}")
endfunction()
