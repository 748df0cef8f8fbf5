movrane_add_benchmark(bench_voronoi SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/voronoi.cpp LIBS movrane_paths)
target_compile_definitions(bench_voronoi PRIVATE MOVRANE_BENCH_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
