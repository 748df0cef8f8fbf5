// Counts every allocation through the global operator new of the test program, so that a test
// can state that a loop makes none.
#pragma once

#include <cstddef>

namespace allocation_count {
std::size_t total();
}
