movrane_add_benchmark(bench_instrument SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/instrument.cpp LIBS movrane_instrument)
