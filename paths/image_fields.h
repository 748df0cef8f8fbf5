// The fields that only the configuration-space image decides, taken on threads of their own
// while the builder's next steps (contours, segments, the Voronoi diagram) run on its own: the
// walls' squared pixel distances, whose bounds spare the queries index searches, and every
// pixel's clearance, from which the roadmap's edges are measured.
#pragma once

#include <future>
#include <memory>
#include <utility>

#include "geo/distance_transform.h"
#include "numerics/numx.h"
#include "paths/mesh.h"
#include "paths/wall_distance_field.h"

namespace paths {

struct ImageFields {
    // the walls' field with its distance transform (the one it was started for without walls)
    std::shared_ptr<const WallDistanceField> walls;
    geo::t_scaled_distances clearance;
};

class PendingImageFields {
public:
    // Starts the fields of an image with its walls (their index; the transform is taken unless
    // they have it), the clearance in pixel steps of the given lengths along x and y. With
    // num_threads of 2 or more they are taken at once on num_threads - 1 threads; with 1 on the
    // thread that takes them.
    PendingImageFields(std::shared_ptr<const t_image> image, std::shared_ptr<const WallDistanceField> walls,
                       std::pair<t_real, t_real> step_lengths, unsigned num_threads);
    PendingImageFields(const PendingImageFields&) = delete;
    PendingImageFields& operator=(const PendingImageFields&) = delete;
    // Waits for a result that is never taken.
    ~PendingImageFields() = default;

    // Whether these are the fields of that image and walls (for those step lengths).
    bool AreOf(const std::shared_ptr<const t_image>& image,
               const std::shared_ptr<const WallDistanceField>& walls) const {
        return image == m_image && walls == m_walls;
    }
    bool AreOf(const std::shared_ptr<const t_image>& image, const std::shared_ptr<const WallDistanceField>& walls,
               std::pair<t_real, t_real> step_lengths) const {
        return AreOf(image, walls) && step_lengths == m_step_lengths;
    }
    // The fields, once: waits for them.
    ImageFields Take() { return m_result.get(); }

private:
    std::shared_ptr<const t_image> m_image;
    std::shared_ptr<const WallDistanceField> m_walls;
    std::pair<t_real, t_real> m_step_lengths;
    std::future<ImageFields> m_result;
};

}  // namespace paths
