# The library's sources are compiled into the target, so that they carry the fuzzer's coverage
# instrumentation and the sanitizers.
get_target_property(fuzz_instrument_lib_sources movrane_instrument SOURCES)
list(TRANSFORM fuzz_instrument_lib_sources PREPEND ${PROJECT_SOURCE_DIR}/instrument/)
get_target_property(fuzz_instrument_lib_links movrane_instrument LINK_LIBRARIES)
movrane_add_fuzzer(fuzz_instrument
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/instrument.cpp ${fuzz_instrument_lib_sources}
    LIBS ${fuzz_instrument_lib_links})
