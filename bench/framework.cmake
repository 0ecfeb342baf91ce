# Project loading (components per second, with a memcpy of the same bytes for scale) and Clone of a subtree.
pel_add_bench(bench_framework SOURCES ${CMAKE_CURRENT_LIST_DIR}/framework_bench.cpp LIBS pel_framework)
