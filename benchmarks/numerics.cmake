movrane_add_benchmark(bench_numerics SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/numerics.cpp LIBS movrane_numerics)
