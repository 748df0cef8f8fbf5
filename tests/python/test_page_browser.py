"""The page of the example plan in a real browser (headless Chromium): what it draws on the floor
plan is the module's floor plan, at the positions of the slider and of a click."""
import math
import os
import shutil

import pytest

import movrane_py
from movrane_tools.planner import Planner

from conftest import page_data

CHROMIUM = shutil.which("chromium")
CHROMEDRIVER = shutil.which("chromedriver")
if not (CHROMIUM and CHROMEDRIVER) and not os.environ.get("CI"):
    pytest.skip("Debian's chromium and chromium-driver are not installed (scripts/run_tests.sh installs them)",
                allow_module_level=True)
if not os.environ.get("CI"):
    pytest.importorskip("selenium", reason="selenium is not installed (the test extra installs it)")
from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.actions.action_builder import ActionBuilder  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

# lengths of the instrument file: the page rounds its coordinates to four decimals
TOLERANCE = 2e-4
WAIT = 30  # seconds at most for a condition; the test waits on the page, never on the clock


def open_browser(size=(1400, 900)):
    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     f"--window-size={size[0]},{size[1]}"):
        options.add_argument(argument)
    options.binary_location = CHROMIUM
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(options=options, service=Service(CHROMEDRIVER))


@pytest.fixture(scope="module")
def browser(example_page):
    driver = open_browser()
    try:
        driver.get(example_page.as_uri())
        WebDriverWait(driver, WAIT).until(lambda d: d.find_element("tag name", "body").get_attribute("data-ready"))
        yield driver
    finally:
        driver.quit()


@pytest.fixture(scope="module")
def planner(example):
    planner = Planner.load(example["instrument"], example["crystal"])
    planner.build()
    return planner


def shown(driver, what):
    """Waits until the floor plan shows what ("frame:K" or "grid:I,J") and returns what is drawn:
    the angles, the colliding pair names and per footprint its name, class and geometry, read
    from the drawn attributes and from the data attributes beside them."""
    WebDriverWait(driver, WAIT).until(
        lambda d: d.find_element("id", "floor").get_attribute("data-shown") == what)
    return driver.execute_script("""
        const floor = document.getElementById("floor");
        const drawn = [...floor.querySelectorAll(".fp")].map((s) => ({
            name: s.dataset.name, axis: s.dataset.axis, kind: s.dataset.kind, cls: s.getAttribute("class"),
            data: JSON.parse(s.dataset.points),
            points: s.tagName === "polygon" ? [...s.points].flatMap((p) => [p.x, -p.y])
                                            : [s.cx.baseVal.value, -s.cy.baseVal.value, s.r.baseVal.value]}));
        return {a4: +floor.dataset.a4, a2: +floor.dataset.a2, colliding: floor.dataset.colliding, drawn};
    """)


def geometry(f):
    if f["kind"] == "polygon":
        return [c for p in f["points"] for c in p]
    return [f["centre"][0], f["centre"][1], f["radius"]]


def assert_draws_module(state, planner):
    """The drawn footprints are the module's at the angles the page says it shows."""
    plan = movrane_py.floor_plan(planner.space, planner.crystal.kf_fixed, math.radians(state["a4"]),
                                 math.radians(state["a2"]))
    fs = plan["footprints"]
    assert [d["name"] for d in state["drawn"]] == [f["name"] for f in fs]
    for d, f in zip(state["drawn"], fs):
        assert d["axis"] == f["axis"] and d["kind"] == f["kind"]
        assert d["data"] == pytest.approx(geometry(f), abs=TOLERANCE), f["name"]
        # what the browser draws, not only what the page says it draws
        assert d["points"] == pytest.approx(geometry(f), abs=TOLERANCE), f["name"]
    hit = {fs[i]["name"] for pair in plan["colliding"] for i in pair}
    assert {d["name"] for d in state["drawn"] if "colliding" in d["cls"].split()} == hit
    return plan


def test_no_console_error(browser):
    errors = [e for e in browser.get_log("browser") if e["level"] in ("SEVERE", "ERROR")]
    assert errors == []


def test_slider_drives_the_floor_plan(browser, planner, example_page):
    frames = page_data(example_page)["frames"]
    last = len(frames) - 1
    for k in (0, last // 3, last):
        browser.execute_script("const s = document.getElementById('slider'); s.value = arguments[0];"
                               "s.dispatchEvent(new Event('input'));", k)
        state = shown(browser, f"frame:{k}")
        assert (state["a4"], state["a2"]) == pytest.approx(tuple(frames[k]["a"]), abs=1e-9)
        plan = assert_draws_module(state, planner)
        assert plan["colliding"] == ()  # the drive is free


def test_keys_step_and_play(browser):
    browser.execute_script("const s = document.getElementById('slider'); s.value = 5;"
                           "s.dispatchEvent(new Event('input'));")
    shown(browser, "frame:5")
    body = browser.find_element("tag name", "body")
    body.send_keys(Keys.ARROW_RIGHT)
    shown(browser, "frame:6")
    body.send_keys(Keys.ARROW_LEFT)
    shown(browser, "frame:5")
    body.send_keys(Keys.SPACE)
    WebDriverWait(browser, WAIT).until(lambda d: d.find_element("id", "play").text == "pause")
    WebDriverWait(browser, WAIT).until(
        lambda d: d.find_element("id", "floor").get_attribute("data-shown") not in ("frame:5", None))
    body.send_keys(Keys.SPACE)
    WebDriverWait(browser, WAIT).until(lambda d: d.find_element("id", "play").text == "play")


def colliding_grid_position(planner, grid):
    """A grid position (i, j) of the page whose pixel of the module's image collides, as does
    its floor plan, away from the edge of the obstacle."""
    frame, image = planner.frame, planner.builder.GetImage()
    width, _ = movrane_py.Image_GetSize(image)
    pixels = movrane_py.Image_GetPixels(image)

    def colliding_pixel(a4, a2):
        at = frame.pixel_of(*frame.to_mesh(a4, a2))
        return at is not None and pixels[at[1] * width + at[0]] >= 248

    step4, step2 = grid["a4"][1] - grid["a4"][0], grid["a2"][1] - grid["a2"][0]
    for j, a2 in enumerate(grid["a2"]):
        for i, a4 in enumerate(grid["a4"]):
            plan = movrane_py.floor_plan(planner.space, planner.crystal.kf_fixed, math.radians(a4), math.radians(a2))
            if plan["colliding"] and all(colliding_pixel(a4 + d4 * step4 / 3, a2 + d2 * step2 / 3)
                                         for d4 in (-1, 0, 1) for d2 in (-1, 0, 1)):
                return i, j
    raise AssertionError("the example has no colliding grid position")


def test_click_on_colliding_pixel_marks_the_pair(browser, planner, example_page):
    grid = page_data(example_page)["grid"]
    i, j = colliding_grid_position(planner, grid)
    x, y = browser.execute_script("""
        const space = document.getElementById("space");
        const p = new DOMPoint(arguments[0], -arguments[1]).matrixTransform(space.getScreenCTM());
        return [p.x, p.y];""", grid["a4"][i], grid["a2"][j])
    actions = ActionBuilder(browser)
    actions.pointer_action.move_to_location(round(x), round(y)).click()
    actions.perform()
    state = shown(browser, f"grid:{i},{j}")
    assert (state["a4"], state["a2"]) == pytest.approx((grid["a4"][i], grid["a2"][j]))
    plan = assert_draws_module(state, planner)
    fs = plan["footprints"]
    assert plan["colliding"]
    assert sorted(state["colliding"].split(";")) == sorted(f'{fs[a]["name"]}|{fs[b]["name"]}'
                                                           for a, b in plan["colliding"])
    assert "collides" in browser.find_element("id", "info").text
