movrane_add_benchmark(bench_expr SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/expr.cpp LIBS movrane_expr)
