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
