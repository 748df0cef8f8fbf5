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

// The angle of every pixel along one image axis, exactly as the sense-aware PixelToAngle gives
// them.
std::vector<t_real> axis_angles(const t_real (&range)[2], std::size_t size, t_real sense) {
    std::vector<t_real> angles(size);
    for (std::size_t i = 0; i < size; ++i)
        angles[i] = pixel_angle(range, t_real(i), size) * sense;
    return angles;
}

// One image in the making, computed aside and handed over once complete, so that a computation
// that fails (memory, threads, an exception in a task) leaves the builder's image as it was. Its
// tasks run over bands of rows; each task writes only its own rows and its own flag.
class ImageInTheMaking {
public:
    ImageInTheMaking(const collision::Scene& scene, const ConfigSpaceAxes& axes, std::vector<t_real> a4,
                     std::vector<t_real> a2, bool certified)
        : m_scene(scene),
          m_axes(axes),
          m_a4(std::move(a4)),
          m_a2(std::move(a2)),
          m_rows(m_a2.size()),
          m_cols(m_a4.size()),
          // The tasks write every pixel of their rows, so a small image is not cleared first,
          // only its rows that no task finished, afterwards. A large one comes zeroed from fresh
          // pages of the system, which are taken only as the tasks write them (a cancelled image
          // then costs no clearing).
          m_zeroed(m_cols * m_rows > (std::size_t(32) << 20)) {
        if (m_zeroed)
            m_img.Init(m_cols, m_rows);
        else
            m_img.InitForOverwrite(m_cols, m_rows);
        if (certified)
            m_blocks.emplace(m_scene, m_axes, m_a4, m_a2);
        m_band_rows = m_blocks ? m_blocks->GetBandRows() : 1;
        m_band_done.assign(Bands(), 0);
    }

    std::size_t Rows() const { return m_rows; }
    std::size_t BandRows() const { return m_band_rows; }
    std::size_t Bands() const { return (m_rows + m_band_rows - 1) / m_band_rows; }
    // Whether every pixel was computed.
    bool Complete() const { return m_num_pixels == m_cols * m_rows; }

    // The task of one band.
    void Compute(std::size_t band) {
        const std::size_t first = band * m_band_rows, end = std::min(first + m_band_rows, m_rows);
        if (m_blocks)
            m_blocks->ComputeRows(first, end, m_img.GetRow(first));
        else
            config_space_rows_per_pixel(m_scene, m_axes, m_a4, m_a2, first, end, m_img.GetRow(first));
        // once per band rather than per pixel: the workers would contend for the counter
        m_num_pixels += m_cols * (end - first);
        m_band_done[band] = 1;
    }

    // The image, once the workers are stopped: the rows of bands not finished read as free, as
    // in a fresh image.
    PathsBuilder::t_image Take() {
        for (std::size_t band = 0; band < Bands() && !m_zeroed; ++band)
            if (!m_band_done[band]) {
                const std::size_t first = band * m_band_rows, end = std::min(first + m_band_rows, m_rows);
                std::fill(m_img.GetRow(first), m_img.GetRow(first) + (end - first) * m_cols,
                          std::uint8_t(PATHSBUILDER_PIXEL_VALUE_NOCOLLISION));
            }
        return std::move(m_img);
    }

private:
    const collision::Scene& m_scene;
    ConfigSpaceAxes m_axes;
    std::vector<t_real> m_a4, m_a2;
    std::size_t m_rows, m_cols;
    bool m_zeroed;
    PathsBuilder::t_image m_img;
    std::optional<ConfigSpaceBlocks> m_blocks;
    std::size_t m_band_rows = 1;
    std::atomic<std::size_t> m_num_pixels{0};
    std::vector<std::uint8_t> m_band_done;
};

// The band tasks on a pool that gets its threads by attaching them: threads of its own that the
// system refuses would leave it unable to stop, whereas here the computation runs on those that
// start. Stopping drops the tasks not yet started; the running ones finish.
class BandWorkers {
public:
    BandWorkers(ImageInTheMaking& image, unsigned int num_threads) : m_pool(0) {
        const std::size_t bands = image.Bands();
        m_futures.reserve(bands);
        for (std::size_t band = 0; band < bands; ++band) {
            auto task = std::make_shared<std::packaged_task<void()>>([&image, band] { image.Compute(band); });
            m_futures.push_back(task->get_future());
            boost::asio::post(m_pool, [task] { (*task)(); });
        }
        // more threads than bands would have nothing to do
        const std::size_t num_workers = std::min<std::size_t>(num_threads, std::max<std::size_t>(bands, 1));
        m_workers.reserve(num_workers);
        try {
            while (m_workers.size() < num_workers)
                m_workers.emplace_back([this] { m_pool.attach(); });
        } catch (const std::system_error&) {
            // fewer threads than asked for, or none
        }
    }
    BandWorkers(const BandWorkers&) = delete;
    BandWorkers& operator=(const BandWorkers&) = delete;
    ~BandWorkers() { Stop(); }

    bool Started() const { return !m_workers.empty(); }
    // Waits for the band's task; rethrows what it threw.
    void Wait(std::size_t band) { m_futures[band].get(); }
    void Stop() {
        m_pool.stop();
        for (std::thread& worker : m_workers)
            if (worker.joinable())
                worker.join();
    }

private:
    boost::asio::thread_pool m_pool;
    std::vector<std::future<void>> m_futures;
    std::vector<std::thread> m_workers;
};

// Waits for the rows in order, asking go_on(i) before the wait for row i; false once it said
// no, which leaves the remaining rows to the workers' stop.
template <class t_go_on>
bool await_rows(const ImageInTheMaking& image, BandWorkers& workers, t_go_on&& go_on) {
    const std::size_t rows = image.Rows(), band_rows = image.BandRows();
    for (std::size_t i = 0; i < rows; ++i) {
        if (!go_on(i))
            return false;
        // the wait for row i is the wait for its band
        if (i % band_rows == 0)
            workers.Wait(i / band_rows);
    }
    return true;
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

    // One immutable scene for all rows, from a copy of the space: a copy's checks run with the
    // default epsilon and polygon method, whatever the borrowed space was set to.
    const auto scene = std::make_shared<const collision::Scene>(InstrumentSpace(*m_instrspace));
    const ConfigSpaceAxes axes = config_space_axes(*m_instrspace, IsMonochromatorMoving());
    const t_real range_a2[2]{starta2, enda2}, range_a4[2]{starta4, enda4};
    const auto [sense_a4, sense_a2] = GetSenses();
    ImageInTheMaking image(*scene, axes, axis_angles(range_a4, *width, sense_a4),
                           axis_angles(range_a2, *height, sense_a2),
                           m_configspace_method == ConfigSpaceMethod::CERTIFIED_BLOCKS);

    BandWorkers workers(image, num_threads);
    if (!workers.Started()) {
        workers.Stop();
        Emit(CalculationState::FAILED, 0.,
             "Cannot calculate the configuration space: no worker thread could be started.");
        return false;
    }
    const std::size_t rows = image.Rows(), progress_every = rows / 25;
    const bool cancelled = !await_rows(image, workers, [&](std::size_t i) {
        bool go_on = true;
        if (rows > 24 && i % progress_every == 0)
            go_on = Emit(CalculationState::RUNNING, t_real(i) / t_real(rows), message);
        return go_on && !(m_interrupt_check && m_interrupt_check());
    });
    workers.Stop();

    paths::Mesh next = Next({.image = std::make_shared<const t_image>(image.Take())});
    paths::set_ranges(next.metric.grid, starta2, enda2, starta4, enda4);
    next.pictured = scene;
    next.pictured_mono_moves = axes.mono_moves;
    Publish(next);

    Emit(CalculationState::STEP_SUCCEEDED, 1., message);
    // a cancelled computation reports false also when its bands happened to be done already
    return !cancelled && image.Complete();
}
