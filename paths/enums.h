// Enumerations and pixel values shared by the path builder, its search and the exporters.
#pragma once

#include <cstdint>

enum class CalculationState {
    STEP_STARTED = 0,
    STARTED = 1,
    RUNNING = 2,
    FAILED = 3,
    STEP_SUCCEEDED = 4,
    SUCCEEDED = 5,
};

enum class PathStrategy {
    SHORTEST = 0,
    PENALISE_WALLS = 1,
};

enum class VoronoiBackend {
    BOOST = 0,
    CGAL = 1,
};

enum class PathsExporterFormat {
    RAW = 0,
    NOMAD = 1,
    NICOS = 2,
};

// Configuration-space pixels.
enum : std::uint8_t {
    PATHSBUILDER_PIXEL_VALUE_NOCOLLISION = 0,
    PATHSBUILDER_PIXEL_VALUE_FORBIDDEN_ANGLE = 240,
    PATHSBUILDER_PIXEL_VALUE_COLLISION = 255,
};
