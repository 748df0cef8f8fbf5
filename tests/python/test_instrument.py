"""Instrument model from scripts: loading and writing files, geometry objects, axes, copies."""
import gc
import math
import subprocess
import sys
import textwrap
import weakref

import pytest

import _movrane_py as m
import movrane_py as mp


def vec(handle):
    return [float(x) for x in mp.geo_vec_to_str(handle).split()]


@pytest.fixture(scope="session")
def hall_file(source_dir):
    return str(source_dir / "examples" / "instrument.xml")


@pytest.fixture
def hall(hall_file):
    space = mp.InstrumentSpace()
    ok, msg = mp.InstrumentSpace.load(hall_file, space)
    assert ok, msg
    return space


def test_loads_the_hall_through_both_layers(hall_file, hall):
    space = m.new_InstrumentSpace()
    ok, msg = m.InstrumentSpace_load(hall_file, space)
    assert (ok, type(msg)) == (True, str) and msg
    sample = m.Instrument_GetSample(m.InstrumentSpace_GetInstrument(space))
    assert m.Axis_GetAxisAngleOut(sample) == pytest.approx(math.radians(-70))
    assert vec(m.Axis_GetZeroPos(sample)) == [3, 0, 0]  # MONO_SAMPLE_DIST
    assert m.InstrumentSpace_GetFloorLenX(space) == 18
    assert vec(m.InstrumentSpace_GetFloorColour(space)) == [0.55, 0.55, 0.5]
    assert (m.InstrumentSpace_CheckCollision2D(space), m.InstrumentSpace_CheckAngularLimits(space)) == (False, True)
    m.delete_InstrumentSpace(space)

    mono = hall.GetInstrument().GetMonochromator()
    assert mono.GetAxisAngleOut() == pytest.approx(math.radians(79))  # MONO_SCATTERING_ANGLE
    assert mono.GetAxisAngleOutUpperLimit() == pytest.approx(math.radians(140))
    assert mono.GetAxisAngleOutSpeed() == 0.25
    assert mono.GetId() == "monochromator"


def test_loader_messages(tmp_path):
    cases = [
        ("missing.xml", None, "Instrument file \"{}\" does not exist."),
        ("ident.xml", "<movrane><ident>other</ident></movrane>", "Instrument file \"{}\" has invalid identifier."),
        ("empty.xml", "<movrane><ident>brenlo_movrane</ident></movrane>", "No instrument definition found in \"{}\"."),
        ("partial.xml", "<movrane><ident>brenlo_movrane</ident><instrument_space><instrument><monochromator/>"
         "</instrument></instrument_space></movrane>", "Instrument configuration \"{}\" could not be loaded."),
    ]
    space = mp.InstrumentSpace()
    for name, text, message in cases:
        path = tmp_path / name
        if text is not None:
            path.write_text(text)
        assert mp.InstrumentSpace.load(str(path), space) == (False, message.format(path))
    assert mp.InstrumentSpace.load("", space) == (False, "Instrument file \"\" does not exist.")


def test_malformed_xml_raises_with_file_and_line(tmp_path):
    path = tmp_path / "broken.xml"
    path.write_text("<movrane>\n<ident>brenlo_movrane</ident>\n<instrument_space <floor/>\n</movrane>\n")
    with pytest.raises(RuntimeError) as info:
        mp.InstrumentSpace.load(str(path), mp.InstrumentSpace())
    assert str(info.value).startswith(f"{path}(3): ")


def test_load_overloads(hall):
    tree = hall.Save()
    target = mp.InstrumentSpace()
    # A tree from Save has no identifier, which only the file-name form checks.
    assert m.InstrumentSpace_load(tree, target) == (True, "")
    assert m.InstrumentSpace_load(tree, target, None) == (True, "")
    assert target.GetInstrument().GetSample().GetAxisAngleOut() == pytest.approx(math.radians(-70))
    with pytest.raises(TypeError) as info:
        m.InstrumentSpace_load(tree, 1)
    assert str(info.value) == (
        "Wrong number or type of arguments for overloaded function 'InstrumentSpace_load'.\n"
        "  Possible C/C++ prototypes are:\n"
        "    InstrumentSpace::load(boost::property_tree::ptree &,InstrumentSpace &,std::string const *)\n"
        "    InstrumentSpace::load(boost::property_tree::ptree &,InstrumentSpace &)\n"
        "    InstrumentSpace::load(std::string const &,InstrumentSpace &)\n"
    )


def test_written_file_loads_with_every_value(hall, tmp_path):
    path = str(tmp_path / "written.xml")
    assert mp.InstrumentSpace.save(path, hall) == (True, "")
    text = open(path).read()
    assert "<ident>brenlo_movrane</ident>" in text and "<timestamp>" in text
    assert '<wall id="wall 1">' in text  # attributes from the tree's attribute children

    again = mp.InstrumentSpace()
    ok, msg = mp.InstrumentSpace.load(path, again)
    assert ok and msg
    for name in ("GetMonochromator", "GetSample", "GetAnalyser"):
        a, b = getattr(hall.GetInstrument(), name)(), getattr(again.GetInstrument(), name)()
        for getter in ("GetAxisAngleIn", "GetAxisAngleInternal", "GetAxisAngleOut", "GetAxisAngleInLowerLimit",
                       "GetAxisAngleInternalUpperLimit", "GetAxisAngleOutLowerLimit", "GetAxisAngleOutUpperLimit",
                       "GetAxisAngleInternalSpeed", "GetAxisAngleOutSpeed"):
            assert getattr(b, getter)() == pytest.approx(getattr(a, getter)(), abs=1e-12), (name, getter)
        assert vec(b.GetZeroPos()) == vec(a.GetZeroPos())
    # The same scene: the same verdicts over a sweep of a4.
    verdicts = []
    for space in (hall, again):
        verdicts.append([])
        for a4 in range(-125, 126, 5):
            space.GetInstrument().GetSample().SetAxisAngleOut(math.radians(a4))
            verdicts[-1].append(space.CheckCollision2D())
    assert verdicts[0] == verdicts[1] and any(verdicts[0]) and not all(verdicts[0])
    assert mp.InstrumentSpace.save(str(tmp_path / "no" / "dir.xml"), hall)[0] is False


def test_geometry_objects():
    box = mp.BoxGeometry()
    assert (box.GetType(), mp.CylinderGeometry().GetType(), mp.SphereGeometry().GetType()) == (
        mp.GeometryType_BOX, mp.GeometryType_CYLINDER, mp.GeometryType_SPHERE)
    box.SetHeight(2)
    box.SetLength(4)
    assert vec(box.GetCentre()) == [0, 0, 1]
    box.Rotate(math.pi / 2)
    box.SetId("b")
    box.SetTexture("wood")
    assert (box.GetId(), box.GetTexture(), box.GetLength()) == ("b", "wood", 4)
    assert vec(box.GetColour()) == [1, 0, 0]

    # A derived handle stands for the base; other handles do not.
    cyl = mp.CylinderGeometry()
    cyl.SetRadius(0.5)
    assert m.Geometry_GetType(cyl) == mp.GeometryType_CYLINDER
    with pytest.raises(TypeError, match="in method 'Geometry_GetType', argument 1 of type 'Geometry const \\*'"):
        m.Geometry_GetType(mp.TasCalculator())

    # Property lists pass between objects.
    other = mp.BoxGeometry()
    other.SetProperties(box.GetProperties())
    assert vec(other.GetCentre()) == pytest.approx(vec(box.GetCentre()), abs=1e-12)
    assert other.GetTexture() == "wood"
    assert isinstance(mp.Geometry.load(box.Save()), mp.GeometryLoadResult)
    assert isinstance(box.GetTriangles(), mp.TriangleList)

    # Getters of references hand out views into the object; GetCentre a copy.
    colour, centre = box.GetColour(), box.GetCentre()
    box.SetColour(other.GetCentre())
    box.SetCentre(other.GetColour())
    assert vec(colour) == vec(other.GetCentre())
    assert vec(centre) == pytest.approx(vec(other.GetCentre()), abs=1e-12)
    assert vec(box.GetCentre()) == pytest.approx([1, 0, 0], abs=1e-12)


def test_geometry_load_without_keys_takes_the_file_defaults():
    # A saved tree holds the element one level down, so read directly it has none of the keys.
    box = mp.BoxGeometry()
    box.SetHeight(0.25)
    plain = mp.BoxGeometry()
    assert plain.Load(box.Save())
    assert (plain.GetHeight(), plain.GetDepth(), plain.GetTexture()) == (1, 0.1, "")


def test_axes_and_links():
    mono = mp.Axis("mono")
    sample = mp.Axis("sample", mono)
    mono.SetNextAxis(sample)
    copy = mp.Axis(sample)  # the copy form is preferred over the identifier
    assert copy.GetId() == "sample"
    mono.SetAxisAngleOut(math.pi / 2)
    assert mono.GetAxisAngleOut() == math.pi / 2
    trafo = sample.GetTrafo()
    assert isinstance(trafo, mp.t_mat) and isinstance(sample.GetTrafo(mp.AxisAngle_OUTGOING), mp.t_mat)
    assert sample.GetAxisAngleInUpperLimit() == pytest.approx(math.pi)
    sample.SetAxisAngleInUpperLimit(1.0)
    assert sample.GetAxisAngleInUpperLimit() == 1.0
    assert sample.IsObjectOnAxis("x", 5) is False
    assert isinstance(sample.GetComps(), mp.GeometryList)
    assert isinstance(sample.GetProperties(), mp.PropertyList)
    assert isinstance(sample.SetProperties("nothing", sample.GetProperties()), mp.PropertiesResult)
    sample.Clear()
    assert sample.GetAxisAngleInUpperLimit() == pytest.approx(math.pi)


def test_space_copies_and_editing(hall):
    hall.SetEpsilon(0.01)
    copy = mp.InstrumentSpace(hall)
    assert (hall.GetEpsilon(), copy.GetEpsilon()) == (0.01, 1e-6)
    copy.GetInstrument().GetSample().SetAxisAngleOut(0.5)
    assert hall.GetInstrument().GetSample().GetAxisAngleOut() == pytest.approx(math.radians(-70))

    # Walls are shared between the copies.
    assert copy.RenameObject("pillar", "column")
    assert isinstance(copy.RotateObject("column", 0.3), mp.PropertiesResult)
    assert hall.DeleteObject("column") and not copy.DeleteObject("sample table")
    hall.AddWall(hall.GetWalls(), "again")

    # A drag that never started moves nothing.
    sample = hall.GetInstrument().GetSample()
    a2 = hall.GetInstrument().GetMonochromator().GetAxisAngleOut()
    hall.DragObject(False, "sample table", 0, 0, 1, 1)
    assert hall.GetInstrument().GetMonochromator().GetAxisAngleOut() == a2
    hall.DragObject(True, "sample table", 0, 0, 0, 0)
    hall.GetInstrument().SetBlockUpdates(True)
    assert hall.GetInstrument().GetBlockUpdates()
    assert sample.GetAxisAngleOut() == pytest.approx(math.radians(-70))


def test_object_property_record():
    prop = mp.ObjectProperty()
    prop.key = "height"
    assert prop.key == "height"
    assert isinstance(prop.value, mp.PropertyValue)


def test_no_handle_leaks_or_warnings(hall_file):
    script = textwrap.dedent(
        f"""
        import movrane_py as mp, _movrane_py as m
        for _ in range(3):
            s = mp.InstrumentSpace(); mp.InstrumentSpace.load({hall_file!r}, s)
            c = mp.InstrumentSpace(s); c.Save(); c.GetWalls(); c.GetProperties("pillar")
            c.SetProperties("pillar", c.GetProperties("pillar")); c.RotateObject("pillar", 1.0)
            a = c.GetInstrument().GetSample(); a.GetComps(); a.GetTrafo(); a.Save(); a.GetProperties()
            for g in (mp.BoxGeometry(), mp.CylinderGeometry(), mp.SphereGeometry()):
                g.GetCentre(); g.GetTriangles(); g.GetTrafo(); mp.Geometry.load(g.Save())
            m.new_Axis(a); m.new_Instrument(); m.ObjectProperty_value_get(m.new_ObjectProperty())
            del s, c, a
        print("done")
        """
    )
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    assert result.stdout == "done\n"
    assert result.stderr == ""


def test_summary_example(source_dir):
    result = subprocess.run(
        [sys.executable, str(source_dir / "examples" / "instrument_summary.py")],
        capture_output=True, text=True, timeout=300, cwd=source_dir / "examples",
    )
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    lines = result.stdout.splitlines()
    assert lines[2].startswith("walls: 7 objects: guide shielding (box), back wall (box)")
    assert "               outgoing     79.00    10.00   140.00   0.25  1: monochromator arm" in lines
    assert "sample         incoming      0.00  -180.00   180.00   1.00  1: sample stage" in lines
    assert "               internal     30.00  -180.00   180.00   2.00  3: sample table, goniometer, sample can" in lines
    assert lines[-1] == "collision: no, within angular limits: yes"


def _hall_space(hall_file):
    space = mp.InstrumentSpace()
    assert mp.InstrumentSpace.load(hall_file, space)[0]
    return space


# (parent made from the hall file's path, handle into it)
VIEWS = [
    ("space", lambda p: mp.InstrumentSpace(), lambda s: s.GetWalls()),
    ("space", lambda p: mp.InstrumentSpace(), lambda s: s.GetFloorColour()),
    ("space", lambda p: mp.InstrumentSpace(), lambda s: s.GetInstrument()),
    ("instrument", lambda p: mp.Instrument(), lambda i: i.GetMonochromator()),
    ("instrument", lambda p: mp.Instrument(), lambda i: i.GetSample()),
    ("instrument", lambda p: mp.Instrument(), lambda i: i.GetAnalyser()),
    ("space, two levels", lambda p: _hall_space(p), lambda s: s.GetInstrument().GetSample()),
    ("space, three levels", lambda p: _hall_space(p), lambda s: s.GetInstrument().GetSample().GetComps(1)),
    ("axis", lambda p: mp.Axis("x"), lambda a: a.GetZeroPos()),
    ("axis", lambda p: mp.Axis("x"), lambda a: a.GetTrafo()),
    ("axis", lambda p: mp.Axis("x"), lambda a: a.GetComps()),
    ("box", lambda p: mp.BoxGeometry(), lambda g: g.GetTrafo()),
    ("box", lambda p: mp.BoxGeometry(), lambda g: g.GetColour()),
    ("cylinder", lambda p: mp.CylinderGeometry(), lambda g: g.GetPos()),
    ("sphere", lambda p: mp.SphereGeometry(), lambda g: g.GetPos()),
    ("property", lambda p: mp.ObjectProperty(), lambda r: r.value),
    ("calculator", lambda p: mp.TasCalculator(), lambda c: c.GetB()),
    ("calculator", lambda p: mp.TasCalculator(), lambda c: c.GetUB()),
    ("calculator", lambda p: mp.TasCalculator(), lambda c: c.GetSampleScatteringPlane(0)),
]


@pytest.mark.parametrize("what, make, view", VIEWS, ids=[f"{v[0]}-{i}" for i, v in enumerate(VIEWS)])
def test_a_handle_into_a_parent_keeps_it_alive(hall_file, what, make, view):
    parent = make(hall_file)
    ref = weakref.ref(parent)
    handle = view(parent)
    del parent
    gc.collect()
    assert ref() is not None
    del handle
    gc.collect()
    assert ref() is None  # and no longer than that


# (what the axis is handed, how)
LINKS = [
    ("previous axis", lambda a, o: a.SetPreviousAxis(o), lambda: mp.Axis("p")),
    ("next axis", lambda a, o: a.SetNextAxis(o), lambda: mp.Axis("n")),
    ("instrument", lambda a, o: a.SetParentInstrument(o), lambda: mp.Instrument()),
]


@pytest.mark.parametrize("role, link, make", LINKS, ids=[link[0] for link in LINKS])
def test_an_axis_keeps_what_it_points_to(role, link, make):
    axis, other = mp.Axis("a"), make()
    ref = weakref.ref(other)
    link(axis, other)
    del other
    gc.collect()
    assert ref() is not None
    link(axis, None)
    gc.collect()
    assert ref() is None

    # The same through the constructor, and for an axis inside an instrument, whose handle
    # lasts only as long as the statement.
    other = make()
    ref = weakref.ref(other)
    place = 1 + [link[0] for link in LINKS].index(role)  # in (id, previous, next, instrument)
    axis = mp.Axis("a", *[None] * (place - 1), other)
    del other
    gc.collect()
    assert ref() is not None
    del axis
    gc.collect()
    assert ref() is None

    space, other = mp.InstrumentSpace(), make()
    ref = weakref.ref(other)
    link(space.GetInstrument().GetSample(), other)
    del other
    gc.collect()
    assert ref() is not None
    del space
    gc.collect()
    assert ref() is None


# The scripts that crashed or printed garbage, each in its own interpreter.
@pytest.mark.parametrize(
    "script, output",
    [
        ("s = mp.InstrumentSpace(); mp.InstrumentSpace.load(HALL, s); w = s.GetWalls(); del s; churn(); "
         "o = mp.InstrumentSpace(); o.AddWall(w, 'x'); print(o.DeleteObject('pillar'), o.DeleteObject('x'))",
         "True False"),
        ("s = mp.InstrumentSpace().GetInstrument().GetSample(); churn(); s.SetAxisAngleOut(0.5); "
         "print(s.GetAxisAngleOut())", "0.5"),
        ("z = mp.Axis('x').GetZeroPos(); churn(); print(repr(mp.geo_vec_to_str(z)))", "'0 0 '"),
        ("mono = mp.Axis('m'); a = mp.Axis('a', mono); b = mp.Axis('b'); b.SetPreviousAxis(mono); del mono; "
         "churn(); a.UpdateTrafos(); b.UpdateTrafos(); print('updated')", "updated"),
        ("i = mp.Instrument(); a = mp.Axis('a'); a.SetParentInstrument(i); del i; churn(); a.SetAxisAngleIn(1.0); "
         "print(a.GetAxisAngleIn())", "1.0"),
        ("p = mp.ObjectProperty(); p.value = None", "ValueError: invalid null reference in method "
         "'ObjectProperty_value_set', argument 2 of type 'std::variant< t_real,t_vec,t_int,std::string > *'"),
        ("m.ObjectProperty_value_set(m.new_ObjectProperty(), None)", "ValueError: invalid null reference in method "
         "'ObjectProperty_value_set', argument 2 of type 'std::variant< t_real,t_vec,t_int,std::string > *'"),
        ("p = mp.ObjectProperty(); p.key = None", "ValueError: invalid null reference in method "
         "'ObjectProperty_key_set', argument 2 of type 'std::string const &'"),
        ("p = mp.ObjectProperty(); v = p.value; del p; churn(); q = mp.ObjectProperty(); q.value = v; print('set')",
         "set"),
    ],
)
def test_scripts_that_crashed(run_script, hall_file, script, output):
    result = run_script(
        f"""
        import gc, math
        import _movrane_py as m, movrane_py as mp
        HALL = {hall_file!r}
        def churn():
            gc.collect()
            [mp.InstrumentSpace() for _ in range(50)]
        try:
            {script}
        except Exception as ex:
            print(type(ex).__name__ + ": " + str(ex))
        """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == output


# What a script sets comes back from the file it saves.
@pytest.mark.parametrize("value", [math.inf, -math.inf, math.nan, 0.0, -0.0, 1e300],
                         ids=["inf", "-inf", "nan", "0", "-0", "1e300"])
@pytest.mark.parametrize(
    "setter, getter",
    [("SetAxisAngleOutUpperLimit", "GetAxisAngleOutUpperLimit"), ("SetAxisAngleInLowerLimit", "GetAxisAngleInLowerLimit"),
     ("SetAxisAngleInternalSpeed", "GetAxisAngleInternalSpeed"), ("SetAxisAngleOut", "GetAxisAngleOut")],
)
def test_saved_values_load_as_they_were(tmp_path, setter, getter, value):
    space = mp.InstrumentSpace()
    getattr(space.GetInstrument().GetAnalyser(), setter)(value)
    path = str(tmp_path / "values.xml")
    assert mp.InstrumentSpace.save(path, space) == (True, "")
    again = mp.InstrumentSpace()
    assert mp.InstrumentSpace.load(path, again)[0]
    loaded = getattr(again.GetInstrument().GetAnalyser(), getter)()
    if math.isnan(value):
        assert math.isnan(loaded)
    else:
        assert loaded == pytest.approx(value, rel=1e-15) and math.copysign(1, loaded) == math.copysign(1, value)


@pytest.mark.parametrize("name", ["tab\there", "line\nfeed", "carriage\rreturn", "both\r\nends", "nul\0char"])
def test_identifiers_round_trip_or_are_refused(hall, tmp_path, name):
    assert hall.RenameObject("pillar", name)
    path = tmp_path / "named.xml"
    path.write_text("before")
    saved, msg = mp.InstrumentSpace.save(str(path), hall)
    if "\0" in name:
        assert (saved, msg) == (False, f'Could not write instrument file "{path}": the text "nul\\0char" holds a NUL '
                                       "character.")
        assert path.read_text() == "before"
        return
    assert (saved, msg) == (True, "")
    again = mp.InstrumentSpace()
    assert mp.InstrumentSpace.load(str(path), again)[0]
    assert again.DeleteObject(name)


# A script's thread may have a small stack: the loader must not need it.
@pytest.mark.parametrize("stack_kb", [64, 128])
@pytest.mark.parametrize("what", ["hall", "deep expression"])
def test_loads_on_a_thread_with_a_small_stack(run_script, hall_file, tmp_path, stack_kb, what):
    if what == "hall":
        path, expected = hall_file, "[3.0, 0.0, 0.0]"  # the sample's zero position
    else:
        deep = "(" * 256 + "2.5" + ")" * 256  # the deepest nesting that expressions may have
        path, expected = str(tmp_path / "deep.xml"), "[2.5, 0.0, 0.0]"
        (tmp_path / "deep.xml").write_text(
            "<movrane><ident>brenlo_movrane</ident><instrument_space><instrument><monochromator/>"
            f"<sample><pos>{deep} 0</pos></sample><analyser/></instrument></instrument_space></movrane>")
    result = run_script(
        f"""
        import threading
        import movrane_py as mp
        threading.stack_size({stack_kb} * 1024)
        out = []
        def load():
            space = mp.InstrumentSpace()
            ok, msg = mp.InstrumentSpace.load({path!r}, space)
            pos = [float(x) for x in mp.geo_vec_to_str(space.GetInstrument().GetSample().GetZeroPos()).split()]
            out.append((ok, pos))
        thread = threading.Thread(target=load)
        thread.start()
        thread.join()
        print(out[0][0], out[0][1])
        """
    )
    assert (result.returncode, result.stdout.strip()) == (0, f"True {expected}"), result.stderr


# A value that evaluates to no finite number refuses the file; the same place with a number loads.
@pytest.mark.parametrize("value", ["0/0", "1/0", "-1/0", "0.5"])
@pytest.mark.parametrize(
    "element, xml, getter",
    [("instrument.sample.angle_out_speed", "<sample><angle_out_speed>{}</angle_out_speed></sample>",
      lambda s: s.GetInstrument().GetSample().GetAxisAngleOutSpeed()),
     ("instrument.sample.angle_in_lower_limit", "<sample><angle_in_lower_limit>{}</angle_in_lower_limit></sample>",
      lambda s: math.degrees(s.GetInstrument().GetSample().GetAxisAngleInLowerLimit())),
     ("instrument.sample.pos", "<sample><pos>1 {}</pos></sample>",
      lambda s: vec(s.GetInstrument().GetSample().GetZeroPos())[1])],
)
def test_non_finite_values_are_refused(tmp_path, element, xml, getter, value):
    path = tmp_path / "values.xml"
    path.write_text("<movrane><ident>brenlo_movrane</ident><instrument_space><instrument><monochromator/>"
                    f"{xml.format(value)}<analyser/></instrument></instrument_space></movrane>")
    space = mp.InstrumentSpace()
    ok, msg = mp.InstrumentSpace.load(str(path), space)
    if value == "0.5":
        assert (ok, getter(space)) == (True, pytest.approx(0.5))
    else:
        assert (ok, msg) == (False, f'Instrument configuration "{path}" could not be loaded: the value "{value}" of '
                                    f"movrane.instrument_space.{element} is not a finite number.")


def test_file_names_with_nul_are_refused(tmp_path):
    name = str(tmp_path / "a") + "\0b"
    assert mp.InstrumentSpace.save(name, mp.InstrumentSpace()) == (
        False, f'Could not write instrument file "{tmp_path / "a"}\\0b": the name holds a NUL character.')
    assert not (tmp_path / "a").exists()
    assert list(tmp_path.iterdir()) == []


# -- closest approach ---------------------------------------------------------------------

def _file_ids(path):
    import xml.etree.ElementTree as ET
    return {el.get("id") for el in ET.parse(path).iter() if el.get("id")}


# Across the ranges of a2 and a4, with the arms swinging into the walls and each other: the
# pair is named by ids of the file, and the distance is 0 exactly where the check reports a
# collision. At the file's own position the sample stage (radius 0.45) and the analyser
# shielding (0.5), whose axes stand 1.5 apart, come closest; no position brings them nearer.
def test_closest_approach_names_objects_of_the_file(hall, hall_file):
    ids = _file_ids(hall_file)
    assert hall.GetClosestApproach() == (pytest.approx(0.55), "sample stage", "analyser shielding")
    assert not hall.CheckCollision2D()

    instr = hall.GetInstrument()
    mono, sample = instr.GetMonochromator(), instr.GetSample()
    seen = {"free": 0, "colliding": 0}
    for a2 in range(20, 141, 20):
        for a4 in range(-125, 126, 10):
            for axis, angle in ((mono, a2), (sample, a4)):
                axis.SetAxisAngleOut(math.radians(angle))
                axis.SetAxisAngleInternal(math.radians(angle) / 2)
            distance, one, other = hall.GetClosestApproach()
            assert {one, other} <= ids and one != other, (a2, a4)
            assert (distance == 0) == hall.CheckCollision2D(), (a2, a4, distance, one, other)
            assert distance <= 0.55 + 1e-12, (a2, a4)
            seen["colliding" if distance == 0 else "free"] += 1
    assert min(seen.values()) >= 20, seen

    sample.SetAxisAngleOut(math.nan)
    assert hall.GetClosestApproach() == (0.0, None, None)
    assert mp.InstrumentSpace().GetClosestApproach() == (math.inf, None, None)


# The pillar dragged next to the sample stage, which stands MONO_SAMPLE_DIST = 3 along the
# monochromator's MONO_SCATTERING_ANGLE = 79 deg: the distance follows the gap between the two
# circles (radii 0.35 and 0.45), touching is 0 apart, and one step into the stage collides.
@pytest.mark.parametrize("gap, distance, collides", [
    (0.3, 0.3, False),
    (0.01, 0.01, False),
    (1e-6, 1e-6, False),
    (0.0, 0.0, None),  # touching: a verdict for the rounding to decide
    (-1e-6, 0.0, True),
    (-0.5, 0.0, True),
])
def test_closest_approach_follows_a_dragged_wall(hall, gap, distance, collides):
    sx, sy = 3 * math.cos(math.radians(79)), 3 * math.sin(math.radians(79))
    hall.DragObject(True, "pillar", 5.5, 1.5, sx, sy + 0.45 + 0.35 + gap)
    got, one, other = hall.GetClosestApproach()
    assert got == pytest.approx(distance, abs=1e-9)
    assert {one, other} == {"pillar", "sample stage"}
    if collides is not None:
        assert hall.CheckCollision2D() == collides
