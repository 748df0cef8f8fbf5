// The distance of configuration-space positions to the nearest wall (obstacle) pixel: an index
// of the wall pixels for exact answers, and the distance transform of the same pixels for bounds
// that spare most index queries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include "geo/distance_transform.h"
#include "geo/image.h"
#include "numerics/numx.h"
#include "paths/pixel_metric.h"

class WallDistanceField {
public:
    // squared pixel distances, row-major
    using t_grid = std::vector<std::uint32_t, geo::unset_allocator<std::uint32_t>>;
    using t_image = geo::Image<std::uint8_t>;
    using t_wall_point = boost::geometry::model::point<t_int, 2, boost::geometry::cs::cartesian>;
    using t_walls_tree = boost::geometry::index::rtree<t_wall_point, boost::geometry::index::dynamic_rstar>;

    // No walls: every distance is the largest real.
    WallDistanceField();
    // The field of the obstacle pixels (not 0) of an image, its distance transform taken on up
    // to num_threads threads (fewer for a small image).
    explicit WallDistanceField(const t_image& img, unsigned num_threads = 1);
    // The field's index alone, its distance transform left for TakeDistances and WithDistances
    // (so that it can be taken while other work goes on): it gives the same answers, only without
    // the transform's bounds, which spare index queries.
    static WallDistanceField IndexOnly(const t_image& img, unsigned num_threads = 1);
    // The distance transform of the index's points over the image the field was taken of, on up
    // to num_threads threads (fewer for a small image).
    t_grid TakeDistances(unsigned num_threads = 1) const;
    // The same field (its index and id) with the transform that TakeDistances gave.
    WallDistanceField WithDistances(t_grid dist2) const;

    const t_walls_tree& GetIndex() const { return *m_index; }
    // Which field this is: every one taken of an image gets an id of its own, which its copies
    // keep; 0 without walls. Answers read off it earlier hold while the id is the same.
    std::uint64_t GetId() const { return m_id; }

    // Whether the field has its distance transform (a field without walls needs none).
    bool HasDistances() const { return m_dist2.size() == m_width * m_height; }
    // Whether the distance transform belongs to an image of the given size.
    bool Covers(const t_image& img) const {
        return m_width == img.GetWidth() && m_height == img.GetHeight() && m_dist2.size() == m_width * m_height;
    }
    // The squared pixel distance of the pixel (ix, iy) to the nearest point of the index, the
    // largest uint32 without walls; only for pixels of an image the field covers.
    std::uint32_t SquaredPixelDistanceAt(t_int ix, t_int iy) const {
        return m_dist2[std::size_t(iy) * m_width + std::size_t(ix)];
    }
    // The same at the pixel of pix; none where the field does not cover img or outside it.
    std::optional<std::uint32_t> SquaredPixelDistance(const t_vec2& pix, const t_image& img) const;

    // The wall pixel nearest to the pixel (ix, iy) of img (the image the field was taken of, or
    // one taken since), which is the pixel itself when it is not free; none without walls.
    std::optional<std::pair<t_int, t_int>> NearestWallPixel(t_int ix, t_int iy, const t_image& img) const;
    // The index's answer alone: its wall pixel nearest to the pixel (ix, iy), which is
    // NearestWallPixel's wherever the image has a free pixel there; none without walls.
    std::optional<std::pair<t_int, t_int>> NearestIndexed(t_int ix, t_int iy) const;
    // The distance from pix to the nearest wall pixel in the metric; the largest real without
    // walls.
    t_real Distance(const t_vec2& pix, const t_image& img, const PixelMetric& metric) const;
    // The same, with the index's answer for the pixel of pix taken earlier of this field
    // (NearestIndexed), so that the index is not asked again.
    t_real Distance(const t_vec2& pix, const std::pair<t_int, t_int>& indexed, const t_image& img,
                    const PixelMetric& metric) const;

    // A lower bound of Distance(pix) from the distance transform, s_min the shortest pixel step
    // length of the metric; 0 where there is none.
    t_real LowerBound(const t_vec2& pix, const t_image& img, t_real s_min) const;
    // Distance(pix) >= dist, asking the index only where the distance transform's bounds (s_min
    // and s_max the metric's pixel step lengths) leave it open.
    bool IsAtLeast(const t_vec2& pix, t_real dist, const t_image& img, const PixelMetric& metric, t_real s_min,
                   t_real s_max) const;
    // Whether the wall distance of the free pixel (ix, iy) is below min_dist, from the points of
    // the index at the squared pixel distance e2 (the nearest ones); none if they disagree.
    std::optional<bool> NearestWallsVerdict(t_int ix, t_int iy, std::uint32_t e2, t_real min_dist,
                                            const PixelMetric& metric) const;

private:
    // Calls visit(wall) for the wall pixels at the squared pixel distance e2 from the pixel
    // (ix, iy) (the nearest ones, by the distance transform) until it returns false; whether it
    // never did.
    template <class t_visit>
    bool ForEachNearestWall(t_int ix, t_int iy, std::uint32_t e2, t_visit&& visit) const;

    WallDistanceField(const t_image& img, unsigned num_threads, bool with_distances);

    // shared by the field's copies, with and without the transform
    std::shared_ptr<const t_walls_tree> m_index;
    // the index's points in row-major order, from which the transform is taken
    std::shared_ptr<const std::vector<t_wall_point>> m_points;
    std::uint64_t m_id = 0;
    // squared pixel distance of every pixel to the nearest point of the index (row-major)
    t_grid m_dist2{};
    std::size_t m_width = 0, m_height = 0;
};
