"""The module frame: constants, enumeration values, conversions, overloads and messages."""
import math
import subprocess
import sys
import textwrap

import pytest

import _movrane_py as m
import movrane_py


@pytest.mark.parametrize(
    "name, pytype, value",
    [
        ("PROG_IDENT", str, "brenlo_movrane"),
        ("MOVRANE_TITLE", str, "Movrane"),
        ("MOVRANE_VERSION", str, "1.4.1"),
        ("FILE_BASENAME", str, "movrane."),
        ("MOVRANE_SSSP_IMPL", int, 2),
        ("CalculationState_STEP_STARTED", int, 0),
        ("CalculationState_STARTED", int, 1),
        ("CalculationState_RUNNING", int, 2),
        ("CalculationState_FAILED", int, 3),
        ("CalculationState_STEP_SUCCEEDED", int, 4),
        ("CalculationState_SUCCEEDED", int, 5),
        ("GeometryType_BOX", int, 0),
        ("GeometryType_CYLINDER", int, 1),
        ("GeometryType_SPHERE", int, 2),
        ("AxisAngle_INCOMING", int, 0),
        ("AxisAngle_INTERNAL", int, 1),
        ("AxisAngle_OUTGOING", int, 2),
        ("PathStrategy_SHORTEST", int, 0),
        ("PathStrategy_PENALISE_WALLS", int, 1),
        ("VoronoiBackend_BOOST", int, 0),
        ("VoronoiBackend_CGAL", int, 1),
        ("PathsExporterFormat_RAW", int, 0),
        ("PathsExporterFormat_NOMAD", int, 1),
        ("PathsExporterFormat_NICOS", int, 2),
        ("PATHSBUILDER_PIXEL_VALUE_NOCOLLISION", int, 0),
        ("PATHSBUILDER_PIXEL_VALUE_FORBIDDEN_ANGLE", int, 240),
        ("PATHSBUILDER_PIXEL_VALUE_COLLISION", int, 255),
    ],
)
def test_constants(name, pytype, value):
    for module in (m, movrane_py):
        constant = getattr(module, name)
        assert type(constant) is pytype
        assert constant == value


def _kfix_prototypes():
    return (
        "Wrong number or type of arguments for overloaded function 'TasCalculator_SetKfix'.\n"
        "  Possible C/C++ prototypes are:\n"
        "    TasCalculator::SetKfix(bool)\n"
        "    TasCalculator::SetKfix()\n"
        "    TasCalculator::SetKfix(t_real,bool)\n"
        "    TasCalculator::SetKfix(t_real)\n"
    )


# (call on a fresh calculator c and manager mgr, exception, exact message)
ERROR_CASES = [
    (lambda c, mgr: m.TasCalculator_GetQE(c, 1, 2), TypeError, "TasCalculator_GetQE expected 5 arguments, got 3"),
    (lambda c, mgr: m.TasCalculator_GetQE(), TypeError, "TasCalculator_GetQE expected 5 arguments, got 0"),
    (lambda c, mgr: m.TasCalculator_SetKi(c, "2"), TypeError, "in method 'TasCalculator_SetKi', argument 2 of type 't_real'"),
    (lambda c, mgr: m.TasCalculator_SetKi(c, None), TypeError, "in method 'TasCalculator_SetKi', argument 2 of type 't_real'"),
    (lambda c, mgr: m.TasCalculator_SetScatteringSenses(c, True, 1, True), TypeError,
     "in method 'TasCalculator_SetScatteringSenses', argument 3 of type 'bool'"),
    (lambda c, mgr: m.TasCalculator_GetSampleScatteringPlane(c, 2**31), OverflowError,
     "in method 'TasCalculator_GetSampleScatteringPlane', argument 2 of type 'int'"),
    (lambda c, mgr: m.TasCalculator_GetSampleScatteringPlane(c, 1.0), TypeError,
     "in method 'TasCalculator_GetSampleScatteringPlane', argument 2 of type 'int'"),
    (lambda c, mgr: m.TasCalculator_SetKi(mgr, 2.0), TypeError,
     "in method 'TasCalculator_SetKi', argument 1 of type 'TasCalculator *'"),
    (lambda c, mgr: m.TasCalculator_SetKfix(c, 1.4, 1), TypeError, _kfix_prototypes()),
    (lambda c, mgr: m.TasCalculator_SetKfix(c, "x"), TypeError, _kfix_prototypes()),
    (lambda c, mgr: m.TasCalculator_GetAngles(c, 1, 2, 3, 4, 5, 6), TypeError,
     "TasCalculator_GetAngles expected at most 6 arguments, got 7\nAdditional information:\n"
     "Wrong number or type of arguments for overloaded function 'TasCalculator_GetAngles'.\n"
     "  Possible C/C++ prototypes are:\n"
     "    TasCalculator::GetAngles(t_real,t_real,t_real,t_real,t_real) const\n"
     "    TasCalculator::GetAngles(t_real,t_real,t_real,t_real) const\n"),
    (lambda c, mgr: m.TasCalculator_SetKi(None, 2.0), ValueError,
     "invalid null reference in method 'TasCalculator_SetKi', argument 1 of type 'TasCalculator *'"),
    (lambda c, mgr: m.TasCalculator_GetSampleScatteringPlane(c, 3), IndexError, None),
    (lambda c, mgr: m.TasCalculator_GetSampleScatteringPlane(c, -1), IndexError, None),
    (lambda c, mgr: m.MemManager_NewRealArray(mgr, -1), OverflowError,
     "in method 'MemManager_NewRealArray', argument 2 of type 'std::size_t'"),
    (lambda c, mgr: m.MemManager_NewRealArray(mgr, 2.0), TypeError,
     "in method 'MemManager_NewRealArray', argument 2 of type 'std::size_t'"),
    (lambda c, mgr: m.new_ArrayReal4((1, 2, 3)), TypeError,
     "in method 'new_ArrayReal4', argument 1 of type 'std::array< t_real,4 > const &'"),
    (lambda c, mgr: m.VectorArrayReal4_push_back(m.new_VectorArrayReal4(), (1, 2, 3, "4")), TypeError,
     "in method 'VectorArrayReal4_push_back', argument 2 of type 'std::vector< std::array< double,4 > >::value_type const &'"),
    (lambda c, mgr: m.VectorPairRealReal_push_back(m.new_VectorPairRealReal(), (1, 2, 3)), TypeError,
     "in method 'VectorPairRealReal_push_back', argument 2 of type 'std::vector< std::pair< double,double > >::value_type const &'"),
]


@pytest.mark.parametrize("call, exc, message", ERROR_CASES)
def test_binding_errors(call, exc, message):
    calc, mgr = movrane_py.TasCalculator(), movrane_py.MemManager()
    with pytest.raises(exc) as info:
        call(calc, mgr)
    if message is not None:
        assert str(info.value) == message


def test_int_is_accepted_as_real_and_bool_selects_the_flag_overload(calc):
    m.TasCalculator_SetKfix(calc, 2)
    m.TasCalculator_SetKfix(calc, False)
    kfix = calc.GetKfix()
    assert isinstance(kfix, movrane_py.KfixResult)
    # Both forms were taken: the int as the wave number, the bool as the flag.
    angles = calc.GetAngles(1, 0, 0, 0)
    assert angles.monoXtalAngle == pytest.approx(math.asin(math.pi / (2 * 3.355)))
    m.TasCalculator_SetKfix(calc)
    assert calc.GetAngles(1, 0, 0, 0).anaXtalAngle == angles.monoXtalAngle


def test_no_handle_leaks_or_warnings():
    # Dropping every kind of owning handle must free it silently.
    script = textwrap.dedent(
        """
        import movrane_py as mp
        c = mp.TasCalculator()
        for _ in range(3):
            c.GetKfix(); c.GetQE(0.5, 0.5, 0.5, 0.5); c.GetAngles(1, 0, 0, 1.4, 1.4)
            c.GetB(); c.GetUB(); c.GetSampleScatteringPlane(0); c.GetScatteringSenses()
            mp.VectorPairRealReal([(1, 2)]).iterator(); mp.ArrayReal4((1, 2, 3, 4))
            mgr = mp.MemManager(); mgr.NewRealArray(4); del mgr
        print("done")
        """
    )
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    assert result.stdout == "done\n"
    assert result.stderr == ""


def test_class_layer_presents_flat_functions_as_methods(calc):
    assert isinstance(calc.GetAngles(1, 0, 0, 1.4, 1.4), movrane_py.TasAngles)
    angles = movrane_py.TasAngles()
    angles.distance = 2.5
    assert m.TasAngles_distance_get(angles) == 2.5
    assert (angles.mono_ok, angles.sampleXtalAngle) == (False, 0.0)
