// The text form of a vector, as instrument files store it; scripts use it too.
#pragma once

#include <string>

#include "numerics/numx.h"

// Each component with 8 significant digits, each followed by one blank.
std::string geo_vec_to_str(const t_vec& vec);
