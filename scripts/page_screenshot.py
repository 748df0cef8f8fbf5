"""Writes examples/plan_page.png: the page of the README's example plan in headless Chromium,
the instrument a third of the way along the drive. Run from the repository's root with the
module installed and Debian's chromium and chromium-driver: python3 scripts/page_screenshot.py"""
import pathlib
import shutil
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

from movrane_tools import cli

root = pathlib.Path(__file__).resolve().parents[1]
with tempfile.TemporaryDirectory() as out:
    page = pathlib.Path(out) / "path.html"
    code = cli.main(["plan", root / "examples/instrument.xml", "--crystal", root / "examples/crystal.json",
                     "--start", "1", "0", "0", "0", "--target", "3", "0", "3", "40", "-o", pathlib.Path(out) / "path.py",
                     "--no-picture", "--html", page, "-q"])
    if code:
        sys.exit(code)
    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1400,760"):
        options.add_argument(argument)
    options.binary_location = shutil.which("chromium")
    driver = webdriver.Chrome(options=options, service=Service(shutil.which("chromedriver")))
    try:
        driver.get(page.as_uri())
        WebDriverWait(driver, 30).until(lambda d: d.find_element("tag name", "body").get_attribute("data-ready"))
        k = driver.execute_script("const s = document.getElementById('slider'); s.value = Math.round(s.max / 3);"
                                  "s.dispatchEvent(new Event('input')); return +s.value;")
        WebDriverWait(driver, 30).until(
            lambda d: d.find_element("id", "floor").get_attribute("data-shown") == f"frame:{k}")
        driver.save_screenshot(str(root / "examples" / "plan_page.png"))
    finally:
        driver.quit()
print(f"wrote {root / 'examples' / 'plan_page.png'}")
