pel_add_bench(bench_implicit SOURCES ${CMAKE_CURRENT_LIST_DIR}/implicit_bench.cpp LIBS pel_content)
