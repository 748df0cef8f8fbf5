movrane_add_benchmark(bench_path_query SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/path_query.cpp LIBS movrane_paths)
