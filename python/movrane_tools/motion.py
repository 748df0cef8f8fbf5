"""The move the control system really makes between two path vertices.

A command such as NICOS' ``maw(stt, a, mtt, b)`` starts both motors together and each runs at
its own speed. Between two vertices the instrument therefore follows a bent line: both angles
change until the faster motor arrives, then the slower one finishes alone. The planner checked
the straight line; this module checks the bent one and splits a move until its bent line is
free as well. Positions are (a4, a2) pairs in any angular unit; speeds are in that unit per
second, and only their ratio matters.
"""
import math


class UnsafeMove(Exception):
    """A move whose bent line still collides after splitting it as far as allowed."""

    def __init__(self, index, start, end, where):
        self.index, self.start, self.end, self.where = index, start, end, where
        super().__init__(
            f"move {index + 1} from ({start[0]:.3f}, {start[1]:.3f}) to ({end[0]:.3f}, {end[1]:.3f}) "
            f"collides at ({where[0]:.3f}, {where[1]:.3f}) even when split")


def bent_line(start, end, speeds):
    """Corner points of the simultaneous move from start to end: [start, corner, end].

    The corner is where the motor with the shorter travel time arrives; it equals one of the
    ends when one angle does not change or both motors need the same time."""
    (x0, y0), (x1, y1) = start, end
    vx, vy = speeds
    tx, ty = abs(x1 - x0) / vx, abs(y1 - y0) / vy
    if tx <= ty:
        corner = (x1, y0 + math.copysign(vy * tx, y1 - y0))
    else:
        corner = (x0 + math.copysign(vx * ty, x1 - x0), y1)
    return [tuple(start), corner, tuple(end)]


def drive_corners(start, end, speeds):
    """Corner points of a move of any number of motors started together, each at its own speed:
    the positions at the instants when one of them arrives, from start to end. bent_line is the
    move of two motors; a third one (a crystal table driven with its arm) bends it once more."""
    if any(not (v > 0 and math.isfinite(v)) for v in speeds):
        raise ValueError(f"motor speeds must be positive, got {', '.join(f'{v:g}' for v in speeds)}")
    start, end = tuple(start), tuple(end)
    arrivals = sorted({abs(e - s) / v for s, e, v in zip(start, end, speeds)} - {0.0})
    return [start] + [position_at(start, end, speeds, t) for t in arrivals[:-1]] + [end] if arrivals else [start, end]


def position_at(start, end, speeds, t):
    """Where motors started together from start towards end stand t seconds later, each at its
    own speed: a motor that has arrived stays at its end."""
    return tuple(e if v * t >= abs(e - s) else s + math.copysign(v * t, e - s) for s, e, v in zip(start, end, speeds))


def drive_time(start, end, speeds):
    """Seconds that a move of motors started together takes: the slowest one's."""
    return max((abs(e - s) / v for s, e, v in zip(start, end, speeds)), default=0.0)


def sample_polyline(points, step):
    """Points along a polyline, no more than step apart, both ends included."""
    samples = [tuple(points[0])]
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        n = max(1, math.ceil(math.hypot(x1 - x0, y1 - y0) / step))
        samples.extend((x0 + (x1 - x0) * i / n, y0 + (y1 - y0) * i / n) for i in range(1, n + 1))
    return samples


def first_collision(points, step, collides):
    """The first sampled position of the polyline for which collides(a4, a2) is true, or None."""
    for p in sample_polyline(points, step):
        if collides(*p):
            return p
    return None


def make_drivable(vertices, speeds, collides, step, max_depth=16, check=None):
    """Vertices whose simultaneous moves are all free, and how many of the original moves were
    split. A move whose bent line collides is halved, and the halves are checked again, until
    they are free; a move that still collides after max_depth halvings (or whose midpoint
    collides, so that no splitting can help) raises UnsafeMove.

    collides(a4, a2) answers for one position; step is the sampling distance along a move.
    check(points, step), if given, replaces the sampling of a polyline with collides: it
    returns the first blocked sample or None, as first_collision does."""
    if check is None:
        def check(points, step):
            return first_collision(points, step, collides)
    if any(not (v > 0 and math.isfinite(v)) for v in speeds):
        raise ValueError(f"motor speeds must be positive, got {speeds[0]:g} and {speeds[1]:g}")
    vertices = [tuple(v) for v in vertices]
    if not vertices:
        return [], 0
    hit = check([vertices[0]], step)
    if hit:
        raise UnsafeMove(0, vertices[0], vertices[0], hit)

    out, splits = [vertices[0]], 0
    for index, (start, end) in enumerate(zip(vertices, vertices[1:])):
        pieces = _drivable_pieces(index, start, end, speeds, collides, check, step, max_depth)
        splits += len(pieces) > 1
        out.extend(p[1] for p in pieces)
    return out, splits


def _drivable_pieces(index, start, end, speeds, collides, check, step, depth):
    # an explicit stack keeps the pieces in travel order without recursion
    pending, done = [(start, end, depth)], []
    while pending:
        a, b, left = pending.pop()
        hit = check(bent_line(a, b, speeds), step)
        if hit is None:
            done.append((a, b))
            continue
        # rounded far below any motor's precision, so that the written numbers carry no float noise
        mid = (round((a[0] + b[0]) / 2, 9), round((a[1] + b[1]) / 2, 9))
        if left == 0 or collides(*mid):
            raise UnsafeMove(index, start, end, hit)
        pending.append((mid, b, left - 1))
        pending.append((a, mid, left - 1))
    return done
