# Frames per second of an empty project in batch mode with each driver (needs a display: xvfb-run).
pel_add_bench(bench_app SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_bench.cpp LIBS pel_app)
