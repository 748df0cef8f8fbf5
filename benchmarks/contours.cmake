movrane_add_benchmark(bench_contours SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/contours.cpp LIBS movrane_paths)
