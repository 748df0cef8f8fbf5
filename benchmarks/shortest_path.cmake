movrane_add_benchmark(bench_shortest_path SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/shortest_path.cpp LIBS movrane_geo)
