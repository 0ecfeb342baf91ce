# Worker-task pool: overhead per batch and scaling of ~10 us items from one processor to all.
pel_add_bench(bench_tasks SOURCES ${CMAKE_CURRENT_LIST_DIR}/tasks_bench.cpp LIBS pel_framework)
