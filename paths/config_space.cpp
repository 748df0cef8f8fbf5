// The configuration-space image: every (a4, a2) pixel checked against the angular limits and
// the floor-plane collisions, by certified blocks (or pixel by pixel), one task per band of
// rows on a thread pool.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "paths/config_space.h"
#include "paths/config_space_blocks.h"
#include "paths/paths_builder.h"
#include "paths/placement.h"

namespace {

// Width or height of the image for a range and its step: the quotient truncated toward zero,
// or nothing when the step or range cannot give a size.
std::optional<std::size_t> image_extent(t_real start, t_real end, t_real step) {
    if (!std::isfinite(step) || !(step > 0))
        return std::nullopt;
    const t_real quot = (end - start) / step;
    if (!std::isfinite(quot) || quot <= -1)
        return std::nullopt;
    if (quot >= t_real(max_config_space_extent) + 1)
        return std::nullopt;
    return std::size_t(std::max(quot, t_real(0)));
}

}  // namespace

bool PathsBuilder::CalculateConfigSpace(t_real da2, t_real da4, t_real starta2, t_real enda2, t_real starta4,
                                        t_real enda4) {
    const std::unique_lock lock(m_lock.mutex);
    if (!m_instrspace)
        return false;

    const auto width = image_extent(starta4, enda4, da4);
    const auto height = image_extent(starta2, enda2, da2);
    if (!width || !height || (*height > 0 && *width > max_config_space_pixels / *height)) {
        // nothing is touched: the image and its ranges stay those of the last computation
        Emit(CalculationState::FAILED, 0., "Cannot calculate the configuration space: invalid angular step or range.");
        return false;
    }

    // a pool without threads would never finish: run on one
    const unsigned int num_threads = std::max(m_maxnum_threads, 1u);
    const std::string message = "Calculating configuration space in " + std::to_string(num_threads) + " threads...";
    Emit(CalculationState::STEP_STARTED, 0., message);

    // Everything is computed aside and taken over at the end, so that a computation that fails
    // (memory, threads, an exception in a task) leaves the image and its ranges as they were.
    const t_real range_a2[2]{starta2, enda2}, range_a4[2]{starta4, enda4};
    const std::size_t rows = *height, cols = *width;
    const ConfigSpaceAxes axes = config_space_axes(*m_instrspace, IsMonochromatorMoving());
    // The tasks write every pixel of their rows, so a small image is not cleared first, only its
    // rows that no task finished, afterwards. A large one comes zeroed from fresh pages of the
    // system, which are taken only as the tasks write them (a cancelled image then costs no
    // clearing).
    const bool zeroed = cols * rows > (std::size_t(32) << 20);
    t_image img;
    if (zeroed)
        img.Init(cols, rows);
    else
        img.InitForOverwrite(cols, rows);

    // One immutable scene for all rows, from a copy of the space: a copy's checks run with the
    // default epsilon and polygon method, whatever the borrowed space was set to.
    const auto scene = std::make_shared<const collision::Scene>(InstrumentSpace(*m_instrspace));

    // the angles exactly as the sense-aware PixelToAngle gives them
    const auto [sense_a4, sense_a2] = GetSenses();
    std::vector<t_real> a4(cols), a2(rows);
    for (std::size_t x = 0; x < cols; ++x)
        a4[x] = pixel_angle(range_a4, t_real(x), cols) * sense_a4;
    for (std::size_t y = 0; y < rows; ++y)
        a2[y] = pixel_angle(range_a2, t_real(y), rows) * sense_a2;

    std::optional<ConfigSpaceBlocks> blocks;
    if (m_configspace_method == ConfigSpaceMethod::CERTIFIED_BLOCKS)
        blocks.emplace(*scene, axes, a4, a2);
    // tasks over bands of rows; each task writes only its own rows
    const std::size_t band_rows = blocks ? blocks->GetBandRows() : 1;
    const std::size_t bands = (rows + band_rows - 1) / band_rows;

    std::atomic<std::size_t> num_pixels{0};
    std::vector<std::uint8_t> band_done(bands, 0);  // each flag written by its own task only
    auto band_task = [&scene, &axes, &a4, &a2, &blocks, &img, &num_pixels, &band_done, rows, cols,
                      band_rows](std::size_t band) {
        const std::size_t first = band * band_rows, end = std::min(first + band_rows, rows);
        if (blocks)
            blocks->ComputeRows(first, end, img.GetRow(first));
        else
            config_space_rows_per_pixel(*scene, axes, a4, a2, first, end, img.GetRow(first));
        // once per band rather than per pixel: the workers would contend for the counter
        num_pixels += cols * (end - first);
        band_done[band] = 1;
    };

    // The pool gets its threads by attaching them: threads of its own that the system refuses
    // would leave it unable to stop, whereas here the computation runs on those that start.
    boost::asio::thread_pool pool(0);
    std::vector<std::future<void>> futures;
    futures.reserve(bands);
    for (std::size_t band = 0; band < bands; ++band) {
        auto task = std::make_shared<std::packaged_task<void()>>([&band_task, band] { band_task(band); });
        futures.push_back(task->get_future());
        boost::asio::post(pool, [task] { (*task)(); });
    }
    // more threads than bands would have nothing to do
    const std::size_t num_workers = std::min<std::size_t>(num_threads, std::max<std::size_t>(bands, 1));
    std::vector<std::thread> workers;
    workers.reserve(num_workers);
    try {
        while (workers.size() < num_workers)
            workers.emplace_back([&pool] { pool.attach(); });
    } catch (const std::system_error&) {
        // fewer threads than asked for, or none
    }
    // the tasks not yet started are dropped
    auto stop_workers = [&pool, &workers] {
        pool.stop();
        for (std::thread& worker : workers)
            worker.join();
    };
    if (workers.empty()) {
        stop_workers();
        Emit(CalculationState::FAILED, 0.,
             "Cannot calculate the configuration space: no worker thread could be started.");
        return false;
    }

    const std::size_t progress_every = rows / 25;
    bool cancelled = false;
    try {
        for (std::size_t i = 0; i < rows; ++i) {
            bool go_on = true;
            if (rows > 24 && i % progress_every == 0)
                go_on = Emit(CalculationState::RUNNING, t_real(i) / t_real(rows), message);
            if (go_on && m_interrupt_check && m_interrupt_check())
                go_on = false;
            if (!go_on) {
                // rows not yet started are dropped; running rows finish
                cancelled = true;
                break;
            }
            // the wait for row i is the wait for its band
            if (i % band_rows == 0)
                futures[i / band_rows].get();
        }
    } catch (...) {
        stop_workers();
        throw;
    }
    stop_workers();

    // rows of bands not finished read as free, as in a fresh image
    for (std::size_t band = 0; band < bands && !zeroed; ++band)
        if (!band_done[band]) {
            const std::size_t first = band * band_rows, end = std::min(first + band_rows, rows);
            std::fill(img.GetRow(first), img.GetRow(first) + (end - first) * cols,
                      std::uint8_t(PATHSBUILDER_PIXEL_VALUE_NOCOLLISION));
        }
    paths::Mesh next = Next({.image = std::make_shared<const t_image>(std::move(img))});
    paths::set_ranges(next.metric.grid, starta2, enda2, starta4, enda4);
    next.pictured = scene;
    next.pictured_mono_moves = axes.mono_moves;
    Publish(next);

    Emit(CalculationState::STEP_SUCCEEDED, 1., message);
    // a cancelled computation reports false also when its bands happened to be done already
    return !cancelled && num_pixels == cols * rows;
}
