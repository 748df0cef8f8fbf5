// The text form of a vector, as instrument files store it; scripts use it too.
#pragma once

#include <string>

#include "numerics/numx.h"

/// The components of the vector vec as text, each with 8 significant digits and followed by a
/// blank.
std::string geo_vec_to_str(const t_vec& vec);
