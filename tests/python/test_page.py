"""The page of a planned path (`--html`): one file that needs nothing else, its embedded data,
and the frames of the drive."""
import math
import re

import pytest

import movrane_py
from movrane_tools import page
from movrane_tools.planner import Planner

from conftest import page_data

# the one URI a page may hold: the name of the SVG namespace, which no browser fetches
SVG_NAMESPACE = "http://www.w3.org/2000/svg"


def test_page_needs_nothing_else(example_page):
    text = example_page.read_text(encoding="utf-8")
    assert re.findall(r"https?://[^\s\"'<>)]*", text.replace(SVG_NAMESPACE, "")) == []
    # every source and link is inline data, written into the file or made from it
    for attribute in re.findall(r"""\b(?:src|href)\s*[=:]\s*["'`]?([^"'`\s>]*)""", text):
        assert attribute.startswith("data:") or attribute == "", attribute
    for reach in ("<link", "<iframe", "fetch(", "XMLHttpRequest", "import(", "@import", "url("):
        assert reach not in text


def test_page_data(example_page, example):
    data = page_data(example_page)
    planner = Planner.load(example["instrument"], example["crystal"])
    planner.build()
    builder = planner.builder
    assert len(data["roadmap"]) == len([l for l in movrane_py.VoronoiResults_GetBisectors(builder.GetVoronoiResults())
                                        if len(l) >= 2])
    assert len(data["contours"]) > 0
    width, height = data["mesh"]["size"]
    assert 0 < width <= movrane_py.Image_GetSize(builder.GetImage())[0]
    assert 0 < height <= movrane_py.Image_GetSize(builder.GetImage())[1]

    frames = data["frames"]
    assert page.FRAMES <= len(frames) <= page.FRAMES + 2 * len(data["path"])
    assert [f["t"] for f in frames] == sorted(f["t"] for f in frames)
    assert frames[0]["a"] == data["path"][0] and frames[-1]["a"] == data["path"][-1]
    assert {f["m"] for f in frames} == set(range(1, len(data["path"])))
    # the drive never collides: the module's floor plan says so at every frame
    assert [f["a"] for f in frames if f["c"]] == []
    # the frames are the module's floor plans with the tables where the motors hold them
    for f in (frames[0], frames[len(frames) // 2], frames[-1]):
        plan = movrane_py.floor_plan(planner.space, planner.crystal.kf_fixed,
                                     *(math.radians(v) for v in f["a"] + f["i"]))
        assert f["c"] == [list(c) for c in plan["colliding"]]
        # the page tests at the pointer every pair that the module compares
        assert data["hover"]["pairs"] == [list(p) for p in plan["pairs"]]
        for k, g in zip(data["moving"], f["g"]):
            assert g == pytest.approx(page._geometry(plan["footprints"][k]), abs=1e-4)
    # the crystal table goes with its arm, the sample table from the start's a3 to the target's
    ends = (frames[0], frames[-1])
    assert [f["i"][0] for f in ends] == pytest.approx([f["a"][1] / 2 for f in ends], abs=1e-4)
    assert frames[0]["i"][1] == pytest.approx(planner.start_table(None, (1, 0, 0, 0)), abs=1e-4)
    assert frames[-1]["i"][1] == pytest.approx(planner.table_angle((3, 0, 3, 40), frames[0]["i"][1]), abs=1e-4)
    # the last move is the sample table's turn at the target, the arms standing; the others drive them
    assert data["turns"] == [len(data["path"]) - 1]
    assert {tuple(f["a"]) for f in frames if f["m"] in data["turns"]} == {tuple(data["path"][-1])}
    # the example's page stays small enough to mail
    assert example_page.stat().st_size < 4e6


@pytest.mark.parametrize("moves, speeds, count, expected", [
    # both motors start together; the faster one (a2) arrives at t = 2 and waits
    ([((0.0, 0.0), (10.0, 2.0))], (1.0, 1.0), 10,
     [(0.0, 1, (0.0, 0.0)), (1.0, 1, (1.0, 1.0)), (2.0, 1, (2.0, 2.0)), (3.0, 1, (3.0, 2.0)), (10.0, 1, (10.0, 2.0))]),
    # a slower a4 motor: the same line, twice the time
    ([((0.0, 0.0), (10.0, 2.0))], (0.5, 1.0), 10,
     [(0.0, 1, (0.0, 0.0)), (4.0, 1, (2.0, 2.0)), (6.0, 1, (3.0, 2.0)), (20.0, 1, (10.0, 2.0))]),
    # a turn of a third motor alone: a move of its own, the arms standing, every frame with it
    ([((0.0, 0.0, 0.0), (2.0, -2.0, 0.0)), ((2.0, -2.0, 0.0), (2.0, -2.0, 8.0))], (1.0, 1.0, 4.0), 4,
     [(0.0, 1, (0.0, 0.0, 0.0)), (1.0, 1, (1.0, -1.0, 0.0)), (2.0, 1, (2.0, -2.0, 0.0)), (3.0, 2, (2.0, -2.0, 4.0)),
      (4.0, 2, (2.0, -2.0, 8.0))]),
])
def test_driven_frames(moves, speeds, count, expected):
    frames = page.driven_frames(moves, speeds, count)
    at = {round(t, 9): (m, tuple(p)) for t, m, p in frames}
    assert frames[-1][0] == pytest.approx(expected[-1][0])
    for t, move, position in expected:
        assert at[t] == (move, position), t


def test_scan_page_follows_the_route(example, source_dir, tmp_path):
    from movrane_tools import cli

    out = tmp_path / "scan.html"
    assert cli.main(["scan", example["instrument"], source_dir / "examples" / "scan.txt", "--crystal",
                     example["crystal"], "--start", "1", "0", "0", "0", "-o", tmp_path / "scan.py", "--no-picture",
                     "--html", out, "-q"]) == 0
    data = page_data(out)
    table = (tmp_path / "scan_table.txt").read_text().splitlines()
    route = [tuple(float(v) for v in line.split()[:2]) for line in table if line and not line.startswith("#")]
    # the raw table holds mesh degrees; the page shows the instrument's (a4 with its sense, -1 here)
    assert data["frames"][-1]["a"] == pytest.approx([-route[-1][0], route[-1][1]], abs=1e-3)
    assert [f["a"] for f in data["frames"] if f["c"]] == []


@pytest.mark.parametrize("command", ["plan", "scan"])
def test_page_is_a_file_of_its_own(example, source_dir, tmp_path, command):
    from movrane_tools import cli

    scan = [source_dir / "examples" / "scan.txt"] if command == "scan" else []
    ends = ["--start", "1", "0", "0", "0"] + (["--target", "3", "0", "3", "40"] if command == "plan" else [])
    assert cli.main([command, example["instrument"], *scan, "--crystal", example["crystal"], *ends,
                     "-o", tmp_path / "out.py", "--html", tmp_path / "out.py", "-q"]) == 2
