"""Angle calculator: (h, k, l, E) to instrument angles and back."""
import math

import pytest

import movrane_py

E_TO_K2 = 0.4825964487976762


def vec(handle):
    return [float(x) for x in movrane_py.geo_vec_to_str(handle).split()]


def test_default_calculator_first_reflection(calc):
    a = calc.GetAngles(1, 0, 0, 1.4, 1.4)
    q = 2 * math.pi / 5
    assert (a.mono_ok, a.ana_ok, a.sample_ok) == (True, True, True)
    assert a.sampleScatteringAngle == pytest.approx(-2 * math.asin(q / (2 * 1.4)), abs=1e-12)
    assert a.distance == pytest.approx(0, abs=1e-12)
    assert a.monoXtalAngle == pytest.approx(math.asin(math.pi / (1.4 * 3.355)))
    assert a.anaXtalAngle == a.monoXtalAngle


def test_via_class_layer_as_scripts_use_it():
    c = movrane_py.TasCalculator()
    a = c.GetAngles(1, 0, 0, 1.4, 1.4)
    assert a.sampleScatteringAngle == pytest.approx(-2 * math.asin(math.pi / 5 / 1.4))


@pytest.mark.parametrize(
    "h, k, l, ki, kf, mono_ok, ana_ok, sample_ok",
    [
        (1, 0, 0, 0.9, 1.4, False, True, True),  # pi / (ki d) > 1 at the monochromator
        (1, 0, 0, 1.4, 0.9, True, False, True),
        (5, 0, 0, 1.4, 1.4, True, True, False),  # |Q| > ki + kf
        (1, 0, 0, 1.4, 1.4, True, True, True),
    ],
)
def test_reachability_of_each_part(calc, h, k, l, ki, kf, mono_ok, ana_ok, sample_ok):
    a = calc.GetAngles(h, k, l, ki, kf)
    assert (a.mono_ok, a.ana_ok, a.sample_ok) == (mono_ok, ana_ok, sample_ok)
    if not mono_ok:
        assert a.monoXtalAngle == 0
    if not ana_ok:
        assert a.anaXtalAngle == 0
    if not sample_ok:
        assert (a.sampleXtalAngle, a.sampleScatteringAngle, a.distance) == (0, 0, 0)


def test_out_of_plane_point_has_distance_and_still_angles(calc):
    a = calc.GetAngles(1, 0, 0.5, 1.4, 1.4)
    assert a.sample_ok
    assert a.distance == pytest.approx(2 * math.pi / 5 * 0.5)
    assert a.sampleScatteringAngle != 0


@pytest.mark.parametrize("kf_fixed, E", [(True, -10.0), (False, 10.0)])
def test_imaginary_wave_number_is_not_reported_reachable(calc, kf_fixed, E):
    # kfix 1.4 cannot give up 10 meV: the other wave number would be imaginary.
    calc.SetKfix(1.4, kf_fixed)
    a = calc.GetAngles(1, 0, 0, E)
    assert not a.sample_ok
    assert (a.sampleXtalAngle, a.sampleScatteringAngle, a.distance) == (0, 0, 0)
    if kf_fixed:
        assert (a.mono_ok, a.monoXtalAngle, a.ana_ok) == (False, 0, True)
    else:
        assert (a.ana_ok, a.anaXtalAngle, a.mono_ok) == (False, 0, True)
    for value in (a.monoXtalAngle, a.anaXtalAngle, a.sampleXtalAngle, a.sampleScatteringAngle):
        assert not math.isnan(value)


def test_energy_transfer_with_fixed_ki(calc):
    calc.SetKi(2.0)
    a = calc.GetAngles(1, 0, 0, 5)
    b = calc.GetAngles(1, 0, 0, 2.0, math.sqrt(4 - E_TO_K2 * 5))
    for field in ("monoXtalAngle", "anaXtalAngle", "sampleXtalAngle", "sampleScatteringAngle"):
        assert getattr(a, field) == getattr(b, field)


def test_lattice_angles_in_degrees_or_radians(calc):
    calc.SetSampleLatticeConstants(4, 4, 6)
    calc.SetSampleLatticeAngles(90, 90, 120, True)
    calc.UpdateB()
    b_deg = vec_of_matrix(calc)
    calc.SetSampleLatticeAngles(math.pi / 2, math.pi / 2, 2 * math.pi / 3)
    calc.UpdateB()
    assert vec_of_matrix(calc) == b_deg


def vec_of_matrix(calc):
    # B is opaque; its action on (h, k, l) shows through the scattering angle of a few points.
    return [round(calc.GetAngles(h, k, 0, 2.0, 2.0).sampleScatteringAngle, 12) for h, k in ((1, 0), (0, 1), (1, 1))]


def test_lattice_change_needs_update_b(calc):
    before = vec_of_matrix(calc)
    calc.SetSampleLatticeConstants(4, 4, 4)
    assert vec_of_matrix(calc) == before
    calc.UpdateB()
    assert vec_of_matrix(calc) != before


def test_scattering_plane_handle_refers_into_the_calculator(calc):
    normal = calc.GetSampleScatteringPlane(2)
    assert vec(normal) == [0, 0, 1]
    calc.SetSampleScatteringPlane(1, 0, 0, 0, 0, 1)
    # The handle sees the new normal, (1,0,0) x (0,0,1) in the cubic basis of a = 5:
    # det(B) G^-1 (0, -1, 0) = (0, -2 pi / 5, 0).
    assert vec(normal) == pytest.approx([0, -2 * math.pi / 5, 0], abs=1e-7)
    assert vec(calc.GetSampleScatteringPlane(0)) == [1, 0, 0]
    assert vec(calc.GetSampleScatteringPlane(1)) == [0, 0, 1]


@pytest.mark.parametrize("index", [3, 100, -1])
def test_scattering_plane_index_out_of_range(calc, index):
    with pytest.raises(IndexError):
        calc.GetSampleScatteringPlane(index)


def test_scattering_senses(calc):
    calc.SetScatteringSenses(False, True, False)
    a = calc.GetAngles(1, 0, 0, 1.4, 1.4)
    assert a.monoXtalAngle < 0 and a.anaXtalAngle < 0 and a.sampleScatteringAngle > 0


# (the flags given to SetScatteringSenses, or None for the default; the senses read back): each
# sense turned on its own, so that a swapped place shows.
SENSES_CASES = [
    (None, (1.0, -1.0, 1.0)),
    ((True, True, True), (1.0, 1.0, 1.0)),
    ((False, True, True), (-1.0, 1.0, 1.0)),
    ((True, False, True), (1.0, -1.0, 1.0)),
    ((True, True, False), (1.0, 1.0, -1.0)),
    ((False, False, False), (-1.0, -1.0, -1.0)),
]


@pytest.mark.parametrize("flags, senses", SENSES_CASES)
def test_scattering_senses_read_as_a_tuple_sign_the_angles(flags, senses):
    calc = movrane_py.TasCalculator()
    if flags is not None:
        calc.SetScatteringSenses(*flags)
    assert calc.GetScatteringSensesAsTuple() == senses
    a = calc.GetAngles(1, 0, 0, 1.4, 1.4)
    signs = tuple(math.copysign(1.0, v) for v in (a.monoXtalAngle, a.sampleScatteringAngle, a.anaXtalAngle))
    assert signs == senses
