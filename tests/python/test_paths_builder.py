"""The path builder from a script: settings, the mesh workflow, the image, the queries."""
import math
import signal
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest

import _movrane_py as m
import movrane_py


@pytest.fixture
def space(source_dir):
    space = movrane_py.InstrumentSpace()
    ok, msg = m.InstrumentSpace_load(str(source_dir / "examples" / "crowded_hall.xml"), space)
    assert ok, msg
    return space


@pytest.fixture
def builder(space, calc):
    b = movrane_py.PathsBuilder()
    b.SetInstrumentSpace(space)
    b.SetTasCalculator(calc)
    return b


@pytest.mark.parametrize(
    "getter, value",
    [
        ("GetMaxNumThreads", 4),
        ("GetNumClosestVoronoiVertices", 64),
        ("GetMinDistToWalls", math.radians(5)),
        ("GetMaxDirectPathRadius", math.radians(20)),
        ("GetEpsilon", 0.001),
        ("GetAngularEpsilon", 0.001),
        ("GetVoronoiEdgeEpsilon", 0.01),
        ("GetSubdivisionLength", 0.1),
        ("GetRemoveBisectorsBelowMinWallDist", True),
        ("GetUseMotorSpeeds", True),
        ("GetTryDirectPath", True),
        ("GetVerifyPath", True),
        ("GetShortenPath", False),
    ],
)
def test_defaults(getter, value):
    got = getattr(movrane_py.PathsBuilder(), getter)()
    assert type(got) is type(value)
    assert got == pytest.approx(value, rel=1e-15)


@pytest.mark.parametrize(
    "call, exc, message",
    [
        (lambda b: m.PathsBuilder_SetMaxNumThreads(b, -1), OverflowError,
         "in method 'PathsBuilder_SetMaxNumThreads', argument 2 of type 'unsigned int'"),
        (lambda b: m.PathsBuilder_SetMaxNumThreads(b, 2**32), OverflowError,
         "in method 'PathsBuilder_SetMaxNumThreads', argument 2 of type 'unsigned int'"),
        (lambda b: m.PathsBuilder_SetTryDirectPath(b, 1), TypeError,
         "in method 'PathsBuilder_SetTryDirectPath', argument 2 of type 'bool'"),
        (lambda b: m.PathsBuilder_SetInstrumentSpace(b, movrane_py.TasCalculator()), TypeError,
         "in method 'PathsBuilder_SetInstrumentSpace', argument 2 of type 'InstrumentSpace const *'"),
        (lambda b: m.PathsBuilder_CalculateConfigSpace(b), TypeError,
         "Wrong number or type of arguments for overloaded function 'PathsBuilder_CalculateConfigSpace'."),
    ],
)
def test_conversion_errors(call, exc, message):
    with pytest.raises(exc) as err:
        call(movrane_py.PathsBuilder())
    assert str(err.value).startswith(message)


def test_limits_of_unsigned_settings():
    b = movrane_py.PathsBuilder()
    b.SetMaxNumThreads(2**32 - 1)
    assert b.GetMaxNumThreads() == 2**32 - 1
    b.SetMaxNumThreads(0)
    assert b.GetMaxNumThreads() == 0


def test_without_space_nothing_is_computed():
    b = movrane_py.PathsBuilder()
    assert b.CalculateConfigSpace(0.1, 0.1) is False
    assert m.Image_GetSize(b.GetImage()) == (0, 0)
    assert m.Image_GetPixels(b.GetImage()) == b""


def test_mesh_workflow_and_image(builder, capfd):
    builder.AddConsoleProgressHandler()
    builder.StartPathMeshWorkflow()
    assert builder.CalculateConfigSpace(math.radians(1), math.radians(1)) is True
    assert builder.CalculateWallsIndexTree() is True
    assert builder.CalculateWallContours() is True
    assert builder.CalculateLineSegments() is True
    builder.FinishPathMeshWorkflow()

    out = capfd.readouterr().out.splitlines()
    assert out[0] == "[100% -- START] Workflow starting."
    assert out[1] == "[  0%] Calculating configuration space in 4 threads..."
    assert out[-1] == "[100% -- SUCCESS] Workflow has finished."
    assert "[ 33%] Calculating obstacle contours..." in out

    image = builder.GetImage()
    assert m.Image_GetSize(image) == (180, 180)
    pixels = m.Image_GetPixels(image)
    assert isinstance(pixels, bytes) and len(pixels) == 180 * 180
    arr = movrane_py.image_array(image)
    assert arr.dtype == np.uint8 and arr.shape == (180, 180)
    assert arr.tobytes() == pixels
    assert set(np.unique(arr)) == {0, 240, 255}
    # row y is a2, column x is a4: the monochromator's lower limit (10 deg) forbids row 5
    assert (arr[5, :] == 240).all()

    # the crowded hall's pillars make separate obstacle regions
    regions = builder.GetNumberOfLineSegmentRegions()
    assert regions >= 5
    segments = builder.GetLineSegmentRegionAsArray(0)
    assert isinstance(segments, tuple) and len(segments) > 0
    assert all(isinstance(s, tuple) and len(s) == 4 and all(type(v) is float for v in s) for s in segments)
    assert all(0 <= v <= 180 for s in segments for v in s)  # degrees
    assert builder.GetLineSegmentRegionAsArray(regions) == ()
    assert builder.IsRegionInverted(regions) is False

    # queries: a free and a forbidden position, in degrees
    free = np.argwhere(arr == 0)[0]
    a = builder.PixelToAngle(float(free[1]) + 0.5, float(free[0]) + 0.5, True)
    assert builder.DoesPositionCollide(a, True) is False
    assert builder.DoesPositionCollide(builder.PixelToAngle(90.5, 5.5, True), True) is True
    assert builder.DoesDirectPathCollide(a, builder.PixelToAngle(90.5, 5.5, True), True) is True
    assert builder.DoesDirectPathCollide(a, a, True, False) is False

    # the image handle refers into the builder: it sees the next computation
    assert builder.CalculateConfigSpace(math.radians(2), math.radians(2)) is True
    assert m.Image_GetSize(image) == (90, 90)


def test_invalid_step_fails(builder, capfd):
    builder.AddConsoleProgressHandler()
    assert builder.CalculateConfigSpace(0.0, 0.1) is False
    assert "-- FAIL]" in capfd.readouterr().out
    assert m.Image_GetSize(builder.GetImage()) == (0, 0)


def test_position_one_past_the_image_collides(builder):
    # a4 over [0, 100) deg: the last column lies within the limits
    assert builder.CalculateConfigSpace(math.radians(1), math.radians(1), 0, math.pi, 0, math.radians(100))
    arr = movrane_py.image_array(builder.GetImage())
    assert arr.shape == (180, 100)
    row = int(np.argwhere(arr[:, 99] == 0)[0][0])
    assert builder.DoesPositionCollide(builder.PixelToAngle(99.5, row + 0.5, False, False), False) is False
    assert builder.DoesPositionCollide(builder.PixelToAngle(100, row + 0.5, False, False), False) is True


def test_builder_keeps_what_it_borrows_and_views_keep_the_builder(source_dir, run_script):
    # without the references, each call below reads freed memory
    proc = run_script(f"""
        import gc, math
        import _movrane_py as m, movrane_py
        b = movrane_py.PathsBuilder()
        space = movrane_py.InstrumentSpace()
        assert m.InstrumentSpace_load({str(source_dir / "examples" / "instrument.xml")!r}, space)[0]
        b.SetInstrumentSpace(space)
        b.SetTasCalculator(movrane_py.TasCalculator())
        del space
        gc.collect()
        assert b.CalculateConfigSpace(math.radians(5), math.radians(5))
        copy = movrane_py.PathsBuilder(b)
        del b
        gc.collect()
        assert copy.CalculateConfigSpace(math.radians(5), math.radians(5))
        image = copy.GetImage()
        del copy
        gc.collect()
        print(m.Image_GetSize(image))
    """)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.strip() == "(36, 36)"


def test_keyboard_interrupt_cancels_and_leaves_the_builder_usable(source_dir):
    script = textwrap.dedent(f"""
        import math, sys, time
        import _movrane_py as m, movrane_py
        space = movrane_py.InstrumentSpace()
        assert m.InstrumentSpace_load({str(source_dir / "examples" / "crowded_hall.xml")!r}, space)[0]
        b = movrane_py.PathsBuilder()
        b.SetInstrumentSpace(space)
        b.SetMaxNumThreads(1)
        print("start", flush=True)
        t0 = time.monotonic()
        try:
            # 1.3 Gpixel: well over a second on one thread even by blocks; the image's pages
            # are taken only as its rows are written
            b.CalculateConfigSpace(math.radians(0.005), math.radians(0.005))
            print("finished", flush=True)
        except KeyboardInterrupt:
            print("interrupted", round(time.monotonic() - t0, 1), flush=True)
        print("again", b.CalculateConfigSpace(math.radians(5), math.radians(5)), flush=True)
    """)
    proc = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True)
    assert proc.stdout.readline().strip() == "start"
    time.sleep(0.5)
    proc.send_signal(signal.SIGINT)
    out, _ = proc.communicate(timeout=120)
    lines = out.splitlines()
    assert lines[0].startswith("interrupted"), out
    assert lines[1] == "again True"
