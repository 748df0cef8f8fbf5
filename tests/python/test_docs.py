"""What a person at the console sees: help() texts of every public callable, and the printed
form of the records."""
import inspect
import math
import re
import xml.etree.ElementTree as ET

import pytest

import _movrane_py as m
import movrane_py as mp

SIGNATURE = re.compile(r"^\s*(\w+)\((.*)\)(?:\s*->\s*.+)?\s*$")


def _public_callables():
    """(name, callable) of every class of the layer, every function and method of those
    classes (dunder methods included) and every module-level function."""
    for name, obj in sorted(vars(mp).items()):
        if name.startswith("_"):
            continue
        if inspect.isclass(obj) and obj.__module__ == mp.__name__:
            yield name, obj
            for attr, member in vars(obj).items():
                if isinstance(member, staticmethod):
                    member = member.__func__
                if not inspect.isfunction(member) or member is mp._swig_repr:
                    continue  # data, generator machinery, and the handle text kept on purpose
                private = attr.startswith("_") and not (attr.startswith("__") and attr.endswith("__"))
                if not private and not _refuses_construction(obj, attr):
                    yield f"{name}.{attr}", member
        elif inspect.isfunction(obj) or inspect.isbuiltin(obj):
            yield name, obj


def _refuses_construction(cls, attr):
    """The __init__ of a handle type that scripts cannot create: there is nothing to call."""
    if attr != "__init__":
        return False
    try:
        cls()
    except AttributeError as ex:
        return "No constructor defined" in str(ex)
    except Exception:
        return False
    return False


CALLABLES = list(_public_callables())


def _signatures(doc, name):
    """The parameter lists of the signature lines that name the callable, without self."""
    forms = []
    for line in doc.splitlines():
        match = SIGNATURE.match(line)
        if match and match.group(1) == name:
            params = [p.strip() for p in match.group(2).split(",") if p.strip()]
            forms.append([p.split("=")[0] for p in params if p != "self"])
    return forms


def _text(doc, name):
    """The lines of the docstring that are not signature lines of the callable."""
    return " ".join(line.strip() for line in doc.splitlines()
                    if line.strip() and not (SIGNATURE.match(line) and SIGNATURE.match(line).group(1) == name))


def _parameters(func):
    """Named parameters of a plain Python function, without self; None for *args forms."""
    try:
        params = inspect.signature(func).parameters.values()
    except (TypeError, ValueError):
        return None
    if any(p.kind in (p.VAR_POSITIONAL, p.VAR_KEYWORD) for p in params):
        return None
    return [p.name for p in params if p.name != "self"]


def test_the_walk_finds_the_layer():
    # Guards the walk itself: a walk that found nothing would pass every check below.
    names = {name for name, _ in CALLABLES}
    for expected in ("TasCalculator.GetAngles", "InstrumentSpace.load", "PathsBuilder.CalculateConfigSpace",
                     "VectorPairRealReal.__getitem__", "SwigPyIterator.__next__", "PairRealReal.__iter__",
                     "geo_vec_to_str", "image_array", "ObjectProperty.__repr__", "t_vec"):
        assert expected in names


@pytest.mark.parametrize("name, obj", CALLABLES, ids=[name for name, _ in CALLABLES])
def test_every_public_callable_says_what_it_does_and_names_its_arguments(name, obj):
    doc = inspect.getdoc(obj)
    assert doc, "no docstring"
    if inspect.isclass(obj):
        assert not doc.startswith("Proxy of C++"), "the generator's placeholder, not a text"
        return
    short = obj.__name__
    forms = _signatures(doc, short)
    params = _parameters(obj)
    text = _text(doc, short)
    assert text, "a signature without a line on what it does"
    if forms:
        if params is not None:
            assert params in forms, f"signature lines {forms} do not name the parameters {params}"
    else:
        # Written by hand in the class layer: the text itself names every argument.
        assert params is not None
        for param in params:
            assert re.search(rf"\b{param}\b", text), f"argument {param} not named"


# Parameters that carry a unit, and the words one of which the text must use.
UNIT_WORDS = {
    "angle": ("radians",), "angles": ("radians",), "angles1": ("radians",), "angles2": ("radians",),
    "delta": ("radians",), "rad": ("radians",), "dist": ("radians",), "offset": ("radians",),
    "a4": ("radians", "degrees"), "a2": ("radians", "degrees"),
    "da2": ("radians",), "da4": ("radians",), "starta2": ("radians",), "enda2": ("radians",),
    "starta4": ("radians",), "enda4": ("radians",),
    "monoXtalAngle": ("radians",), "anaXtalAngle": ("radians",), "sampleXtalAngle": ("radians",),
    "sampleScatteringAngle": ("radians",),
    "x": ("pixel", "floor units"), "y": ("pixel", "floor units"), "x_start": ("floor units",),
    "y_start": ("floor units",), "pix": ("pixel",), "pix1": ("pixel",), "pix2": ("pixel",),
}
# The crystal's lengths and wave numbers, in the calculator.
TAS_UNIT_WORDS = {"ki": ("1/A",), "kf": ("1/A",), "kfix": ("1/A",), "E": ("meV",), "d": ("A",),
                  "a": ("A",), "b": ("A",), "c": ("A",), "alpha": ("radians",), "beta": ("radians",),
                  "gamma": ("radians",)}
# In the containers, x is an element.
CONTAINERS = ("PairRealReal", "PairBoolString", "ArrayReal4", "VectorPairRealReal", "VectorArrayReal4",
              "SwigPyIterator")


@pytest.mark.parametrize("name, obj", [(n, o) for n, o in CALLABLES if not inspect.isclass(o)],
                         ids=[n for n, o in CALLABLES if not inspect.isclass(o)])
def test_arguments_with_a_unit_say_which(name, obj):
    doc = inspect.getdoc(obj)
    short = obj.__name__
    text = _text(doc, short)
    params = {p for form in _signatures(doc, short) for p in form}
    if "deg" in params:
        assert "radians" in text and "degrees" in text, "a deg flag chooses between radians and degrees"
    if name.split(".")[0] in CONTAINERS:
        return
    units = dict(UNIT_WORDS, **TAS_UNIT_WORDS) if name.startswith("TasCalculator.") else UNIT_WORDS
    for param in params & units.keys():
        assert any(re.search(rf"(?<![\w/]){re.escape(word)}\b", text) for word in units[param]), \
            f"argument {param} without its unit"
    if re.search(r"Angle(In|Out|Internal)?(Lower|Upper)?Limit$|AxisAngle(In|Out|Internal)$", short):
        assert "radians" in text


# (callable, signature lines it shows, in declaration order)
SIGNATURE_CASES = [
    (mp.TasCalculator.GetAngles, ["GetAngles(self, h, k, l, ki, kf) -> TasAngles", "GetAngles(self, h, k, l, E) -> TasAngles"]),
    (mp.TasCalculator.SetKfix, ["SetKfix(self, kf_fixed=True)", "SetKfix(self, kfix, kf_fixed)", "SetKfix(self, kfix)"]),
    (mp.TasCalculator.SetSampleLatticeAngles, ["SetSampleLatticeAngles(self, alpha, beta, gamma, deg=False)"]),
    (mp.PathsBuilder.CalculateConfigSpace,
     ["CalculateConfigSpace(self, da2, da4, starta2=0., enda2=3.141592653589793, starta4=0., enda4=3.141592653589793) -> bool"]),
    (mp.PathsBuilder.PixelToAngle, ["PixelToAngle(self, x, y, deg=True, inc_sense=False) -> t_vec2",
                                    "PixelToAngle(self, pix, deg=True, inc_sense=False) -> t_vec2"]),
    (mp.Axis.__init__, ['__init__(self, id="", prev=None, next=None, instr=None) -> Axis', "__init__(self, other) -> Axis"]),
    (mp.InstrumentSpace.load, ["load(prop, instrspace, filename=None) -> PairBoolString",
                               "load(filename, instrspace) -> PairBoolString"]),
    (mp.geo_vec_to_str, ["geo_vec_to_str(vec) -> std::string"]),
]


@pytest.mark.parametrize("func, lines", SIGNATURE_CASES, ids=[f.__qualname__ for f, _ in SIGNATURE_CASES])
def test_signatures_show_every_overload_with_its_defaults(func, lines):
    shown = [line.strip() for line in inspect.getdoc(func).splitlines() if SIGNATURE.match(line)]
    assert shown == lines


def test_flat_functions_carry_the_same_signatures():
    doc = m.TasCalculator_GetAngles.__doc__
    assert "TasCalculator_GetAngles(self, h, k, l, ki, kf) -> TasAngles" in doc
    assert "TasCalculator_GetAngles(self, h, k, l, E) -> TasAngles" in doc
    assert "meV" in doc


def test_module_docstring_points_to_the_tutorial(source_dir):
    doc = mp.__doc__
    assert doc.strip().startswith("Movrane:")
    assert "radians" in doc and "pixels" in doc
    section = re.search(r'README of the source tree \(section "([^"]+)"\)', doc).group(1)
    headings = [line[3:].strip() for line in (source_dir / "README.md").read_text().splitlines()
                if line.startswith("## ")]
    assert section in headings


# -- printed forms -------------------------------------------------------------------------

def _angles(**fields):
    angles = mp.TasAngles()
    for key, value in fields.items():
        setattr(angles, key, value)
    return angles


TAS_ANGLES_CASES = [
    ({}, "TasAngles(mono_ok=False, ana_ok=False, sample_ok=False, monoXtalAngle=0 rad (0 deg), "
         "anaXtalAngle=0 rad (0 deg), sampleXtalAngle=0 rad (0 deg), sampleScatteringAngle=0 rad (0 deg), "
         "distance=0 (1/A))"),
    # Every field distinct, so that a swapped field or flag shows.
    (dict(mono_ok=True, ana_ok=False, sample_ok=True, monoXtalAngle=math.pi / 6, anaXtalAngle=-math.pi / 4,
          sampleXtalAngle=math.pi, sampleScatteringAngle=1.0, distance=0.25),
     "TasAngles(mono_ok=True, ana_ok=False, sample_ok=True, monoXtalAngle=0.52359878 rad (30 deg), "
     "anaXtalAngle=-0.78539816 rad (-45 deg), sampleXtalAngle=3.1415927 rad (180 deg), "
     "sampleScatteringAngle=1 rad (57.29578 deg), distance=0.25 (1/A))"),
    (dict(mono_ok=False, ana_ok=True, sample_ok=False, monoXtalAngle=float("nan"), sampleScatteringAngle=-1e-9,
          distance=-0.5),
     "TasAngles(mono_ok=False, ana_ok=True, sample_ok=False, monoXtalAngle=nan rad (nan deg), "
     "anaXtalAngle=0 rad (0 deg), sampleXtalAngle=0 rad (0 deg), sampleScatteringAngle=-1e-09 rad (-5.729578e-08 deg), "
     "distance=-0.5 (1/A))"),
]


@pytest.mark.parametrize("fields, text", TAS_ANGLES_CASES)
def test_tas_angles_print_flags_radians_degrees_and_distance(fields, text):
    angles = _angles(**fields)
    assert repr(angles) == text
    assert str(angles) == text


def test_printed_angles_of_a_calculation_match_its_fields(calc):
    angles = calc.GetAngles(1, 0, 0, 1.4, 1.4)
    text = repr(angles)
    for field in ("monoXtalAngle", "anaXtalAngle", "sampleXtalAngle", "sampleScatteringAngle"):
        rad, deg = map(float, re.search(rf"{field}=(\S+) rad \((\S+) deg\)", text).groups())
        assert rad == pytest.approx(getattr(angles, field), rel=1e-7)
        assert deg == pytest.approx(math.degrees(getattr(angles, field)), rel=1e-7)
    # The default calculator's sample sense is -1: a4 is negative.
    assert re.search(r"sampleScatteringAngle=-0\.9308\d* rad \(-53\.33\d* deg\)", text)
    assert "mono_ok=True, ana_ok=True, sample_ok=True" in text


@pytest.mark.parametrize("key", ["", "height", "it's", 'say "x"', "both ' and \"", "tab\tnl\ncr\r", "back\\slash",
                                 "\x01\x7f", "Ünïcode 日本 😀", "\x85\xa0\xad¡"])
def test_object_property_prints_key_and_value_as_python_does(key):
    prop = mp.ObjectProperty()
    prop.key = key
    assert repr(prop) == f"ObjectProperty(key={key!r}, value=0.0)"
    assert str(prop) == repr(prop)


def _example_reduced(source_dir, tmp_path, walls, on_axes):
    """The example instrument with only its first `walls` wall objects and first `on_axes` axis
    objects, loaded; also the counts read from the file itself."""
    tree = ET.parse(source_dir / "examples" / "instrument.xml")
    space = tree.getroot().find("instrument_space")
    kept = {"walls": walls, "axes": on_axes}
    groups = {"walls": [w.find("geometry") for w in space.find("walls")],
              "axes": [side for axis in space.find("instrument") for side in axis
                       if side.tag in ("geometry_in", "geometry_internal", "geometry_out")]}
    found = {}
    for kind, parents in groups.items():
        seen = 0
        for parent in parents:
            for geo in list(parent):
                seen += 1
                if kept[kind] is not None and seen > kept[kind]:
                    parent.remove(geo)
        found[kind] = seen if kept[kind] is None else min(seen, kept[kind])
    path = tmp_path / "reduced.xml"
    tree.write(path)
    loaded = mp.InstrumentSpace()
    ok, msg = mp.InstrumentSpace.load(str(path), loaded)
    assert ok, msg
    return loaded, found["walls"], found["axes"]


@pytest.mark.parametrize("walls, on_axes, text", [
    (0, 0, "<InstrumentSpace: 0 objects on the axes, 0 walls, not colliding now>"),
    (1, 1, "<InstrumentSpace: 1 object on the axes, 1 wall, not colliding now>"),
    (2, 2, "<InstrumentSpace: 2 objects on the axes, 2 walls, not colliding now>"),
    (None, None, "<InstrumentSpace: {axes} objects on the axes, {walls} walls, not colliding now>"),
])
def test_instrument_space_prints_a_summary(source_dir, tmp_path, walls, on_axes, text):
    space, n_walls, n_axes = _example_reduced(source_dir, tmp_path, walls, on_axes)
    assert repr(space) == text.format(walls=n_walls, axes=n_axes)
    assert str(space) == repr(space)


def test_instrument_space_summary_tells_a_collision(source_dir, tmp_path):
    space, n_walls, n_axes = _example_reduced(source_dir, tmp_path, None, None)
    assert repr(mp.InstrumentSpace()) == "<InstrumentSpace: 0 objects on the axes, 0 walls, not colliding now>"
    # Swung round to the wall behind it, the sample arm hits.
    space.GetInstrument().GetSample().SetAxisAngleOut(-math.pi)
    assert space.CheckCollision2D()
    assert repr(space) == f"<InstrumentSpace: {n_axes} objects on the axes, {n_walls} walls, colliding now>"


CONTAINER_CASES = [
    (lambda: mp.PairRealReal(), "(0.0, 0.0)"),
    (lambda: mp.PairRealReal(1, -2.5), "(1.0, -2.5)"),
    (lambda: mp.PairBoolString(True, "it's"), "(True, \"it's\")"),
    (lambda: mp.PairBoolString(False, ""), "(False, '')"),
    (lambda: mp.ArrayReal4((1, 2, 3, 4.5)), "(1.0, 2.0, 3.0, 4.5)"),
    (lambda: mp.VectorPairRealReal(), "VectorPairRealReal([])"),
    (lambda: mp.VectorPairRealReal([(1, 2)]), "VectorPairRealReal([(1.0, 2.0)])"),
    (lambda: mp.VectorPairRealReal([(1, 2), (3, 1e-5)]), "VectorPairRealReal([(1.0, 2.0), (3.0, 1e-05)])"),
    (lambda: mp.VectorArrayReal4([(1, 2, 3, 4), (5, 6, 7, 8)]),
     "VectorArrayReal4([(1.0, 2.0, 3.0, 4.0), (5.0, 6.0, 7.0, 8.0)])"),
]


@pytest.mark.parametrize("make, text", CONTAINER_CASES, ids=[t for _, t in CONTAINER_CASES])
def test_containers_print_as_python_tuples(make, text):
    container = make()
    assert repr(container) == text
    assert str(container) == text
    # What a vector prints builds the same vector again.
    if text.startswith("Vector"):
        assert list(eval(text, vars(mp))) == list(container)


# Index, and what it reads from PairRealReal(1, 2): the two places and one past each end.
PAIR_INDEX_CASES = [(-3, IndexError), (-2, 1.0), (-1, 2.0), (0, 1.0), (1, 2.0), (2, IndexError)]


@pytest.mark.parametrize("index, expected", PAIR_INDEX_CASES)
def test_pairs_index_like_tuples(index, expected):
    pair = mp.PairRealReal(1, 2)
    if expected is IndexError:
        with pytest.raises(IndexError):
            pair[index]
        with pytest.raises(IndexError):
            pair[index] = 9
        assert (pair.first, pair.second) == (1.0, 2.0)
    else:
        assert pair[index] == expected
        pair[index] = 9
        assert (pair.first, pair.second) == ((9.0, 2.0) if expected == 1.0 else (1.0, 9.0))


def test_pairs_unpack_and_iterate_like_tuples():
    first, second = mp.PairRealReal(1, 2)
    assert (first, second) == (1.0, 2.0)
    assert list(mp.PairBoolString(True, "x")) == [True, "x"]
    assert len(mp.PairRealReal()) == 2
    assert mp.PairRealReal(3, 4)[:] == (3.0, 4.0)
    with pytest.raises(TypeError):
        mp.PairRealReal(1, 2)[1.0]
    with pytest.raises(TypeError):
        mp.PairRealReal(1, 2)[1.0] = 3


# Handles that scripts cannot look into keep the generator's text.
HANDLE_CASES = [
    (lambda c: c.GetKfix(), "KfixResult", "std::pair< t_real,bool > *"),
    (lambda c: c.GetQE(0.5, 0.5, 0.5, 0.5), "QEResult", "std::tuple< std::optional< t_vec >,t_real > *"),
    (lambda c: c.GetSampleScatteringPlane(0), "t_vec", "t_vec *"),
    (lambda c: c.GetB(), "t_mat", "t_mat *"),
    (lambda c: mp.BoxGeometry().GetProperties(), "PropertyList",
     "std::vector< ObjectProperty > *"),
    (lambda c: mp.ObjectProperty().value, "PropertyValue", "std::variant< t_real,t_vec,t_int,std::string > *"),
    (lambda c: c, "TasCalculator", "TasCalculator *"),
    (lambda c: mp.PathsBuilder(), "PathsBuilder", "PathsBuilder *"),
]


@pytest.mark.parametrize("make, cls, native", HANDLE_CASES, ids=[cls for _, cls, _ in HANDLE_CASES])
def test_opaque_handles_keep_their_text(calc, make, cls, native):
    handle = make(calc)
    assert re.fullmatch(rf"<movrane_py\.{cls}; proxy of <Swig Object of type '{re.escape(native)}' at 0x[0-9a-f]+> >",
                        repr(handle))


def test_path_record_prints_its_fields():
    assert repr(mp.InstrumentPath()) == (
        "InstrumentPath(ok=False, vec_i=(0.0, 0.0) px, vec_f=(0.0, 0.0) px, is_direct=False, is_linear_i=True, "
        "is_linear_f=True, voronoi_indices=[], param_i=0.0, param_f=1.0)")
    path = mp.InstrumentPath()
    path.ok, path.is_direct, path.is_linear_f, path.param_i = True, True, False, 0.5
    assert repr(path) == (
        "InstrumentPath(ok=True, vec_i=(0.0, 0.0) px, vec_f=(0.0, 0.0) px, is_direct=True, is_linear_i=True, "
        "is_linear_f=False, voronoi_indices=[], param_i=0.5, param_f=1.0)")
    assert str(path) == repr(path)


def test_found_path_prints_where_it_starts_and_ends(source_dir):
    space = mp.InstrumentSpace()
    assert mp.InstrumentSpace.load(str(source_dir / "examples" / "instrument.xml"), space)[0]
    builder = mp.PathsBuilder()
    builder.SetInstrumentSpace(space)
    assert builder.CalculateConfigSpace(math.radians(1), math.radians(1))
    assert builder.CalculateWallsIndexTree() and builder.CalculateWallContours()
    assert builder.CalculateLineSegments() and builder.CalculateVoronoi()
    # From (a2, a4) = (80, 40) to (70, 100) degrees; one pixel per degree.
    path = builder.FindPath(math.radians(80), math.radians(40), math.radians(70), math.radians(100))
    text = repr(path)
    match = re.fullmatch(r"InstrumentPath\(ok=True, vec_i=\((\S+), (\S+)\) px, vec_f=\((\S+), (\S+)\) px, "
                         r"is_direct=False, is_linear_i=(True|False), is_linear_f=(True|False), "
                         r"voronoi_indices=(\[\d+(?:, \d+)*(?:, \.\.\.(?:, \d+){3})?\](?: \(\d+ vertices\))?), "
                         r"param_i=(\S+), param_f=(\S+)\)", text)
    assert match, text
    assert [float(v) for v in match.group(1, 2, 3, 4)] == pytest.approx([40, 80, 100, 70])
    assert 0 <= float(match.group(8)) <= 1 and 0 <= float(match.group(9)) <= 1


def test_readme_layout_map_matches_the_folders(source_dir):
    """Every folder of the source tree has its row in the README's layout map, and every row
    names a folder that is there."""
    text = (source_dir / "README.md").read_text()
    section = text.split("## Layout\n", 1)[1].split("\n## ", 1)[0]
    listed = set(re.findall(r"^\| `([\w/.-]+)/` \|", section, re.MULTILINE))
    assert listed, "no rows in the layout map"
    missing = sorted(path for path in listed if not (source_dir / path).is_dir())
    assert not missing, f"the layout map names folders that are not there: {missing}"
    tracked = {path.name for path in source_dir.iterdir()
               if path.is_dir() and not path.name.startswith((".", "build", "_")) and not path.name.endswith("egg-info")}
    unlisted = sorted(name for name in tracked if name not in listed and not any(p.startswith(name + "/") for p in listed))
    assert not unlisted, f"folders without a row in the layout map: {unlisted}"
