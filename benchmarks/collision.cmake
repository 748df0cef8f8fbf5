movrane_add_benchmark(bench_collision SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/collision.cpp LIBS movrane_instrument)
