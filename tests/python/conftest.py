import pathlib

import pytest

import movrane_py


@pytest.fixture
def calc():
    return movrane_py.TasCalculator()


@pytest.fixture(scope="session")
def source_dir():
    return pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def example(source_dir):
    return {"instrument": str(source_dir / "examples" / "instrument.xml"),
            "crystal": str(source_dir / "examples" / "crystal.json")}


@pytest.fixture(scope="session")
def run_script():
    """Runs a script in its own interpreter, so that a crash fails one test and not the run;
    returns the completed process (returncode, stdout, stderr as text)."""
    import subprocess
    import sys
    import textwrap

    def run(code):
        return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                              timeout=120)

    return run
