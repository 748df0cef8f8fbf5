// Sweep-line (Bentley-Ottmann) search for intersections between segments of different
// groups. Its parts, each readable on its own: the input (turned so that no segment is
// vertical), the event queue, the status structure (an intrusive AVL tree whose nodes order
// themselves by the height of their segment at the shared sweep position) and the pair test
// of two neighbours; intersect_sweep at the end drives them.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <optional>
#include <queue>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/intrusive/avltree_algorithms.hpp>

#include "geo/bounding_box.h"
#include "numerics/numx.h"
#include "numerics/transforms.h"

namespace geo {

// ----------------------------------------------------------------------------
// status tree nodes
// ----------------------------------------------------------------------------

// Links and balance of a node of an intrusive balanced binary tree.
template <class t_node>
class CommonTreeNode {
public:
    CommonTreeNode() = default;
    CommonTreeNode(const CommonTreeNode& other) : parent(other.parent), left(other.left), right(other.right) {}
    virtual ~CommonTreeNode() = default;

    // Copies the links only; the balance belongs to the node's place in its own tree.
    virtual CommonTreeNode& operator=(const CommonTreeNode& other) {
        parent = other.parent;
        left = other.left;
        right = other.right;
        return *this;
    }

    virtual std::string description() const { return ""; }

    t_node* parent = nullptr;
    t_node* left = nullptr;
    t_node* right = nullptr;
    int balance = 0;
};

// Adapts CommonTreeNode-derived nodes to boost::intrusive's tree algorithms.
template <class t_node>
struct BinTreeNodeTraits {
    using node = t_node;
    using node_ptr = t_node*;
    using const_node_ptr = const t_node*;
    using balance = int;

    static node_ptr get_parent(const_node_ptr n) { return n->parent; }
    static void set_parent(node_ptr n, node_ptr p) { n->parent = p; }
    static node_ptr get_left(const_node_ptr n) { return n->left; }
    static void set_left(node_ptr n, node_ptr l) { n->left = l; }
    static node_ptr get_right(const_node_ptr n) { return n->right; }
    static void set_right(node_ptr n, node_ptr r) { n->right = r; }
    static balance get_balance(const_node_ptr n) { return n->balance; }
    static void set_balance(node_ptr n, balance b) { n->balance = b; }
    static balance negative() { return -1; }
    static balance zero() { return 0; }
    static balance positive() { return 1; }
};

// Status entry of the sweep: one segment, compared by its height at the current sweep x.
template <class t_vec, class t_seg = std::tuple<t_vec, t_vec, int>>
class IntersTreeNode : public CommonTreeNode<IntersTreeNode<t_vec, t_seg>> {
public:
    using t_real = typename t_vec::value_type;

    IntersTreeNode() = default;
    IntersTreeNode(const t_real* cur_x, const std::vector<t_seg>* segs, std::size_t seg_idx, t_real eps)
        : curX(cur_x), segs(segs), seg_idx(seg_idx), eps(eps) {}

    std::string description() const override { return ""; }

    const t_real* curX = nullptr;
    const std::vector<t_seg>* segs = nullptr;
    std::size_t seg_idx = 0;
    t_real eps = std::numeric_limits<t_real>::epsilon();
};

namespace detail {

// The point type of a segment record.
template <class t_seg>
using sweep_vec_t = std::remove_cvref_t<std::tuple_element_t<0, t_seg>>;

// ----------------------------------------------------------------------------
// input
// ----------------------------------------------------------------------------

// v turned by the row-major 2x2 matrix R.
template <class t_vec, class t_real>
t_vec sweep_rotate(const std::array<t_real, 4>& R, const t_vec& v) {
    t_vec r = v;
    r[0] = R[0] * v[0] + R[1] * v[1];
    r[1] = R[2] * v[0] + R[3] * v[1];
    return r;
}

// A vertical segment has no defined height at the sweep position: turns the whole input by
// half the angle of the most nearly vertical non-vertical segment, so that none is vertical,
// and gives the turn (row-major 2x2) that was applied. Then orients every segment left to
// right, since the sweep runs in +x.
template <class t_seg, class t_real>
std::optional<std::array<t_real, 4>> sweep_straighten(std::vector<t_seg>& segs, t_real eps) {
    using t_vec = sweep_vec_t<t_seg>;
    bool any_vertical = false;
    t_real alpha_min = std::numeric_limits<t_real>::max();
    for (const t_seg& seg : segs) {
        const t_vec& p0 = std::get<0>(seg);
        const t_vec& p1 = std::get<1>(seg);
        if (std::abs(p0[0] - p1[0]) <= eps) {
            any_vertical = true;
            continue;
        }
        constexpr t_real pi = std::numbers::pi_v<t_real>;
        t_real alpha = std::fmod(std::atan2(p1[1] - p0[1], p1[0] - p0[0]) + pi / t_real(2), t_real(2) * pi);
        if (alpha < t_real(0))
            alpha += t_real(2) * pi;
        if (alpha > pi / t_real(2))
            alpha -= pi;
        if (std::abs(alpha) < std::abs(alpha_min))
            alpha_min = alpha;
    }

    std::optional<std::array<t_real, 4>> rot;
    if (any_vertical) {
        const t_real theta = -alpha_min / t_real(2);
        const t_real c = std::cos(theta), s = std::sin(theta);
        rot = std::array<t_real, 4>{c, -s, s, c};
        for (t_seg& seg : segs) {
            std::get<0>(seg) = sweep_rotate(*rot, std::get<0>(seg));
            std::get<1>(seg) = sweep_rotate(*rot, std::get<1>(seg));
        }
    }

    for (t_seg& seg : segs)
        if (std::get<0>(seg)[0] > std::get<1>(seg)[0])
            std::swap(std::get<0>(seg), std::get<1>(seg));
    return rot;
}

// ----------------------------------------------------------------------------
// event queue
// ----------------------------------------------------------------------------

enum class SweepEventType : int {
    LEFT_VERTEX = 0,
    RIGHT_VERTEX = 1,
    INTERSECTION = 2,
};

template <class t_vec>
struct SweepEvent {
    typename t_vec::value_type x{};
    SweepEventType kind = SweepEventType::LEFT_VERTEX;
    std::size_t seg_idx = 0;
    std::optional<std::size_t> lower_idx{};
    std::optional<std::size_t> upper_idx{};
    std::optional<t_vec> inters{};
};

// Min-heap of events on x; events of equal x leave in no defined order.
template <class t_vec>
class SweepEventQueue {
public:
    using t_event = SweepEvent<t_vec>;

    // The left and the right end of every segment, in list order.
    template <class t_seg>
    explicit SweepEventQueue(const std::vector<t_seg>& segs) {
        for (std::size_t i = 0; i < segs.size(); ++i) {
            m_events.push(t_event{std::get<0>(segs[i])[0], SweepEventType::LEFT_VERTEX, i, {}, {}, {}});
            m_events.push(t_event{std::get<1>(segs[i])[0], SweepEventType::RIGHT_VERTEX, i, {}, {}, {}});
        }
    }

    bool empty() const { return m_events.empty(); }
    void push_crossing(std::size_t lower_idx, std::size_t upper_idx, const t_vec& pt) {
        m_events.push(t_event{pt[0], SweepEventType::INTERSECTION, 0, lower_idx, upper_idx, pt});
    }

    t_event pop() {
        t_event evt = m_events.top();
        m_events.pop();
        return evt;
    }

private:
    struct Later {
        bool operator()(const t_event& a, const t_event& b) const { return a.x > b.x; }
    };
    std::priority_queue<t_event, std::vector<t_event>, Later> m_events;
};

// ----------------------------------------------------------------------------
// status structure
// ----------------------------------------------------------------------------

// Height and slope of a segment's supporting line at x. A zero-length segment (the only kind
// left with equal end x after straightening) counts as flat instead of producing NaN.
template <class t_seg, class t_real>
std::pair<t_real, t_real> sweep_height(const t_seg& seg, t_real x) {
    const auto& p0 = std::get<0>(seg);
    const auto& p1 = std::get<1>(seg);
    const t_real dx = p1[0] - p0[0];
    const t_real slope = (dx == t_real(0)) ? t_real(0) : (p1[1] - p0[1]) / dx;
    return {p0[1] + (x - p0[0]) * slope, slope};
}

// Order of the status: lower line first; lines meeting within eps by increasing slope.
template <class t_seg, class t_real>
bool sweep_before(const t_seg& a, const t_seg& b, t_real x, t_real eps) {
    const auto [ya, slope_a] = sweep_height(a, x);
    const auto [yb, slope_b] = sweep_height(b, x);
    if (std::abs(ya - yb) <= eps)
        return slope_a < slope_b;
    return ya < yb;
}

// The segments that span the sweep position, lowest first, in an intrusive AVL tree. One node
// per segment is made up front with a stable address and taken into the tree at the segment's
// left end; entry_of finds the node that currently holds a segment, replacing a walk through
// the tree. The object holds pointers into itself: it is neither copied nor moved.
template <class t_vec, class t_seg>
class SweepStatus {
public:
    using t_real = typename t_vec::value_type;
    using t_node = IntersTreeNode<t_vec, t_seg>;

    SweepStatus(const std::vector<t_seg>& segs, t_real eps)
        : m_segs(segs), m_eps(eps), m_header(&m_x, &segs, 0, eps), m_pool(segs.size()), m_entry_of(segs.size()) {
        t_algos::init_header(&m_header);
    }
    SweepStatus(const SweepStatus&) = delete;
    SweepStatus& operator=(const SweepStatus&) = delete;

    // The sweep position, shared by all nodes through their pointer.
    t_real x() const { return m_x; }
    void set_x(t_real x) { m_x = x; }

    // Takes the segment in at its place at the current position.
    t_node* insert(std::size_t seg_idx) {
        t_node* node = &m_pool[seg_idx];
        node->curX = &m_x;
        node->segs = &m_segs;
        node->seg_idx = seg_idx;
        node->eps = m_eps;
        t_algos::init(node);
        m_entry_of[seg_idx] = node;
        t_algos::insert_equal_upper_bound(&m_header, node, Before{});
        return node;
    }

    // Takes the segment out; gives its neighbours below and above (null where there is none),
    // or nothing when the segment is not in the status.
    std::optional<std::pair<t_node*, t_node*>> erase(std::size_t seg_idx) {
        t_node* node = m_entry_of[seg_idx];
        if (!node)
            return std::nullopt;
        t_node* pred = below(node);
        t_node* succ = above(node);
        t_algos::erase(&m_header, node);
        m_entry_of[seg_idx] = nullptr;
        return std::pair{pred, succ};
    }

    // The entries (lower, upper) of two segments at their crossing. Before it they keep their
    // places; past it the two entries trade their segments, which puts the status in order
    // again. Nothing when either segment is not in the status.
    std::optional<std::pair<t_node*, t_node*>> cross(std::size_t lower_idx, std::size_t upper_idx) {
        t_node* entry_upper = m_entry_of[upper_idx];
        t_node* entry_lower = m_entry_of[lower_idx];
        if (!entry_upper || !entry_lower)
            return std::nullopt;
        if (sweep_before(m_segs[lower_idx], m_segs[upper_idx], m_x, m_eps))
            return std::pair{entry_upper, entry_lower};
        std::swap(entry_lower->seg_idx, entry_upper->seg_idx);
        m_entry_of[entry_lower->seg_idx] = entry_lower;
        m_entry_of[entry_upper->seg_idx] = entry_upper;
        return std::pair{entry_lower, entry_upper};
    }

    // The neighbouring entries, or null at the ends.
    t_node* below(t_node* node) { return node != t_algos::begin_node(&m_header) ? t_algos::prev_node(node) : nullptr; }
    t_node* above(t_node* node) {
        t_node* succ = t_algos::next_node(node);
        return succ != t_algos::end_node(&m_header) ? succ : nullptr;
    }

private:
    using t_algos = boost::intrusive::avltree_algorithms<BinTreeNodeTraits<t_node>>;

    // A type rather than a function, so that the tree's algorithms inline the comparison.
    struct Before {
        bool operator()(const t_node* a, const t_node* b) const {
            return sweep_before((*a->segs)[a->seg_idx], (*b->segs)[b->seg_idx], *a->curX, a->eps);
        }
    };

    const std::vector<t_seg>& m_segs;
    t_real m_eps;
    t_real m_x = 0;
    t_node m_header;
    std::vector<t_node> m_pool;
    std::vector<t_node*> m_entry_of;
};

// ----------------------------------------------------------------------------
// pair test
// ----------------------------------------------------------------------------

// Where the neighbours i (below) and j (above) cross: on both segments, counting the start
// point of each and not its end point, and ahead of the sweep position x.
template <class t_seg, class t_real>
std::optional<sweep_vec_t<t_seg>> sweep_crossing(const std::vector<t_seg>& segs, std::size_t i, std::size_t j, t_real x,
                                                 t_real eps) {
    using t_vec = sweep_vec_t<t_seg>;
    const t_vec& a0 = std::get<0>(segs[i]);
    const t_vec& a1 = std::get<1>(segs[i]);
    const t_vec& b0 = std::get<0>(segs[j]);
    const t_vec& b1 = std::get<1>(segs[j]);
    if (!bounding_boxes_overlap(numx::bounding_box(std::array<t_vec, 2>{a0, a1}),
                                numx::bounding_box(std::array<t_vec, 2>{b0, b1})))
        return std::nullopt;

    t_vec da = a1, db = b1;
    da[0] -= a0[0];
    da[1] -= a0[1];
    db[0] -= b0[0];
    db[1] -= b0[1];
    // The closest approach calls lines parallel when |da|^2 |db|^2 sin^2(angle) is within its
    // threshold. Short segments scale the threshold down by their squared lengths, asking
    // for sin^2 <= eps as for unit lengths, so that segments a few hundredths long still cross.
    const t_real scale = (da[0] * da[0] + da[1] * da[1]) * (db[0] * db[0] + db[1] * db[1]);
    const auto [pt_i, pt_j, ok, dist, s, t] =
        numx::intersect_line_line(a0, da, b0, db, eps * std::min(scale, t_real(1)));
    (void)dist;
    if (!ok || s < t_real(0) || s >= t_real(1) || t < t_real(0) || t >= t_real(1))
        return std::nullopt;
    if (std::abs(pt_i[0] - pt_j[0]) > eps || std::abs(pt_i[1] - pt_j[1]) > eps)
        return std::nullopt;
    // At the sweep position a crossing needs no event when the status already holds the pair
    // in its order past the crossing: heights within eps there are ordered by slope, as for two
    // segments that begin at the same point. A steep segment can cross another just beside its
    // own start while the two are still apart: then the exchange lies ahead and is queued, else
    // the pair would stay out of order and this crossing and those behind it would be missed.
    if (std::abs(x - pt_i[0]) <= eps &&
        (pt_i[0] <= x || std::abs(sweep_height(segs[i], x).first - sweep_height(segs[j], x).first) <= eps))
        return std::nullopt;
    return pt_i;
}

}  // namespace detail

// ----------------------------------------------------------------------------
// the search
// ----------------------------------------------------------------------------

// All intersections between segments (first point, second point, group) of different groups,
// as (index, index, point) records in the order found. Segments of one group never pair up.
template <class t_cont>
std::vector<
    std::tuple<std::size_t, std::size_t, std::remove_cvref_t<std::tuple_element_t<0, typename t_cont::value_type>>>>
intersect_sweep(const t_cont& segments_in,
                typename std::remove_cvref_t<std::tuple_element_t<0, typename t_cont::value_type>>::value_type eps) {
    using t_seg = typename t_cont::value_type;
    using t_vec = std::remove_cvref_t<std::tuple_element_t<0, t_seg>>;
    using t_real = typename t_vec::value_type;
    using t_status = detail::SweepStatus<t_vec, t_seg>;
    using t_node = typename t_status::t_node;
    using detail::SweepEventType;
    using t_result = std::tuple<std::size_t, std::size_t, t_vec>;

    std::vector<t_seg> segs(std::begin(segments_in), std::end(segments_in));
    const std::size_t n = segs.size();
    const std::optional<std::array<t_real, 4>> rot = detail::sweep_straighten(segs, eps);

    detail::SweepEventQueue<t_vec> events(segs);
    t_status status(segs, eps);

    std::vector<t_result> results;
    std::vector<std::pair<std::size_t, std::size_t>> same_group_done;
    if (n * n > 1)
        results.reserve(n * n / 2);

    // Queues the crossing of the neighbours i (below) and j (above), if any.
    auto add = [&](std::size_t i, std::size_t j) {
        if (const auto pt = detail::sweep_crossing(segs, i, j, status.x(), eps))
            events.push_crossing(i, j, *pt);
    };

    while (!events.empty()) {
        const typename detail::SweepEventQueue<t_vec>::t_event evt = events.pop();
        status.set_x(evt.x);

        switch (evt.kind) {
            case SweepEventType::LEFT_VERTEX: {
                t_node* node = status.insert(evt.seg_idx);
                if (t_node* pred = status.below(node))
                    add(pred->seg_idx, node->seg_idx);
                if (t_node* succ = status.above(node))
                    add(node->seg_idx, succ->seg_idx);
                break;
            }

            case SweepEventType::RIGHT_VERTEX: {
                const auto neighbours = status.erase(evt.seg_idx);
                if (!neighbours)
                    break;
                const auto [pred, succ] = *neighbours;
                if (pred && succ && pred != succ)
                    add(pred->seg_idx, succ->seg_idx);
                break;
            }

            case SweepEventType::INTERSECTION: {
                const t_vec& pt = *evt.inters;
                // one record per point, whichever pair meets there
                bool seen = false;
                for (const t_result& res : results) {
                    const t_vec& other = std::get<2>(res);
                    if (std::abs(other[0] - pt[0]) <= eps && std::abs(other[1] - pt[1]) <= eps) {
                        seen = true;
                        break;
                    }
                }
                if (seen)
                    break;

                const std::size_t lower_idx = *evt.lower_idx, upper_idx = *evt.upper_idx;
                if (std::get<2>(segs[lower_idx]) != std::get<2>(segs[upper_idx])) {
                    results.emplace_back(lower_idx, upper_idx, pt);
                } else {
                    // A crossing within one group leaves no record, so the check above cannot
                    // catch the same event queued a second time (the pair became neighbours
                    // twice); exchanging the entries again would undo the first exchange and
                    // leave the status out of order. Two segments cross once: once per pair.
                    const std::pair<std::size_t, std::size_t> pair = std::minmax(lower_idx, upper_idx);
                    if (std::find(same_group_done.begin(), same_group_done.end(), pair) != same_group_done.end())
                        break;
                    same_group_done.push_back(pair);
                }

                const auto entries = status.cross(lower_idx, upper_idx);
                if (!entries)
                    break;
                const auto [lower, upper] = *entries;
                if (t_node* pred = status.below(lower))
                    add(pred->seg_idx, lower->seg_idx);
                if (t_node* succ = status.above(upper); succ && succ != upper)
                    add(upper->seg_idx, succ->seg_idx);
                break;
            }

            default: break;
        }
    }

    if (rot) {
        const std::array<t_real, 4> R_inv{(*rot)[0], (*rot)[2], (*rot)[1], (*rot)[3]};
        for (t_result& res : results)
            std::get<2>(res) = detail::sweep_rotate(R_inv, std::get<2>(res));
    }
    return results;
}

}  // namespace geo
