pel_add_bench(bench_render_math SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_math_bench.cpp LIBS pel_math)
