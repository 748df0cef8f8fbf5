"""The example scripts users copy must keep running."""
import math
import subprocess
import sys

import pytest


def run_example(source_dir, name):
    result = subprocess.run(
        [sys.executable, str(source_dir / "examples" / name)],
        capture_output=True, text=True, timeout=300, cwd=source_dir / "examples",
    )
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    return result.stdout


def test_tas_angles(source_dir):
    lines = run_example(source_dir, "tas_angles.py").splitlines()
    rows = [line.split() for line in lines[1:]]
    assert len(rows) == 5
    # The (4 0 0) point lies beyond ki + kf and is reported as unreachable.
    assert rows[-1][-1] == "no"
    assert all(row[-1] == "yes" for row in rows[:-1])
    # (1 0 0) elastic: a4 = -2 asin(|Q| / 2k) with |Q| = 2 pi / 3.9 and k = 1.55.
    assert float(rows[0][7]) == pytest.approx(-math.degrees(2 * math.asin(math.pi / 3.9 / 1.55)), abs=1e-3)


HAS_SEARCH = hasattr(__import__("movrane_py").PathsBuilder, "FindPath")
needs_search = pytest.mark.skipif(not HAS_SEARCH, reason="the module has no path search")


def readme_block(source_dir, heading, language):
    """The first code block of the given language after the heading."""
    text = (source_dir / "README.md").read_text()
    rest = text[text.index(heading):]
    start = rest.index(f"```{language}\n") + len(f"```{language}\n")
    return rest[start:rest.index("```\n", start)]


def test_readme_tutorial_is_the_example_script(source_dir):
    script = (source_dir / "examples" / "plan_tutorial.py").read_text()
    assert readme_block(source_dir, "## Tutorial", "python") == script


@needs_search
def test_tutorial(source_dir, tmp_path):
    result = subprocess.run([sys.executable, str(source_dir / "examples" / "plan_tutorial.py"), str(tmp_path)],
                            capture_output=True, text=True, timeout=600, cwd=source_dir)
    assert result.returncode == 0, result.stderr
    script = (tmp_path / "tutorial_path.py").read_text()
    compile(script, "tutorial_path.py", "exec")
    assert script.startswith("kf(1.55)\n") and script.count("maw(stt, ") >= 2
    assert (tmp_path / "tutorial.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


@needs_search
def test_readme_main_job(source_dir, tmp_path):
    # the README's command, word for word, in a copy of the examples folder
    command = readme_block(source_dir, "## The main job", "sh").replace("\\\n", " ").split()
    assert command[:2] == ["movrane", "plan"]
    # the set-up command at the top of the README runs the same
    setup = readme_block(source_dir, "# Movrane", "sh").splitlines()[0]
    assert setup.split(" && ")[-1].split() == ["python3", "-m", "movrane_tools"] + command[1:]
    (tmp_path / "examples").mkdir()
    for name in ("instrument.xml", "crystal.json"):
        (tmp_path / "examples" / name).write_bytes((source_dir / "examples" / name).read_bytes())
    result = subprocess.run([sys.executable, "-m", "movrane_tools", *command[1:]], capture_output=True, text=True,
                            timeout=600, cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    compile((tmp_path / "path.py").read_text(), "path.py", "exec")
    assert (tmp_path / "path.png").stat().st_size > 10000
