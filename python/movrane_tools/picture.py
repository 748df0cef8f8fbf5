"""A picture of the configuration space: free, out-of-limit and colliding positions, the obstacle
contours, the roadmap, the path with its start and target. Axes in degrees as the instrument
reads them (signed by the scattering senses).

Drawn with Pillow alone: importing a plotting library takes longer than the whole main job at its
default step. The layout follows the usual plot of one axes (ticks outside, the labels, the legend
in the upper right) at 100 pixels per inch; everything is drawn at twice the size and halved, which
smooths the lines and the text."""
import functools
import importlib.util
import math
import os

import movrane_py
from PIL import Image, ImageDraw, ImageFont

from movrane_tools.settings import PICTURE_SIZE

FREE, LIMIT, COLLISION = "#ffffff", "#d8d8d8", "#6b6b6b"
CONTOUR, ROADMAP, PATH, MARK, MISSED = "#c0392b", "#2e86c1", "#1e8449", "#f1c40f", "#c0392b"

SCALE = 2           # drawn at this multiple of the output size
PT = 100 / 72       # output pixels per point
FONT, SMALL, X_SMALL, LARGE = 10 * PT, 8.33 * PT, 6.94 * PT, 12 * PT
PAD = 1.08 * FONT   # from the picture's edge to the outermost text
TICK, TICK_PAD, LABEL_PAD, TITLE_PAD = 3.5 * PT, 3.5 * PT, 4 * PT, 6 * PT


def mesh_image(image):
    """The mesh's image as a Pillow image of mode L, without going through NumPy (whose import
    alone would take half the picture's time)."""
    return Image.frombytes("L", tuple(movrane_py.Image_GetSize(image)), movrane_py.Image_GetPixels(image))


def raster(image, width, height):
    """The RGB raster of image (a Pillow image of mode L) at width x height pixels. Reduced, each
    output pixel shows the worst kind among the pixels it covers, so that a colliding pixel stays
    visible however fine the mesh (a gap of free pixels narrower than an output pixel shows
    closed); enlarged, pixels repeat. Pixel values below 120 are free, below 248 outside the
    limits, else colliding."""
    out = Image.new("RGB", (width, height), FREE)
    for first, colour in ((120, LIMIT), (248, COLLISION)):
        mask = image.point(lambda v, first=first: 255 if v >= first else 0)
        # one axis at a time: a pixel of the mask weighs at least 1/255 of its output pixel's area
        # for up to 255 pixels along the axis, so any cover above zero means the kind is there
        for size, shrinks in (((width, mask.height), width < mask.width), ((width, height), height < mask.height)):
            mask = mask.resize(size, Image.BOX if shrinks else Image.NEAREST)
            if shrinks:
                mask = mask.point(lambda v: 255 if v else 0)
        out.paste(colour, (0, 0), mask)
    return out


VIEWS = ("limits", "full")
VIEW_MARGIN = 0.03  # of the view's sides, on each side of the angular limits


def view_box(image, view="limits"):
    """The pixels (left, top, right, bottom) that the picture shows of image (a Pillow image of
    mode L): all of them, or those within the angular limits (every pixel below 120 or from 248
    on) and a margin around them; all when no pixel lies within the limits."""
    width, height = image.size
    inside = image.point(lambda v: 255 if v < 120 or v >= 248 else 0).getbbox() if view == "limits" else None
    if inside is None:
        return 0, 0, width, height
    left, top, right, bottom = inside
    mx = max(1, round(VIEW_MARGIN * (right - left)))
    my = max(1, round(VIEW_MARGIN * (bottom - top)))
    return max(0, left - mx), max(0, top - my), min(width, right + mx), min(height, bottom + my)


def kinds_shown(image):
    """Which of the limit and the collision greys the pixels of image (mode L) hold."""
    counts = image.histogram()
    return sum(counts[120:248]) > 0, sum(counts[248:]) > 0


def draw(file, image, frame, labels, contours=(), roadmap=(), path=(), start=None, target=None,
         size=PICTURE_SIZE, title=None, numbered=(), view="limits"):
    """Writes a PNG of exactly size = (width, height) pixels.

    image: the configuration-space pixels (a height x width array, or a Pillow image of mode L;
    values 0, 240, 255);
    frame: maps pixel coordinates to instrument angles in degrees (see planner.MeshFrame);
    contours and roadmap: polylines in pixel coordinates;
    path, start, target: instrument angles in degrees, (a4, a2) each;
    numbered: ((a4, a2), label, reached) of points to mark with their label, such as the points
    of a scan (those not reached crossed out);
    view: "limits" shows the angular limits with a margin (view_box), "full" the whole mesh."""
    if not isinstance(image, Image.Image):
        image = Image.fromarray(image)
    box = view_box(image, view)
    image = image.crop(box)
    x0, y0 = frame.pixel_to_degrees(box[0], box[1])
    x1, y1 = frame.pixel_to_degrees(box[2], box[3])
    axes = Axes(size, (min(x0, x1), max(x0, x1)), (min(y0, y1), max(y0, y1)), labels, title)
    pic = Image.new("RGB", (size[0] * SCALE, size[1] * SCALE), "white")
    pen = ImageDraw.Draw(pic)

    # the raster, one picture pixel per output pixel, mirrored where an angle falls with the pixel index
    left, top, right, bottom = axes.box()
    shown = raster(image, right - left, bottom - top)
    if x1 < x0:
        shown = shown.transpose(Image.FLIP_LEFT_RIGHT)
    if y1 > y0:
        shown = shown.transpose(Image.FLIP_TOP_BOTTOM)
    pic.paste(shown.resize(((right - left) * SCALE, (bottom - top) * SCALE), Image.NEAREST), (left * SCALE, top * SCALE))

    legend = []
    for lines, closed, colour, lw, name in ((contours, True, CONTOUR, 1.0, "obstacle contours"),
                                            (roadmap, False, ROADMAP, 0.8, "roadmap")):
        lines = [line for line in lines if len(line) >= 2]
        for line in lines:
            axes.polyline(pen, [frame.pixel_to_degrees(x, y) for x, y in line], colour, lw, closed)
        if lines:
            legend.append((name, Line(colour, lw)))
    if len(path):
        pts = [tuple(map(float, p)) for p in path]
        axes.polyline(pen, pts, PATH, 2.0)
        style = Marker("o", 3, PATH, PATH, 1.0)
        for p in pts:
            axes.marker(pen, p, style)
        legend.append((f"path ({len(pts)} vertices)", Line(PATH, 2.0, style)))
    if start is not None:
        style = Marker("o", 10, PATH, "black", 1.0)
        axes.marker(pen, start, style)
        legend.append(("start", style))
    point_labels = []
    for reached in (True, False):
        marks = [(pos, text) for pos, text, ok in numbered if ok == reached]
        if not marks:
            continue
        style = Marker("o", 7, MARK, "black", 1.0) if reached else Marker("x", 9, MISSED, MISSED, 1.5)
        for pos, _ in marks:
            axes.marker(pen, pos, style)
        legend.append(("scan points" if reached else "not reached", style))
        point_labels += [(axes.to_canvas(pos), text, style) for pos, text in marks]
    draw_labels(pen, point_labels, axes)
    if target is not None:
        style = Marker("*", 16, MARK, "black", 1.0)
        axes.marker(pen, target, style)
        legend.append(("target", style))

    axes.frame(pic, pen)
    if legend:
        # the greys lead a legend of what is drawn over the mesh; a bare mesh keeps its raster clear
        greys = [(name, Patch(colour)) for name, colour, shown in
                 zip(("outside the angular limits", "colliding"), (LIMIT, COLLISION), kinds_shown(image)) if shown]
        axes.legend(pic, greys + legend)
    pic.reduce(SCALE).save(file, format="png")


def draw_labels(pen, labels, axes):
    """The labels of marked points, each beside its point where it covers neither another label
    nor a marker; labels: ((x, y) on the canvas, text, marker style)."""
    f = font(X_SMALL)
    sizes = []
    for _, text, _ in labels:
        l, t, r, b = f.getbbox(text, anchor="lt")
        sizes.append((r - l, b - t))
    markers = [(x - m.size * PT * SCALE / 2, y - m.size * PT * SCALE / 2, x + m.size * PT * SCALE / 2,
                y + m.size * PT * SCALE / 2) for (x, y), _, m in labels]
    room = tuple(v * SCALE for v in axes.box())
    for ((x, y), text, _), box in zip(labels, place_labels([p for p, _, _ in labels], sizes, markers, room,
                                                           4 * PT * SCALE)):
        if box is not None:
            pen.text(box[:2], text, fill="black", font=f, anchor="lt")


def overlaps(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def place_labels(anchors, sizes, blocked, room, gap, rings=6):
    """Boxes (left, top, right, bottom) for labels of the given sizes beside their anchor points,
    in order: the first place, ring by ring outwards (gap apart) and round each ring from the upper
    right, that lies within room and overlaps no box placed before and none of blocked; None for a
    label that finds no such place."""
    placed, out = [], []
    for (x, y), (w, h) in zip(anchors, sizes):
        found = None
        for ring in range(1, rings + 1):
            d = ring * gap
            for left, top in ((x + d, y - d - h), (x - d - w, y - d - h), (x + d, y + d), (x - d - w, y + d),
                              (x + d, y - h / 2), (x - d - w, y - h / 2), (x - w / 2, y - d - h), (x - w / 2, y + d)):
                box = (left, top, left + w, top + h)
                if (room[0] <= box[0] and box[2] <= room[2] and room[1] <= box[1] and box[3] <= room[3]
                        and not any(overlaps(box, other) for other in placed + list(blocked))):
                    found = box
                    break
            if found:
                break
        out.append(found)
        if found:
            placed.append(found)
    return out


def rgb(colour):
    return tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))


@functools.lru_cache(maxsize=None)
def font(size):
    """DejaVu Sans at size output pixels, scaled to the drawing: the copy that comes with matplotlib
    (located, not imported), else the system's, else Pillow's own font."""
    size = round(size * SCALE)
    package = importlib.util.find_spec("matplotlib")
    places = [os.path.join(p, "mpl-data", "fonts", "ttf", "DejaVuSans.ttf")
              for p in ((package and package.submodule_search_locations) or [])]
    for place in places + ["/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVuSans.ttf"]:
        try:
            return ImageFont.truetype(place, size)
        except OSError:
            continue
    try:
        return ImageFont.load_default(size)
    except TypeError:  # Pillow before 10.1: one bitmap size
        return ImageFont.load_default()


def text_size(text, size):
    """Width, height and height above the baseline (output pixels) that the layout gives a line of
    text: at least those of "lp", so that lines with and without descenders take the same room;
    heights rounded up, with a pixel to spare."""
    f = font(size)
    l, t, r, b = f.getbbox(text, anchor="ls")
    _, lt, _, lb = f.getbbox("lp", anchor="ls")
    top, bottom = min(t, lt) / SCALE, max(b, lb) / SCALE
    return (r - l) / SCALE, math.ceil(bottom - top) + 1, math.ceil(-top) + 1


def ticks(lo, hi, room):
    """Tick positions on [lo, hi] at a round step (1, 2, 2.5 or 5 times a power of ten), at most
    room + 1 of them, and their labels with as many decimals as the step needs."""
    bins = max(1, min(9, room))
    raw = (hi - lo) / bins
    scale = 10 ** math.floor(math.log10(raw))
    step = next(m * scale for m in (1, 2, 2.5, 5, 10) if m * scale >= raw * (1 - 1e-9))
    first = math.ceil(lo / step - 1e-9)
    values = [k * step for k in range(first, math.floor(hi / step + 1e-9) + 1)]
    decimals = next(d for d in range(8) if all(abs(round(v, d) - v) < step * 1e-6 for v in values))
    return [(v, f"{v + 0.0:.{decimals}f}".replace("-", "\u2212")) for v in values]


@functools.lru_cache(maxsize=None)
def star(points=5, inner=0.381966):
    """Unit star, its first point up."""
    return [((1 if i % 2 == 0 else inner) * math.cos(math.pi / 2 + i * math.pi / points),
             (1 if i % 2 == 0 else inner) * math.sin(math.pi / 2 + i * math.pi / points)) for i in range(2 * points)]


class Patch:
    """An area's style in the legend: its fill colour."""

    def __init__(self, colour):
        self.colour = colour


class Line:
    """A line style of the legend: colour, width (points), a marker at its middle."""

    def __init__(self, colour, width, marker=None):
        self.colour, self.width, self.marker = colour, width, marker


class Marker:
    """shape ("o", "x", "*"), size (points across), face and edge colours, edge width (points)."""

    def __init__(self, shape, size, face, edge, edge_width):
        self.shape, self.size, self.face, self.edge, self.edge_width = shape, size, face, edge, edge_width

    def draw(self, pen, x, y):
        r = self.size * PT * SCALE / 2
        e = max(1, round(self.edge_width * PT * SCALE))
        if self.shape == "o":
            pen.ellipse((x - r, y - r, x + r, y + r), fill=self.face, outline=self.edge, width=e)
        elif self.shape == "*":
            pen.polygon([(x + r * u, y - r * v) for u, v in star()], fill=self.face, outline=self.edge, width=e)
        else:
            pen.line((x - r, y - r, x + r, y + r), fill=self.edge, width=e)
            pen.line((x - r, y + r, x + r, y - r), fill=self.edge, width=e)


class Axes:
    """Where the axes stand in the picture, from the room their tick labels, axis labels and
    title take, and the mapping of angles to the (enlarged) drawing."""

    def __init__(self, size, xlim, ylim, labels, title):
        self.size, self.xlim, self.ylim, self.labels, self.title = size, xlim, ylim, labels, title
        width, height = size
        self.place(PAD, PAD, width - PAD, height - PAD)
        for _ in range(2):  # the ticks depend on the axes' length, the room on the ticks
            self.place(*self.layout())

    def place(self, left, top, right, bottom):
        self.left, self.top, self.right, self.bottom = (round(v) for v in (left, top, right, bottom))
        # as many ticks as labels fit with room to spare: three label heights apart along x, two along y
        self.xticks = ticks(*self.xlim, int((self.right - self.left) / PT / (FONT / PT * 3)))
        self.yticks = ticks(*self.ylim, int((self.bottom - self.top) / PT / (FONT / PT * 2)))

    def layout(self):
        width, height = self.size
        xt = [text_size(t, FONT)[:2] for _, t in self.xticks]
        yt = [text_size(t, FONT)[:2] for _, t in self.yticks]
        tick_room = TICK + TICK_PAD
        left = PAD + text_size(self.labels[1], FONT)[1] + LABEL_PAD + max(w for w, _ in yt) + tick_room
        bottom = PAD + text_size(self.labels[0], FONT)[1] + LABEL_PAD + max(h for _, h in xt) + tick_room
        top = PAD + (text_size(self.title, LARGE)[2] + TITLE_PAD if self.title else yt[-1][1] / 2)
        right = PAD + (xt[-1][0] / 2 if self.xticks[-1][0] >= self.xlim[1] - 1e-9 else 0)
        return left, top, width - right, height - bottom

    def box(self):
        return self.left, self.top, self.right, self.bottom

    def to_canvas(self, point):
        (x0, x1), (y0, y1) = self.xlim, self.ylim
        x = self.left + (point[0] - x0) / (x1 - x0) * (self.right - self.left)
        y = self.bottom - (point[1] - y0) / (y1 - y0) * (self.bottom - self.top)
        return x * SCALE, y * SCALE

    def polyline(self, pen, points, colour, width, closed=False):
        pts = [self.to_canvas(p) for p in points]
        if closed:
            pts.append(pts[0])
        pen.line(pts, fill=colour, width=max(1, round(width * PT * SCALE)), joint="curve")

    def marker(self, pen, point, style):
        style.draw(pen, *self.to_canvas(point))

    def frame(self, pic, pen):
        """The axes' border, over the drawing's edge, with the ticks, their labels, the axis labels
        and the title outside it; what was drawn past the border is cut off first."""
        s = SCALE
        l, t, r, b = (v * s for v in self.box())
        width, height = pic.size
        for cut in ((0, 0, width, t - 1), (0, b, width, height), (0, 0, l - 1, height), (r, 0, width, height)):
            pen.rectangle(cut, fill="white")
        # the border and the ticks one whole output pixel wide, the border just outside the raster,
        # which it would otherwise hide a pixel of
        pen.rectangle((l - s, t - s, r + s - 1, b + s - 1), outline="black", width=s)
        tick, gap = round(TICK) * s, (TICK + TICK_PAD) * s
        for value, text in self.xticks:
            x = self.border_pixel(value, self.xlim, self.left, self.right) * s
            pen.rectangle((x, b + s, x + s - 1, b + s + tick - 1), fill="black")
            pen.text((x + s / 2, b + gap), text, fill="black", font=font(FONT), anchor="mt")
        for value, text in self.yticks:
            y = self.border_pixel(value, self.ylim, self.bottom, self.top) * s
            pen.rectangle((l - s - tick, y, l - s - 1, y + s - 1), fill="black")
            pen.text((l - gap, y + s / 2), text, fill="black", font=font(FONT), anchor="rm")
        tick_text = max(text_size(t, FONT)[1] for _, t in self.xticks) * s
        pen.text(((l + r) / 2, b + gap + tick_text + LABEL_PAD * s), self.labels[0], fill="black", font=font(FONT),
                 anchor="mt")
        widest = max(text_size(t, FONT)[0] for _, t in self.yticks) * s
        label = self.rotated(self.labels[1], FONT)
        pic.paste("black", (round(l - gap - widest - LABEL_PAD * s - label.width), round((t + b - label.height) / 2)),
                  label)
        if self.title:
            pen.text(((l + r) / 2, t - TITLE_PAD * s), self.title, fill="black", font=font(LARGE), anchor="ms")

    @staticmethod
    def border_pixel(value, lim, first, last):
        """The output pixel of a tick: the limits on the border's pixels (first - 1 and last, or
        reversed), the values between them in proportion."""
        lo, hi = (first - 0.5, last + 0.5) if last > first else (first + 0.5, last - 0.5)
        return min(max(math.floor(lo + (value - lim[0]) / (lim[1] - lim[0]) * (hi - lo)), min(first, last) - 1),
                   max(first, last))

    @staticmethod
    def rotated(text, size):
        """A mask of text turned a quarter to the left, to be read upwards."""
        f = font(size)
        l, t, r, b = f.getbbox(text, anchor="ls")
        _, lt, _, lb = f.getbbox("lp", anchor="ls")
        t, b = min(t, lt), max(b, lb)
        mask = Image.new("L", (r - l, b - t), 0)
        ImageDraw.Draw(mask).text((-l, -t), text, fill=255, font=f, anchor="ls")
        return mask.rotate(90, expand=True)

    def legend(self, pic, entries):
        """The legend box in the upper right corner: a sample of each style and its name."""
        s, fs = SCALE, SMALL
        pad, gap, handle, handle_gap = 0.4 * fs * s, 0.5 * fs * s, 2.0 * fs * s, 0.8 * fs * s
        rows = [text_size(name, fs)[:2] for name, _ in entries]
        row_h = max(h for _, h in rows) * s
        width = pad * 2 + handle + handle_gap + max(w for w, _ in rows) * s
        height = pad * 2 + row_h * len(rows) + gap * (len(rows) - 1)
        r, t = self.right * s - 0.5 * fs * s, self.top * s + 0.5 * fs * s
        box = tuple(round(v) for v in (r - width, t, r, t + height))
        # a white box that lets a tenth of what lies under it show through
        mask = Image.new("L", pic.size, 0)
        ImageDraw.Draw(mask).rounded_rectangle(box, radius=round(0.2 * fs * s), fill=round(0.9 * 255))
        pic.paste("white", (0, 0), mask)
        pen = ImageDraw.Draw(pic)
        pen.rounded_rectangle(box, radius=round(0.2 * fs * s), outline="#cccccc", width=max(1, round(0.8 * PT * s)))
        y = t + pad
        for name, style in entries:
            mid = y + row_h / 2
            x = box[0] + pad
            if isinstance(style, Patch):
                half = 0.35 * row_h
                pen.rectangle((x, mid - half, x + handle, mid + half), fill=style.colour, outline="#999999",
                              width=max(1, round(0.5 * PT * s)))
                pen.text((x + handle + handle_gap, mid), name, fill="black", font=font(fs), anchor="lm")
                y += row_h + gap
                continue
            line = style if isinstance(style, Line) else None
            if line:
                pen.line((x, mid, x + handle, mid), fill=line.colour, width=max(1, round(line.width * PT * s)))
            marker = line.marker if line else style
            if marker:
                marker.draw(pen, x + handle / 2, mid)
            pen.text((x + handle + handle_gap, mid), name, fill="black", font=font(fs), anchor="lm")
            y += row_h + gap
