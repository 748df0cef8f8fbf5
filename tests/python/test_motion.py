"""Moves as simultaneous motors drive them: the bent line, its sampling, and the splitting that
makes a path drivable."""
import math

import pytest

from movrane_tools import motion


@pytest.mark.parametrize(
    "start, end, speeds, corner",
    [
        # equal travel times: the straight line
        ((0, 0), (10, 10), (1, 1), (10, 10)),
        # a4 twice as fast: a4 arrives at t = 5, a2 has done half
        ((0, 0), (10, 10), (2, 1), (10, 5)),
        # a2 twice as fast
        ((0, 0), (10, 10), (1, 2), (5, 10)),
        # negative directions keep their signs
        ((10, 10), (0, 0), (2, 1), (0, 5)),
        ((0, 10), (10, 0), (1, 2), (5, 0)),
        # one motor only: the other stops at once, the corner is the start
        ((0, 0), (0, 7), (3, 1), (0, 0)),
        ((0, 0), (7, 0), (1, 3), (0, 0)),
        # speed ratio and distance ratio equal: straight again
        ((1, 1), (5, 3), (2, 1), (5, 3)),
    ],
)
def test_bent_line(start, end, speeds, corner):
    line = motion.bent_line(start, end, speeds)
    assert line[0] == start and line[2] == end
    assert line[1] == pytest.approx(corner, abs=1e-12)
    # the corner is where the first motor stops: one of its coordinates is the end's
    assert line[1][0] == end[0] or line[1][1] == end[1]
    # and the corner lies on both motors' way: inside the box spanned by the ends
    for i in range(2):
        assert min(start[i], end[i]) <= line[1][i] <= max(start[i], end[i])


@pytest.mark.parametrize(
    "length, step, count",
    [
        (1.0, 0.25, 5),    # exact multiple: both ends and three inside
        (1.0, 0.2499, 6),  # just over: one more
        (1.0, 1.0, 2),
        (1.0, 2.0, 2),     # shorter than a step: the two ends
        (0.0, 0.5, 2),     # a move that stays put
    ],
)
def test_sampling(length, step, count):
    pts = motion.sample_polyline([(0, 0), (length, 0)], step)
    assert len(pts) == count
    assert pts[0] == (0, 0) and pts[-1] == pytest.approx((length, 0))
    assert all(b[0] - a[0] <= step + 1e-12 for a, b in zip(pts, pts[1:]))


def box(x0, x1, y0, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def bent_free(vertices, speeds, collides, step=0.01):
    """Brute-force reference: every bent line sampled densely."""
    for a, b in zip(vertices, vertices[1:]):
        for p in motion.sample_polyline(motion.bent_line(a, b, speeds), step):
            if collides(*p):
                return False
    return True


# The straight move (0, 0) -> (10, 10) passes above the box; with a4 twice as fast the bent line
# runs along y = x / 2 and crosses it. Halving the move once is enough.
BELOW = box(7, 9, 1, 4)


@pytest.mark.parametrize(
    "speeds, splits, vertices",
    [
        ((1, 1), 0, [(0, 0), (10, 10)]),
        ((2, 1), 1, [(0, 0), (5, 5), (10, 10)]),
        ((1, 2), 0, [(0, 0), (10, 10)]),  # a2 first: the bent line passes above, away from the box
    ],
)
def test_split_for_unequal_speeds(speeds, splits, vertices):
    out, n = motion.make_drivable([(0, 0), (10, 10)], speeds, BELOW, step=0.1)
    assert (out, n) == (vertices, splits)
    assert bent_free(out, speeds, BELOW)
    # the unsplit move is indeed unsafe when a split was needed
    assert bent_free([(0, 0), (10, 10)], speeds, BELOW) == (splits == 0)


def test_only_the_unsafe_move_is_split_and_order_is_kept():
    path = [(-10, -10), (0, 0), (10, 10), (10, 20)]
    out, n = motion.make_drivable(path, (2, 1), BELOW, step=0.1)
    assert n == 1
    assert out == [(-10, -10), (0, 0), (5, 5), (10, 10), (10, 20)]


def test_deep_splits_keep_travel_order():
    # an obstacle reaching up to 0.3 under the straight line: only pieces near it whose bent
    # line drops less (shorter than 0.4) keep clear, five halvings of the move
    near = lambda x, y: 4 <= x <= 4.6 and y - x < -0.3
    out, n = motion.make_drivable([(0, 0), (10, 10)], (4, 1), near, step=0.02)
    assert n == 1 and len(out) > 3
    assert max(math.dist(a, b) for a, b in zip(out, out[1:])) > 0.4 * math.sqrt(2)  # far pieces stay long
    assert out[0] == (0, 0) and out[-1] == (10, 10)
    assert all(a[0] < b[0] and a[1] < b[1] for a, b in zip(out, out[1:]))
    assert bent_free(out, (4, 1), near)


@pytest.mark.parametrize("depth, ok", [(0, False), (1, True)])
def test_split_depth_limit(depth, ok):
    if ok:
        assert motion.make_drivable([(0, 0), (10, 10)], (2, 1), BELOW, step=0.1, max_depth=depth)[1] == 1
    else:
        with pytest.raises(motion.UnsafeMove) as err:
            motion.make_drivable([(0, 0), (10, 10)], (2, 1), BELOW, step=0.1, max_depth=depth)
        assert err.value.index == 0


@pytest.mark.parametrize(
    "path, obstacle, index",
    [
        # the straight line itself is blocked: no splitting helps
        ([(0, 0), (10, 10)], box(4, 6, 4, 6), 0),
        # the second move is blocked; the first is fine
        ([(0, 0), (0, 10), (10, 10)], box(4, 6, 9, 11), 1),
        # the start itself collides
        ([(5, 5), (10, 10)], box(4, 6, 4, 6), 0),
        # a thin wall off the midpoint, across the straight line
        ([(0, 0), (10, 10)], box(2.9, 3.1, 0, 10), 0),
    ],
)
def test_unsafe_paths_are_refused(path, obstacle, index):
    with pytest.raises(motion.UnsafeMove) as err:
        motion.make_drivable(path, (1, 1), obstacle, step=0.05)
    assert err.value.index == index
    assert obstacle(*err.value.where)


@pytest.mark.parametrize("speeds", [(0, 1), (1, -1), (math.inf, 1), (math.nan, 1)])
def test_speeds_must_be_positive(speeds):
    with pytest.raises(ValueError, match="motor speeds must be positive"):
        motion.make_drivable([(0, 0), (1, 1)], speeds, lambda x, y: False, step=0.1)


def test_mirrored_path_gives_mirrored_result():
    mirrored = lambda x, y: BELOW(-x, y)
    out, n = motion.make_drivable([(0, 0), (-10, 10)], (2, 1), mirrored, step=0.1)
    assert n == 1 and out == [(0, 0), (-5, 5), (-10, 10)]


def test_empty_and_single_vertex():
    free = lambda x, y: False
    assert motion.make_drivable([], (1, 1), free, 0.1) == ([], 0)
    assert motion.make_drivable([(1, 2)], (1, 1), free, 0.1) == ([(1, 2)], 0)


@pytest.mark.parametrize(
    "start, end, speeds, corners",
    [
        # the table of a crystal driven with its arm to half its angle, at the arm's pace: straight
        ((0, 0, 0), (10, 10, 5), (1, 1, 0.5), [(0, 0, 0), (10, 10, 5)]),
        # the table twice that fast: it arrives at t = 5 while the arms have done half
        ((0, 0, 0), (10, 10, 5), (1, 1, 1), [(0, 0, 0), (5, 5, 5), (10, 10, 5)]),
        # three arrival times, three pieces; the directions keep their signs
        ((0, 10, 5), (10, 0, 0), (1, 2, 2), [(0, 10, 5), (2.5, 5, 0), (5, 0, 0), (10, 0, 0)]),
        # a motor that stays put bends nothing
        ((0, 0, 3), (10, 10, 3), (1, 2, 1), [(0, 0, 3), (5, 10, 3), (10, 10, 3)]),
        ((1, 1, 1), (1, 1, 1), (1, 1, 1), [(1, 1, 1), (1, 1, 1)]),
    ],
)
def test_drive_corners_of_motors_started_together(start, end, speeds, corners):
    got = motion.drive_corners(start, end, speeds)
    assert got[0] == start and got[-1] == end
    assert got == [pytest.approx(c, abs=1e-12) for c in corners]
    # each piece is travelled in one stretch of time: every motor that still moves covers its
    # part of the piece at its own speed, in the same time
    for a, b in zip(got, got[1:]):
        times = {round(abs(y - x) / v, 9) for x, y, v in zip(a, b, speeds) if y != x}
        assert len(times) <= 1, (a, b)
    assert motion.drive_time(start, end, speeds) == pytest.approx(max(abs(e - s) / v for s, e, v in
                                                                      zip(start, end, speeds)))


@pytest.mark.parametrize("start, end, speeds", [((0, 0), (10, 10), (2, 1)), ((10, 10), (0, 0), (1, 2)),
                                                ((0, 0), (0, 7), (3, 1)), ((1, 1), (5, 3), (2, 1))])
def test_drive_corners_of_two_motors_are_the_bent_line(start, end, speeds):
    bent = motion.bent_line(start, end, speeds)
    got = motion.drive_corners(start, end, speeds)
    distinct = [p for i, p in enumerate(bent) if i == 0 or p != bent[i - 1]]
    assert got == [pytest.approx(p, abs=1e-12) for p in distinct]


def test_drive_corners_refuse_a_motor_that_cannot_move():
    with pytest.raises(ValueError, match="motor speeds must be positive"):
        motion.drive_corners((0, 0, 0), (1, 1, 1), (1, 1, 0))
