movrane_add_benchmark(bench_config_space SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/config_space.cpp
    ${PROJECT_SOURCE_DIR}/tests/instrument/reference_collision.cpp LIBS movrane_paths)
