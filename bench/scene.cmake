# Model registry update: 100, 1,000 and 10,000 live models per frame, moving only and with a script in
# their OnUpdate (models per second).
pel_add_bench(bench_scene SOURCES ${CMAKE_CURRENT_LIST_DIR}/scene_bench.cpp LIBS pel_scene)
