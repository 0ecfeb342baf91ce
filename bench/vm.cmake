# Expression VM kernels (compare with lua5.4 through bench/compare_lua.sh).
pel_add_bench(bench_vm SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/vm_bench.cpp LIBS pel_vm)
