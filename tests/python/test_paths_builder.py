"""The path builder from a script: settings, the mesh workflow, the image, the queries."""
import math
import signal
import subprocess
import sys
import textwrap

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
    # degrees; one pixel past the edge where the free space reaches it, on the frame the
    # contours are traced in
    assert all(-1 <= v <= 181 for s in segments for v in s)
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


def builder_script(source_dir, hall, body):
    """A script for a child interpreter: body, after a builder b on the example hall (a file of
    examples/) has been made, with math, signal, sys, threading, m and movrane_py imported."""
    return textwrap.dedent(f"""
        import math, signal, sys, threading
        import _movrane_py as m, movrane_py
        space = movrane_py.InstrumentSpace()
        assert m.InstrumentSpace_load({str(source_dir / "examples" / hall)!r}, space)[0]
        b = movrane_py.PathsBuilder()
        b.SetInstrumentSpace(space)
    """) + textwrap.dedent(body)


def test_keyboard_interrupt_cancels_and_leaves_the_builder_usable(source_dir):
    # The interrupt is sent once the step has reported its start, when the call certainly runs.
    # Should the image be done before the signal lands, the signal is only noted and the child
    # starts another image, until one is cancelled: no timing decides the outcome.
    script = builder_script(source_dir, "crowded_hall.xml", """
        b.SetMaxNumThreads(1)
        b.AddConsoleProgressHandler()
        signal.signal(signal.SIGINT, lambda *args: None)
        while True:
            print("go", flush=True)
            try:
                b.CalculateConfigSpace(math.radians(0.01), math.radians(0.01))
            except KeyboardInterrupt:
                break
        print("interrupted", flush=True)
        sys.stdin.readline()
        print("again", b.CalculateConfigSpace(math.radians(5), math.radians(5)), flush=True)
    """)
    proc = subprocess.Popen([sys.executable, "-c", script], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    armed = False
    for line in proc.stdout:
        if line.startswith("go"):
            armed = True
        elif armed and "Calculating configuration space" in line:
            proc.send_signal(signal.SIGINT)
            armed = False
        elif line.startswith("interrupted"):
            break
    # every signal sent has landed by now: the child answers only after reading this
    proc.stdin.write("\n")
    proc.stdin.flush()
    out, _ = proc.communicate(timeout=600)
    assert out.splitlines()[-1] == "again True", out


def test_handles_of_borrowed_objects_keep_them_alive(source_dir, run_script):
    # the handle is the object given to the builder: it lives on after the builder has another
    # one or is gone (read from freed memory, the wall count would be garbage or a crash)
    proc = run_script(f"""
        import gc
        import _movrane_py as m, movrane_py
        b = movrane_py.PathsBuilder()
        space = movrane_py.InstrumentSpace()
        assert m.InstrumentSpace_load({str(source_dir / "examples" / "instrument.xml")!r}, space)[0]
        floor = space.GetFloorLenX()
        calc = movrane_py.TasCalculator()
        calc.SetSampleLatticeConstants(4, 5, 6)
        calc.UpdateB()
        a4 = calc.GetAngles(1, 0, 0, 1.4, 1.4).sampleScatteringAngle
        b.SetInstrumentSpace(space)
        b.SetTasCalculator(calc)
        given = id(space), id(calc)
        del space, calc
        got_space, got_calc = b.GetInstrumentSpace(), b.GetTasCalculator()
        assert (id(got_space), id(got_calc)) == given
        b.SetInstrumentSpace(movrane_py.InstrumentSpace())
        b.SetTasCalculator(None)
        gc.collect()
        assert got_space.GetFloorLenX() == floor
        assert b.GetInstrumentSpace() is not got_space and b.GetTasCalculator() is None
        del b
        gc.collect()
        print(got_space.GetFloorLenX() == floor, got_calc.GetAngles(1, 0, 0, 1.4, 1.4).sampleScatteringAngle == a4)
    """)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.split() == ["True", "True"]


@pytest.mark.parametrize("code, error", [
    # a second delete finds the handle empty
    ("c = m.new_TasCalculator(); m.delete_TasCalculator(c); m.delete_TasCalculator(c)", "invalid null reference"),
    ("c = movrane_py.TasCalculator(); m.delete_TasCalculator(c); c.GetKfix()", "invalid null reference"),
    # an object inside another is not the handle's to delete
    ("m.delete_Instrument(space.GetInstrument())", "does not own its object"),
    ("m.delete_Axis(space.GetInstrument().GetSample())", "does not own its object"),
    ("m.delete_ConfigSpaceImage(movrane_py.PathsBuilder().GetImage())", "does not own its object"),
])
def test_delete_refuses_what_the_handle_does_not_own(run_script, code, error):
    proc = run_script(f"""
        import gc
        import _movrane_py as m, movrane_py
        space = movrane_py.InstrumentSpace()
        try:
            {code}
        except ValueError as err:
            print(err)
        gc.collect()
        print(len(space.GetInstrument().GetSample().GetId()) >= 0)
    """)
    assert proc.returncode == 0, proc.stderr
    assert error in proc.stdout and proc.stdout.split()[-1] == "True", proc.stdout


def test_a_tiny_subdivision_length_is_refused(builder):
    assert builder.CalculateConfigSpace(math.radians(2), math.radians(2))
    path = builder.FindPath(math.radians(60), math.radians(60), math.radians(62), math.radians(61))
    assert path.ok and path.is_direct
    builder.SetSubdivisionLength(1e-9)
    with pytest.raises(MemoryError, match="subdivision length"):
        builder.GetPathVerticesAsPairs(path, True, True)
    builder.SetSubdivisionLength(0.01)
    assert len(builder.GetPathVerticesAsPairs(path, True, True)) > 200


def test_refused_worker_threads_fail_the_image_and_keep_the_former_one(source_dir):
    # a stack size beyond what the system can map: every worker thread is refused
    script = builder_script(source_dir, "instrument.xml", """
        b.SetTasCalculator(movrane_py.TasCalculator())
        print(b.CalculateConfigSpace(math.radians(1), math.radians(1)), m.Image_GetSize(b.GetImage()))
    """)

    def huge_stacks():
        import resource
        resource.setrlimit(resource.RLIMIT_STACK, (1 << 44, resource.RLIM_INFINITY))

    proc = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120,
                          preexec_fn=huge_stacks)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.split() == ["False", "(0,", "0)"], proc.stdout


def test_queries_on_threads_while_the_mesh_is_rebuilt(source_dir, run_script):
    # the queries run without the interpreter lock; a rebuild on the main thread must wait for
    # them, and they for it, instead of freeing what they read
    proc = run_script(builder_script(source_dir, "instrument.xml", """
        b.SetMinDistToWalls(math.radians(2))
        def build():
            assert b.CalculateConfigSpace(math.radians(1), math.radians(1))
            assert b.CalculateWallsIndexTree() and b.CalculateWallContours() and b.CalculateLineSegments()
            assert b.CalculateVoronoi()
        build()
        ends = (math.radians(80), math.radians(40), math.radians(100), math.radians(120))
        done = threading.Event()
        found = []
        def query():
            while not done.is_set():
                path = b.FindPath(*ends)
                found.append(len(b.GetPathVerticesAsPairs(path, True, True)))
        threads = [threading.Thread(target=query) for _ in range(3)]
        for t in threads:
            t.start()
        for _ in range(5):
            b.Clear()
            build()
        done.set()
        for t in threads:
            t.join()
        final = b.GetPathVerticesAsPairs(b.FindPath(*ends), True, True)
        print(len(found) > 0, len(final) > 0)
    """))
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.split() == ["True", "True"]
