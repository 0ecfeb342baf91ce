# The collision step against a brute-force struct-of-arrays loop and Box2D's dynamic tree on the same
# boxes; model update with collisions; steering. Box2D (libbox2d-dev) is optional: without it the tree
# benchmarks are left out.
find_path(BOX2D_INCLUDE_DIR box2d/b2_dynamic_tree.h)
find_library(BOX2D_LIBRARY box2d)
pel_add_bench(bench_collision SOURCES ${CMAKE_CURRENT_LIST_DIR}/collision_bench.cpp LIBS pel_scene)
# The brute-force loop is compiled to vector code, so that it is the strongest plain loop, not a straw man.
target_compile_options(bench_collision PRIVATE -O3)
if(BOX2D_INCLUDE_DIR AND BOX2D_LIBRARY)
  target_include_directories(bench_collision PRIVATE ${BOX2D_INCLUDE_DIR})
  target_link_libraries(bench_collision PRIVATE ${BOX2D_LIBRARY})
  target_compile_definitions(bench_collision PRIVATE PEL_BENCH_BOX2D=1)
endif()
