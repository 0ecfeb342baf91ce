# Native calls through the platform's call path beside direct calls (a plain program; see its header for
# timing the Windows build's stub with the same code).
add_library(pel_bench_native_fixture SHARED ${PROJECT_SOURCE_DIR}/tests/platform/native_fixture.c)
set_target_properties(pel_bench_native_fixture PROPERTIES C_VISIBILITY_PRESET hidden)
add_executable(bench_native_call ${CMAKE_CURRENT_LIST_DIR}/native_call_bench.cpp)
target_link_libraries(bench_native_call PRIVATE pel_platform)
target_compile_definitions(bench_native_call PRIVATE PEL_NATIVE_FIXTURE="$<TARGET_FILE:pel_bench_native_fixture>")
add_dependencies(bench_native_call pel_bench_native_fixture)
