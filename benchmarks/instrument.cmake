movrane_add_benchmark(bench_instrument SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/instrument.cpp LIBS movrane_instrument)
target_compile_definitions(bench_instrument PRIVATE MOVRANE_BENCH_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
