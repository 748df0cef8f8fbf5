movrane_add_benchmark(bench_path_query SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/path_query.cpp LIBS movrane_paths)
target_compile_definitions(bench_path_query PRIVATE MOVRANE_BENCH_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
