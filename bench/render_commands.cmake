# Frames of particles, sprites, a tile map and a long text (needs a display: xvfb-run).
pel_add_bench(bench_render_commands SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_commands_bench.cpp LIBS pel_app)
