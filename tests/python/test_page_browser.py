"""The page of the example plan in a real browser (headless Chromium): what it draws on the floor
plan is the module's floor plan, at the positions of the slider with the tables where the drive
holds them, and at the pointer's position, off any grid, with the image's verdict there."""
import math
import os
import random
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
    """Waits until the floor plan shows what ("frame:K", or a test of the shown value) and returns
    what is drawn: the angles, the verdict, the colliding pair names and per footprint its name,
    class and geometry, read from the drawn attributes and from the data attributes beside them."""
    test = what if callable(what) else what.__eq__
    WebDriverWait(driver, WAIT).until(lambda d: test(d.find_element("id", "floor").get_attribute("data-shown")))
    return driver.execute_script("""
        const floor = document.getElementById("floor"), gap = document.getElementById("gap");
        const drawn = [...floor.querySelectorAll(".fp")].map((s) => ({
            name: s.dataset.name, axis: s.dataset.axis, kind: s.dataset.kind, cls: s.getAttribute("class"),
            data: JSON.parse(s.dataset.points),
            points: s.tagName === "polygon" ? [...s.points].flatMap((p) => [p.x, -p.y])
                                            : [s.cx.baseVal.value, -s.cy.baseVal.value, s.r.baseVal.value]}));
        return {a4: +floor.dataset.a4, a2: +floor.dataset.a2, table: +floor.dataset.table, a3: +floor.dataset.a3,
                shown: floor.dataset.shown, verdict: floor.dataset.verdict, colliding: floor.dataset.colliding,
                closest: floor.dataset.closest ? JSON.parse(floor.dataset.closest) : null,
                gap: ["1", "2"].map((k) => [+gap.getAttribute("x" + k), -gap.getAttribute("y" + k)]),
                tinted: floor.classList.contains("collides"), drawn};
    """)


def geometry(f):
    if f["kind"] == "polygon":
        return [c for p in f["points"] for c in p]
    return [f["centre"][0], f["centre"][1], f["radius"]]


def assert_draws_module(state, planner, tables=True):
    """The drawn footprints are the module's at the angles the page says it shows: with the tables
    where it says they stand, or (tables False) where the image places them."""
    angles = ("a4", "a2", "table", "a3") if tables else ("a4", "a2")
    plan = movrane_py.floor_plan(planner.space, planner.crystal.kf_fixed, *(math.radians(state[k]) for k in angles))
    fs = plan["footprints"]
    assert [d["name"] for d in state["drawn"]] == [f["name"] for f in fs]
    for d, f in zip(state["drawn"], fs):
        assert d["axis"] == f["axis"] and d["kind"] == f["kind"]
        assert d["data"] == pytest.approx(geometry(f), abs=TOLERANCE), f["name"]
        # what the browser draws, not only what the page says it draws
        assert d["points"] == pytest.approx(geometry(f), abs=TOLERANCE), f["name"]
    # the objects of the module's colliding pairs are marked, along the drive and at the pointer
    hit = {fs[i]["name"] for pair in plan["colliding"] for i in pair}
    assert {d["name"] for d in state["drawn"] if "colliding" in d["cls"].split()} == hit
    assert_marks_module_pairs(state, plan, tables)
    return plan


def assert_marks_module_pairs(state, plan, tables):
    """The page names the module's colliding pairs, in its order, and its closest pair at its
    distance: as the page rounds it along the drive, as it measures it at the pointer."""
    fs = plan["footprints"]
    names = [(fs[i]["name"], fs[j]["name"]) for i, j in plan["colliding"]]
    at = (state["a4"], state["a2"])
    assert state["colliding"] == ";".join(f"{a}|{b}" for a, b in names), at
    d, i, j, _, _ = plan["closest"]
    distance, a, b = state["closest"]
    assert (a, b) == (fs[i]["name"], fs[j]["name"]), at
    assert distance == (pytest.approx(d, abs=TOLERANCE) if tables else pytest.approx(d, rel=1e-6)), at
    # the closest pair is joined where nothing collides
    near = {x["name"] for x in state["drawn"] if "closest" in x["cls"].split()}
    assert near == (set() if names else {a, b}), at
    if not names:
        assert math.dist(*state["gap"]) == pytest.approx(d, rel=1e-6, abs=TOLERANCE), at


def test_no_console_error(browser):
    errors = [e for e in browser.get_log("browser") if e["level"] in ("SEVERE", "ERROR")]
    assert errors == []


def slide_to(driver, k):
    driver.execute_script("const s = document.getElementById('slider'); s.value = arguments[0];"
                          "s.dispatchEvent(new Event('input'));", k)
    return shown(driver, f"frame:{k}")


def test_slider_drives_the_floor_plan(browser, planner, example_page):
    frames = page_data(example_page)["frames"]
    last = len(frames) - 1
    start_a3 = planner.start_table(None, (1, 0, 0, 0))
    target_a3 = planner.table_angle((3, 0, 3, 40), start_a3)
    # the start, amid the sample table's turn at the target, and the end
    turning = [k for k, f in enumerate(frames) if min(start_a3, target_a3) < f["i"][1] < max(start_a3, target_a3)]
    assert turning, "the example's sample table does not turn"
    apart = 0
    for k, a3 in ((0, start_a3), (turning[len(turning) // 2], None), (last, target_a3)):
        state = slide_to(browser, k)
        assert (state["a4"], state["a2"]) == pytest.approx(tuple(frames[k]["a"]), abs=1e-9)
        assert (state["table"], state["a3"]) == pytest.approx(tuple(frames[k]["i"]), abs=1e-9)
        if a3 is not None:
            assert state["a3"] == pytest.approx(a3, abs=1e-4)
        else:
            assert "the sample table's turn" in browser.find_element("id", "info").text
        plan = assert_draws_module(state, planner)
        assert plan["colliding"] == ()  # the drive is free
        assert state["verdict"] == "free"
        # the sample table stands at a3, not where the image would put it (at half of a4, where
        # the elastic start has it too)
        if abs(math.remainder(state["a3"] - state["a4"] / 2, 360)) > 1:
            image = movrane_py.floor_plan(planner.space, planner.crystal.kf_fixed, math.radians(state["a4"]),
                                          math.radians(state["a2"]))
            table = [i for i, f in enumerate(plan["footprints"]) if f["axis"] == "sample" and f["side"] == "internal"]
            # (a cylinder on the axis looks the same at every angle)
            assert any(geometry(plan["footprints"][i]) != pytest.approx(geometry(image["footprints"][i]),
                                                                        abs=TOLERANCE) for i in table)
            apart += 1
    assert apart >= 2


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


def image_verdict(planner, a4, a2):
    """The verdict of the module's image at the instrument angles (degrees): its pixel's."""
    frame, image = planner.frame, planner.builder.GetImage()
    at = frame.pixel_of(*frame.to_mesh(a4, a2))
    if at is None:
        return "none"
    value = movrane_py.Image_GetPixels(image)[at[1] * frame.width + at[0]]
    return {0: "free", 240: "limits", 255: "collides"}[value]


def colliding_inside(planner, box, rng):
    """Random instrument angles (degrees) within the page's image whose pixel collides, as do its
    neighbours a pixel away: away from the edge of the obstacle."""
    step = planner.frame.step
    while True:
        a4, a2 = rng.uniform(box[0], box[2]), rng.uniform(box[1], box[3])
        if all(image_verdict(planner, a4 + d4 * step, a2 + d2 * step) == "collides"
               for d4 in (-1, 0, 1) for d2 in (-1, 0, 1)):
            return a4, a2


def point_at(driver, a4, a2, click=False):
    """Moves the pointer over the configuration space to the angles (degrees), clicking there if
    asked; returns what the floor plan shows once it shows the pointer's position."""
    x, y = driver.execute_script("""
        const space = document.getElementById("space");
        const p = new DOMPoint(arguments[0], -arguments[1]).matrixTransform(space.getScreenCTM());
        return [p.x, p.y];""", a4, a2)
    return point_at_pixel(driver, round(x), round(y), click)


def point_at_pixel(driver, x, y, click=False):
    """point_at the screen pixel (x, y)."""
    before = driver.find_element("id", "floor").get_attribute("data-shown")
    actions = ActionBuilder(driver)
    actions.pointer_action.move_to_location(x, y)
    if click:
        actions.pointer_action.click()
    actions.perform()
    return shown(driver, lambda now: now != before and now.startswith("pointer:"))


def test_hover_shows_the_instrument_at_the_pointer(browser, planner, example_page):
    box = page_data(example_page)["mesh"]["box"]
    slide_to(browser, 0)  # no position pinned by a click
    rng = random.Random(3)
    positions = [(rng.uniform(box[0], box[2]), rng.uniform(box[1], box[3])) for _ in range(8)]
    positions += [colliding_inside(planner, box, rng) for _ in range(2)]
    verdicts = set()
    for a4, a2 in positions:
        state = point_at(browser, a4, a2)
        # the pointer's own position, not a grid's: within a screen pixel of where it was put
        assert (state["a4"], state["a2"]) == pytest.approx((a4, a2), abs=1.0)
        plan = assert_draws_module(state, planner, tables=False)
        assert plan is not None
        assert state["verdict"] == image_verdict(planner, state["a4"], state["a2"]), (state["a4"], state["a2"])
        assert state["tinted"] == (state["verdict"] == "collides")
        verdicts.add(state["verdict"])
    assert verdicts == {"free", "collides", "limits"}


def test_click_on_colliding_pixel_pins_the_colliding_instrument(browser, planner, example_page):
    box = page_data(example_page)["mesh"]["box"]
    slide_to(browser, 0)
    a4, a2 = colliding_inside(planner, box, random.Random(8))
    state = point_at(browser, a4, a2, click=True)
    plan = assert_draws_module(state, planner, tables=False)
    assert plan["colliding"]  # the module's floor plan there collides as well
    assert state["verdict"] == "collides" and state["tinted"]
    assert "collides" in browser.find_element("id", "info").text
    # the colliding pair is marked and named
    fs = plan["footprints"]
    i, j = plan["colliding"][0]
    assert {"colliding"} <= set(next(d for d in state["drawn"] if d["name"] == fs[i]["name"])["cls"].split())
    assert f'"{fs[i]["name"]}" and "{fs[j]["name"]}"' in browser.find_element("id", "info").text


def image_plan(planner, a4, a2):
    return movrane_py.floor_plan(planner.space, planner.crystal.kf_fixed, math.radians(a4), math.radians(a2))


def contact_across(driver, planner, row):
    """Two neighbouring screen pixels on the row (a fraction of the configuration space's height)
    between which the module's verdict where the image places the instrument changes: one free
    close to a contact, one colliding just past it. Their angles (degrees) as the page reads them."""
    left, top, width, height = driver.execute_script(
        "const r = document.getElementById('space').getBoundingClientRect(); return [r.left, r.top, r.width, r.height];")
    y = round(top + row * height)

    def angles(x):
        return tuple(driver.execute_script("""
            const p = new DOMPoint(arguments[0], arguments[1]).matrixTransform(
                document.getElementById("space").getScreenCTM().inverse());
            return [p.x, -p.y];""", x, y))

    def collides(x):
        return image_plan(planner, *angles(x))["collides"]

    xs = range(round(left) + 2, round(left + width) - 2, 8)
    lo = next(x for x in xs if not collides(x))
    hi = next(x for x in xs if x > lo and collides(x))
    while hi - lo > 1:
        mid = (lo + hi) // 2
        lo, hi = (mid, hi) if not collides(mid) else (lo, mid)
    return angles(lo), angles(hi)


def test_click_marks_the_pairs_the_module_names(browser, planner, example_page):
    """A click anywhere marks what the module's floor plan names there: its colliding pairs, or
    its closest pair at its distance; on pixels on either side of a contact too."""
    box = page_data(example_page)["mesh"]["box"]
    slide_to(browser, 0)
    rng = random.Random(21)
    positions = [colliding_inside(planner, box, rng) for _ in range(2)]
    while len(positions) < 5:
        a4, a2 = rng.uniform(box[0], box[2]), rng.uniform(box[1], box[3])
        if not image_plan(planner, a4, a2)["collides"]:
            positions.append((a4, a2))
    for row in (0.75, 0.8, 0.85):  # across the obstacle's edge
        positions += contact_across(browser, planner, row)
    seen = {"free": 0, "colliding": 0, "near": 0}
    kinds = set()
    for a4, a2 in positions:
        state = point_at(browser, a4, a2, click=True)
        plan = assert_draws_module(state, planner, tables=False)
        fs = plan["footprints"]
        seen["colliding" if plan["colliding"] else "free"] += 1
        seen["near"] += 0 < plan["closest"][0] < 0.05
        kinds |= {(fs[i]["kind"], fs[j]["kind"]) for i, j in plan["colliding"]}
    assert min(seen.values()) >= 2, seen
    assert len(kinds) >= 2, kinds


def test_every_pair_named_on_the_space_is_marked(browser, planner):
    """Over a grid of screen pixels across the configuration space, every pair that the module
    names somewhere (colliding, or closest where nothing collides) is marked by the page at a
    pixel where the module names it, with all else the module names there."""
    slide_to(browser, 0)
    pixels = browser.execute_script("""
        const space = document.getElementById("space"), r = space.getBoundingClientRect();
        const m = space.getScreenCTM().inverse(), out = [];
        for (let x = Math.round(r.left) + 3; x < r.right - 3; x += 12)
            for (let y = Math.round(r.top) + 3; y < r.bottom - 3; y += 12) {
                const p = new DOMPoint(x, y).matrixTransform(m);
                out.push([x, y, p.x, -p.y]);
            }
        return out;""")
    where = {}
    for x, y, a4, a2 in pixels:
        plan = image_plan(planner, a4, a2)
        for pair in plan["colliding"] or [plan["closest"][1:3]]:
            where.setdefault(pair, (x, y))
    assert len(where) >= 5, where  # else the grid says little
    for pair, (x, y) in where.items():
        state = point_at_pixel(browser, x, y, click=True)
        plan = assert_draws_module(state, planner, tables=False)
        assert pair in (plan["colliding"] or [plan["closest"][1:3]]), (x, y)
