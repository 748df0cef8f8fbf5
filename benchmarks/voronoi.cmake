movrane_add_benchmark(bench_voronoi SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/voronoi.cpp LIBS movrane_paths)
