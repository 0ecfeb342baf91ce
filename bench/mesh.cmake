pel_add_bench(bench_mesh SOURCES ${CMAKE_CURRENT_LIST_DIR}/mesh_bench.cpp LIBS pel_content)
