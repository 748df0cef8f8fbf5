#include "paths/image_fields.h"

#include <algorithm>

namespace paths {

PendingImageFields::PendingImageFields(std::shared_ptr<const t_image> image,
                                       std::shared_ptr<const WallDistanceField> walls,
                                       std::pair<t_real, t_real> step_lengths, unsigned num_threads)
    : m_image(std::move(image)), m_walls(std::move(walls)), m_step_lengths(step_lengths) {
    const unsigned threads = std::max(num_threads, 2u) - 1;
    // the task holds what it reads: the image and the walls are immutable parts of the mesh
    auto task = [image = m_image, walls = m_walls, step_lengths, threads] {
        ImageFields fields;
        fields.walls =
            walls && !walls->HasDistances()
                ? std::make_shared<const WallDistanceField>(walls->WithDistances(walls->TakeDistances(threads)))
                : walls;
        fields.clearance = pixel_clearances(*image, step_lengths, threads);
        return fields;
    };
    // on a thread of its own where one can be started, else where it is taken
    m_result = num_threads >= 2 ? std::async(std::launch::async | std::launch::deferred, std::move(task))
                                : std::async(std::launch::deferred, std::move(task));
}

}  // namespace paths
