// Overlap of axis-aligned bounding boxes, the cheap rejection in front of the pair tests.
#pragma once

namespace geo {

// Boxes are (min, max) pairs as numx::bounding_box makes them; touching boxes overlap.
template <class t_box>
bool bounding_boxes_overlap(const t_box& a, const t_box& b) {
    const auto& [a_min, a_max] = a;
    const auto& [b_min, b_max] = b;
    return !(a_min[0] > b_max[0] || b_min[0] > a_max[0] || a_min[1] > b_max[1] || b_min[1] > a_max[1]);
}

}  // namespace geo
