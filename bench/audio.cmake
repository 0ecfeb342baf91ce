# The synthesizer: 32 voices with filter and echo as a multiple of real time (compare with Csound through
# bench/compare_csound.sh).
pel_add_bench(bench_audio SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/audio_bench.cpp LIBS pel_audio)
