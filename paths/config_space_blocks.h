// The configuration-space image by certified blocks. Most of the image lies far from any
// boundary between free and colliding positions, so instead of asking the collision test at
// every pixel, a block of pixels is decided at once where bounds prove it: at the block's
// centre the clearance of every tested pair of footprints, against how far the footprints can
// move within the block's angular extent. Only blocks near a boundary are split, and only
// pixels of the smallest undecided blocks are checked one by one, with only the pairs still
// undecided there. The result is the pixel-by-pixel image, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "instrument/collision_scene.h"
#include "numerics/numx.h"
#include "paths/placement.h"

struct ConfigSpaceBlockOptions {
    std::size_t top_block = 64;  // pixels per side of the first blocks (at most a band high)
    std::size_t min_block = 2;   // undecided blocks no larger than this are checked pixel by pixel
    // Multiplies every motion bound. Tests lower it to show that the comparison with the
    // pixel-by-pixel image finds the pixels that a too small bound decides wrongly.
    t_real bound_scale = 1;
    // Rows computed together, the share of one task: small enough that the threads finish
    // together.
    std::size_t band_rows = 32;
};

// Counts (and, when asked, times) of a computation; added up over the bands.
struct ConfigSpaceBlockStats {
    std::size_t pixels = 0;            // pixels written
    std::size_t in_limits = 0;         // of them within the angular limits
    std::size_t pixel_checks = 0;      // pixels checked one by one
    std::size_t unbounded_checks = 0;  // of them, with a pair open whose shapes the bounds do not describe
    // Per tested pair (in the order of the scene's GetPairs()): the pixels checked one by one in
    // blocks that left the pair open, so that a caller sees which pairs keep blocks undecided.
    std::vector<std::size_t> pair_checks;
    std::size_t blocks = 0;                                  // blocks whose bounds were computed
    std::size_t pair_bounds = 0;                             // pair clearances computed for blocks
    double seconds = 0, pixel_seconds = 0, row_seconds = 0;  // total, of the pixel checks, of the row culling

    void Add(const ConfigSpaceBlockStats& other);
};

class ConfigSpaceBlocks {
public:
    // a4 of every column and a2 of every row (radians, senses applied), as the pixel mapping
    // gives them; both must run monotonically. The scene must outlive this object.
    ConfigSpaceBlocks(const collision::Scene& scene, const ConfigSpaceAxes& axes, std::vector<t_real> a4,
                      std::vector<t_real> a2, const ConfigSpaceBlockOptions& options = {});
    ~ConfigSpaceBlocks();
    ConfigSpaceBlocks(const ConfigSpaceBlocks&) = delete;
    ConfigSpaceBlocks& operator=(const ConfigSpaceBlocks&) = delete;

    std::size_t GetWidth() const;
    std::size_t GetHeight() const;
    // Rows that one task computes together.
    std::size_t GetBandRows() const;
    // Whether some footprint or angle is beyond the bounds, so that every pixel is checked.
    bool IsPerPixelOnly() const;

    // Writes rows [first, end) into `rows`, which holds them one after the other (width pixels
    // each). Safe to call from several threads at once for disjoint rows.
    void ComputeRows(std::size_t first, std::size_t end, std::uint8_t* rows,
                     ConfigSpaceBlockStats* stats = nullptr) const;

    struct Plan;  // defined and used in the implementation only

private:
    std::unique_ptr<const Plan> m_plan;
};
