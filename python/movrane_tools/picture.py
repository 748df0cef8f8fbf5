"""A picture of the configuration space: free, out-of-limit and colliding positions, the obstacle
contours, the roadmap, the path with its start and target. Axes in degrees as the instrument
reads them (signed by the scattering senses)."""
import numpy as np
from matplotlib.collections import LineCollection
from matplotlib.colors import BoundaryNorm, ListedColormap
from matplotlib.figure import Figure

from movrane_tools.settings import PICTURE_SIZE

FREE, LIMIT, COLLISION = "#ffffff", "#d8d8d8", "#6b6b6b"


def draw(file, image, frame, labels, contours=(), roadmap=(), path=(), start=None, target=None,
         size=PICTURE_SIZE, title=None, numbered=()):
    """Writes a PNG of exactly size = (width, height) pixels.

    image: the configuration-space pixels (height x width, values 0, 240, 255);
    frame: maps pixel coordinates to instrument angles in degrees (see planner.MeshFrame);
    contours and roadmap: polylines in pixel coordinates;
    path, start, target: instrument angles in degrees, (a4, a2) each;
    numbered: ((a4, a2), label, reached) of points to mark with their label, such as the points
    of a scan (those not reached crossed out)."""
    width, height = size
    fig = Figure(figsize=(width / 100, height / 100), dpi=100)
    ax = fig.subplots()

    h, w = image.shape
    x0, y0 = frame.pixel_to_degrees(0, 0)
    x1, y1 = frame.pixel_to_degrees(w, h)
    cmap = ListedColormap([FREE, LIMIT, COLLISION])
    norm = BoundaryNorm([-0.5, 120, 248, 256], cmap.N)
    ax.imshow(image, origin="lower", extent=(x0, x1, y0, y1), cmap=cmap, norm=norm, interpolation="nearest",
              aspect="auto")

    def plot_polylines(lines, closed, **style):
        # one collection for all lines: a picture of a fine mesh has thousands of them
        polylines = []
        for line in lines:
            if len(line) < 2:
                continue
            pts = np.array([frame.pixel_to_degrees(x, y) for x, y in line])
            polylines.append(np.vstack([pts, pts[:1]]) if closed else pts)
        if polylines:
            ax.add_collection(LineCollection(polylines, **style))

    plot_polylines(contours, True, colors="#c0392b", linewidths=1.0, label="obstacle contours")
    plot_polylines(roadmap, False, colors="#2e86c1", linewidths=0.8, label="roadmap")
    if len(path):
        pts = np.asarray(path, dtype=float)
        ax.plot(pts[:, 0], pts[:, 1], "-o", color="#1e8449", lw=2.0, ms=3, label=f"path ({len(pts)} vertices)")
    if start is not None:
        ax.plot(*start, "o", color="#1e8449", ms=10, mec="black", label="start")
    for reached in (True, False):
        marks = [(pos, text) for pos, text, ok in numbered if ok == reached]
        if not marks:
            continue
        pts = np.array([pos for pos, _ in marks], dtype=float)
        ax.plot(pts[:, 0], pts[:, 1], "o" if reached else "x", color="#f1c40f" if reached else "#c0392b",
                ms=7 if reached else 9, mec="black" if reached else "#c0392b", mew=1.5 if not reached else 1,
                ls="none", label="scan points" if reached else "not reached")
        for (x, y), text in marks:
            ax.annotate(text, (x, y), xytext=(4, 4), textcoords="offset points", fontsize="x-small")
    if target is not None:
        ax.plot(*target, "*", color="#f1c40f", ms=16, mec="black", label="target")

    ax.set_xlim(min(x0, x1), max(x0, x1))
    ax.set_ylim(min(y0, y1), max(y0, y1))
    ax.set_xlabel(labels[0])
    ax.set_ylabel(labels[1])
    if title:
        ax.set_title(title)
    ax.legend(loc="upper right", fontsize="small", framealpha=0.9)
    fig.tight_layout()
    fig.savefig(file, format="png", dpi=100)
