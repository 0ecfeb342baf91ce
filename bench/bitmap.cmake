pel_add_bench(bench_bitmap SOURCES ${CMAKE_CURRENT_LIST_DIR}/bitmap_bench.cpp LIBS pel_content)
