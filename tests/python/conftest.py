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


@pytest.fixture(scope="session")
def example_page(example, tmp_path_factory):
    """The page of the README's example plan, written by the command: its file."""
    from movrane_tools import cli

    out = tmp_path_factory.mktemp("page")
    code = cli.main(["plan", example["instrument"], "--crystal", example["crystal"], "--start", "1", "0", "0", "0",
                     "--target", "3", "0", "3", "40", "-o", str(out / "path.py"), "--html", str(out / "path.html"),
                     "-q"])
    assert code == 0
    return out / "path.html"


def page_data(file):
    """The data that a page embeds."""
    import json
    import re

    text = pathlib.Path(file).read_text(encoding="utf-8")
    return json.loads(re.search(r'<script id="data" type="application/json">(.*?)</script>', text, re.S).group(1))
