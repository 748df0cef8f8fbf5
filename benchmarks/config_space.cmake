movrane_add_benchmark(bench_config_space SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/config_space.cpp LIBS movrane_paths)
