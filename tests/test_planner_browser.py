"""The planner's page in a real browser (headless Chromium driven by
Selenium): what a player types, and what the page then shows."""

import os
import shutil

import pytest

webdriver = pytest.importorskip("selenium.webdriver")
pytest.importorskip("starlette")
pytest.importorskip("uvicorn")

from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.common.exceptions import StaleElementReferenceException  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import Select, WebDriverWait  # noqa: E402

from varkel_odds import Session, player, season_outlook, session_odds  # noqa: E402
from varkel_odds.planner.command import running  # noqa: E402

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
DRIVER = shutil.which("chromedriver")
pytestmark = [pytest.mark.headless_browser,
              pytest.mark.skipif(not (CHROMIUM and DRIVER),
                                 reason="needs Debian's chromium and chromium-driver (scripts/test.sh installs them)")]

# The demo's session (host/demo.py): its table takes at most 5000 on one chance.
DEMO = {"base_unit": "0.5", "initial_balance": "100", "goal": "20", "max_loss": "50", "max_bet_per_chance": "5000"}
WAIT = 30


@pytest.fixture(scope="module")
def served():
    with running() as served:
        yield served


@pytest.fixture(scope="module")
def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--window-size=1280,800"):
        options.add_argument(argument)
    # The browser is not ours to sanitize: a sanitized test run's preloads stay with Python.
    environment = {name: value for name, value in os.environ.items()
                   if name not in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "PYTHONMALLOC")}
    driver = webdriver.Chrome(service=Service(DRIVER, env=environment), options=options)
    yield driver
    driver.quit()


@pytest.fixture
def page(browser, served):
    browser.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
    browser.get(served.address)
    wait_for_figures(browser)
    return browser


def waiting(browser, **options):
    """A wait that reads the page again where the page redrew what it was
    reading (an answer that came in between)."""
    return WebDriverWait(browser, WAIT, ignored_exceptions=(StaleElementReferenceException,), **options)


def wait_for_figures(browser):
    waiting(browser).until(lambda b: b.find_element(By.ID, "p-goal").text.strip()
                                       and not b.find_elements(By.CSS_SELECTOR, ".busy"))


def type_into(browser, name, text):
    field = browser.find_element(By.NAME, name)
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys(text if text else Keys.DELETE)


def type_session(browser, mode, **settings):
    for name, text in settings.items():
        type_into(browser, name, text)
    Select(browser.find_element(By.NAME, "mode")).select_by_value(mode)


def chance_shown(browser, odds):
    """Waits until the page shows this chance of the goal, as the command line prints it."""
    text = f"{odds.p_goal * 100:.4f} %"
    waiting(browser).until(lambda b: b.find_element(By.ID, "p-goal").text == text,
                                       f"the chance {text}")
    return text


def test_the_demos_settings_show_the_packages_chance(page):
    type_session(page, "conservative", **DEMO)
    chance_shown(page, session_odds(0.5, 100, 20, 50, mode="conservative", max_bet_per_chance=5000))
    assert page.find_element(By.CSS_SELECTOR, "#chance .big .mark").text == "exact"
    assert "conservative mode" in page.find_element(By.ID, "session-words").text


def test_a_change_of_mode_changes_the_chance(page):
    type_session(page, "conservative", **DEMO)
    conservative = chance_shown(page, session_odds(0.5, 100, 20, 50, mode="conservative", max_bet_per_chance=5000))
    Select(page.find_element(By.NAME, "mode")).select_by_value("plain")
    assert chance_shown(page, session_odds(0.5, 100, 20, 50, max_bet_per_chance=5000)) != conservative


def test_a_bad_goal_is_told_beside_the_goal_input(page):
    type_into(page, "goal", "-5")
    with pytest.raises(ValueError) as refused:
        Session(0.5, 100, -5, 50)
    beside = page.find_element(By.XPATH, "//input[@name='goal']/following-sibling::p[@class='error']")
    waiting(page).until(lambda b: beside.text == refused.value.reason)
    assert page.find_element(By.NAME, "goal").get_attribute("aria-invalid") == "true"
    others = [e.text for e in page.find_elements(By.CSS_SELECTOR, ".error") if e.text and e != beside]
    assert others == []
    assert "stale" in page.find_element(By.ID, "chance").get_attribute("class")


def test_the_map_shows_its_progress_then_its_picture(page):
    type_into(page, "base_unit", "0.05")
    type_into(page, "goals", "10:50:10")
    type_into(page, "losses", "20:100:20")
    page.find_element(By.ID, "draw-map").click()
    bar = page.find_element(By.CSS_SELECTOR, "#map progress")
    waiting(page, poll_frequency=0.02).until(
        lambda b: bar.is_displayed() and 0 < float(bar.get_attribute("value")) < 1, "the map's progress")
    picture = page.find_element(By.CSS_SELECTOR, "#map img")
    waiting(page).until(lambda b: picture.is_displayed() and page.execute_script(
        "return arguments[0].complete && arguments[0].naturalWidth > 0", picture), "the map's picture")
    assert not bar.is_displayed()
    assert page.find_element(By.CSS_SELECTOR, "#map .status").text == "5 goals x 5 loss limits"


def test_the_seasons_figures_are_the_packages(page):
    type_session(page, "conservative", **DEMO)
    type_into(page, "pot", "500")
    type_into(page, "sessions", "10")
    session = Session(0.5, 100, 20, 50, mode="conservative", max_bet_per_chance=5000)
    season = season_outlook(session, pot=500, sessions=10)
    expected = [[name.strip(), value.strip()] for name, value in player.season_rows(season)]
    waiting(page).until(lambda b: [[cell.text for cell in row.find_elements(By.TAG_NAME, "td")[:2]]
                                               for row in b.find_elements(By.CSS_SELECTOR, "#season tr")] == expected,
                                    "the season's figures")
    assert page.find_element(By.CSS_SELECTOR, "#season .head").text == player.season_head(season)
    marks = page.find_elements(By.CSS_SELECTOR, "#season td .mark")
    assert [mark.text for mark in marks] == ["exact", "normal formula"] + ["exact"] * (len(expected) - 2)
    assert marks[0].get_attribute("title") == f"within {season.error_bound:.1e} of the chain's true value"
    picture = page.find_element(By.CSS_SELECTOR, "#season img")
    waiting(page).until(lambda b: picture.is_displayed() and page.execute_script(
        "return arguments[0].complete && arguments[0].naturalWidth > 0", picture), "the season's picture")


@pytest.mark.parametrize(("width", "height"), [(1280, 800), (390, 844)])
def test_the_page_fits_a_laptop_and_a_phone(page, width, height):
    page.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                         {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 700})
    page.refresh()
    wait_for_figures(page)
    assert page.execute_script("return document.documentElement.scrollWidth <= window.innerWidth")
    first = page.find_element(By.ID, "base_unit").rect
    assert 0 <= first["x"] and first["x"] + first["width"] <= width
    assert page.find_element(By.ID, "p-goal").is_displayed()
