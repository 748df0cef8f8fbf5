import pathlib

import pytest

import movrane_py


@pytest.fixture
def calc():
    return movrane_py.TasCalculator()


@pytest.fixture(scope="session")
def source_dir():
    return pathlib.Path(__file__).resolve().parents[2]
