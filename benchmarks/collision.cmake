movrane_add_benchmark(bench_collision SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/collision.cpp
    ${PROJECT_SOURCE_DIR}/tests/instrument/reference_collision.cpp LIBS movrane_instrument)
