"""The planner's page in a real browser (headless Chromium driven by
Selenium): what a player types, and what the page then shows: every panel,
its pictures drawn with the package's marks and words, on a laptop and on a
phone."""

import os
import shutil
import time

import pytest

webdriver = pytest.importorskip("selenium.webdriver")
pytest.importorskip("starlette")
pytest.importorskip("uvicorn")

from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.common.exceptions import StaleElementReferenceException  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import Select, WebDriverWait  # noqa: E402

from varkel_odds import Session, pictures, player, session_odds  # noqa: E402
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


def on_a_phone(browser, height=844):
    browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                            {"width": 390, "height": height, "deviceScaleFactor": 1, "mobile": True})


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
    waiting(page).until(lambda b: b.find_elements(By.CSS_SELECTOR, "#map figure svg"), "the map's picture")
    assert not bar.is_displayed()
    assert page.find_element(By.CSS_SELECTOR, "#map .status").text == "5 goals x 5 loss limits"
    # Its cells and their figures, the package's.
    grid = pictures.goal_map(Session(0.05, 100, 20, 50).map(range(10, 51, 10), range(20, 101, 20)))
    shown = texts(page, "#map")
    for row in grid.texts:
        assert all(text in shown for text in row)
    assert grid.title[0] == title_of(page, "#map")


def test_the_seasons_figures_are_the_packages(page):
    type_session(page, "conservative", **DEMO)
    type_into(page, "pot", "500")
    type_into(page, "sessions", "10")
    session = Session(0.5, 100, 20, 50, mode="conservative", max_bet_per_chance=5000)
    season = session.season(pot=500, sessions=10)
    expected = [[name.strip(), value.strip()] for name, value in player.season_rows(season)]
    waiting(page).until(lambda b: [[cell.text for cell in row.find_elements(By.TAG_NAME, "td")[:2]]
                                               for row in b.find_elements(By.CSS_SELECTOR, "#season tr")] == expected,
                                    "the season's figures")
    assert page.find_element(By.CSS_SELECTOR, "#season .head").text == player.season_head(season)
    marks = page.find_elements(By.CSS_SELECTOR, "#season td .mark")
    assert [mark.text for mark in marks] == ["exact", "normal formula"] + ["exact"] * (len(expected) - 2)
    assert marks[0].get_attribute("title") == f"within {season.error_bound:.1e} of the chain's true value"
    waiting(page).until(lambda b: title_of(b, "#season") == pictures.season(season).title[0], "the season's picture")


def texts(browser, panel):
    """The words written in a panel's picture."""
    return browser.execute_script(
        "return [...document.querySelectorAll(arguments[0] + ' figure svg text')].map(t => t.textContent)", panel)


def title_of(browser, panel):
    """A picture's title, its lines as one."""
    return " ".join(browser.execute_script(
        "return [...document.querySelectorAll(arguments[0] + ' figure svg text[font-weight=\"600\"]')]"
        ".map(t => t.textContent)", panel))


def strokes(browser, panel):
    return set(browser.execute_script(
        "return [...document.querySelectorAll(arguments[0] + ' figure svg line')].map(l => l.getAttribute('stroke'))",
        panel))


def test_every_panel_shows_its_answer_after_a_keystroke(page):
    type_session(page, "conservative", **DEMO)
    wait_for_figures(page)
    for name, text in {"balance": "85", "peak": "100", "next": "7"}.items():
        type_into(page, name, text)
    page.find_element(By.NAME, "results").send_keys("62\n51\n125.5")  # sessions played, pasted
    page.find_element(By.NAME, "goal").send_keys(Keys.BACK_SPACE, "5")  # the goal 20 made 25
    session = Session(0.5, 100, 25, 50, mode="conservative", max_bet_per_chance=5000)
    chance_shown(page, session.odds())
    wait_for_figures(page)
    panels = page.find_elements(By.CSS_SELECTOR, "section[data-kind]:not([data-asked])")
    assert [p.get_attribute("id") for p in panels if "stale" in p.get_attribute("class")] == []
    for panel in panels:
        filled = panel.find_elements(By.CSS_SELECTOR, "table.rows tbody tr, figure svg")
        assert filled, f"the panel {panel.get_attribute('id')} shows nothing"
    assert page.find_element(By.CSS_SELECTOR, "#state tbody tr td:nth-child(3)").text == \
        player.end_rows(session.at(85, 100, 7).odds())[0][1].strip()


@pytest.mark.parametrize(("panel", "picture"), [
    ("#picture", lambda session: pictures.final_balances(session.at(85, 100, 7).odds())),
    ("#spins", lambda session: pictures.session_length(session.length(), 40)),
    ("#season", lambda session: pictures.season(session.season(pot=500, sessions=30))),
])
def test_a_picture_carries_the_packages_marks_and_words(page, panel, picture):
    type_session(page, "conservative", **DEMO)
    for name, text in {"balance": "85", "peak": "100", "next": "7"}.items():
        type_into(page, name, text)
    expected = picture(Session(0.5, 100, 20, 50, mode="conservative", max_bet_per_chance=5000))
    waiting(page).until(lambda b: title_of(b, panel) == " ".join(expected.title), "the picture's title")
    shown = texts(page, panel)
    for chart in expected.charts:
        lines = [*chart.marks, *chart.levels]
        words = [chart.x_label, chart.y_label, *(line.label for line in lines), *(bars.label for bars in chart.bars),
                 *(steps.label for steps in chart.steps)]
        assert [word for word in words if word not in shown] == []
        assert {line.colour for line in lines} <= strokes(page, panel)
    assert page.find_element(By.CSS_SELECTOR, f"{panel} figcaption .mark").text == expected.mark


@pytest.mark.parametrize("kind", ["svg", "png"])
def test_a_picture_is_saved_as_svg_or_png(page, tmp_path, kind):
    page.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": str(tmp_path)})
    waiting(page).until(lambda b: b.find_elements(By.CSS_SELECTOR, "#picture figure svg"), "the picture")
    page.find_element(By.XPATH, f"//section[@id='picture']//button[text()='{kind.upper()}']").click()
    saved = tmp_path / f"final-balance.{kind}"
    waiting(page).until(lambda b: saved.exists() and saved.stat().st_size > 0, "the saved picture")
    time.sleep(0.2)  # written whole
    start = saved.read_bytes()[:200]
    assert start.startswith(b"\x89PNG") if kind == "png" else start.startswith(b"<svg")


def test_the_sessions_inputs_are_drawn_from_its_settings(page, served):
    fields = page.execute_script("return fetch('/api/settings').then(r => r.json())")["fields"]
    inputs = page.find_elements(By.CSS_SELECTOR, "#settings .field")
    assert [(i.find_element(By.TAG_NAME, "label").text, i.find_element(By.CSS_SELECTOR, "input, select")
             .get_attribute("name")) for i in inputs] == [(f["label"], f["name"]) for f in fields]
    wheel = Select(page.find_element(By.NAME, "wheel"))
    assert [o.get_attribute("value") for o in wheel.options] == ["single-zero", "double-zero"]


def test_a_panel_shows_its_own_error_while_another_input_is_bad(page):
    type_into(page, "goal", "-5")
    type_into(page, "pot", "-1")
    beside_pot = page.find_element(By.CSS_SELECTOR, ".error[data-for='pot']")
    waiting(page).until(lambda b: beside_pot.text, "the pot's own error")
    assert page.find_element(By.CSS_SELECTOR, ".error[data-for='goal']").text
    season = page.find_element(By.ID, "season")
    assert "stale" in season.get_attribute("class")
    assert season.find_element(By.CSS_SELECTOR, ".status").text == \
        "Waiting for the inputs marked in red: Goal (profit), Pot for the season."
    # Greyed whole, its heading too; its reason readable.
    assert float(season.find_element(By.TAG_NAME, "h2").value_of_css_property("opacity")) < 1
    assert float(season.find_element(By.CSS_SELECTOR, ".status").value_of_css_property("opacity")) == 1


WIDER_THAN_THE_SCREEN = """
const width = window.innerWidth;
return [...document.querySelectorAll("body *")].filter(e => {
  const box = e.getBoundingClientRect();
  return box.width > 0 && (box.left < -0.5 || box.right > width + 0.5);
}).map(e => `${e.tagName.toLowerCase()}#${e.id}.${e.className.baseVal ?? e.className}`);
"""


# A choice shows its longest word whole: the arrow and the padding beside it.
CUT_CHOICES = """
const measure = document.createElement("canvas").getContext("2d");
return [...document.querySelectorAll("select")].filter(select => {
  const style = getComputedStyle(select);
  measure.font = `${style.fontSize} ${style.fontFamily}`;
  const widest = Math.max(...[...select.options].map(option => measure.measureText(option.text).width));
  return select.clientWidth < widest + 24;
}).map(select => select.name);
"""


@pytest.mark.parametrize("width", [1280, 390])
def test_nothing_is_wider_than_the_screen_and_no_control_is_cut(page, width):
    type_session(page, "conservative", **DEMO)
    for name, text in {"balance": "85", "peak": "100", "next": "7"}.items():
        type_into(page, name, text)
    page.find_element(By.ID, "draw-map").click()
    waiting(page).until(lambda b: b.find_elements(By.CSS_SELECTOR, "#map figure svg"), "the map")
    if width < 700:
        on_a_phone(page)
    wait_for_figures(page)
    waiting(page).until(lambda b: not b.execute_script(WIDER_THAN_THE_SCREEN), "the page to fit")
    assert page.execute_script("return document.documentElement.scrollWidth <= window.innerWidth")
    assert page.execute_script(CUT_CHOICES) == []
    # Every picture drawn at its panel's width.
    for svg in page.find_elements(By.CSS_SELECTOR, "figure svg"):
        assert svg.rect["width"] <= svg.find_element(By.XPATH, "ancestor::section").rect["width"]


def test_on_a_phone_the_chance_stays_in_sight_while_typing(page):
    on_a_phone(page, height=500)  # the keyboard takes the rest
    pot = page.find_element(By.NAME, "pot")
    page.execute_script("arguments[0].scrollIntoView({block: 'center'})", pot)
    type_into(page, "goal", "25")
    odds = session_odds(0.5, 100, 25, 50)
    summary = page.find_element(By.ID, "summary-goal")
    waiting(page).until(lambda b: summary.text == f"{odds.p_goal * 100:.4f} %", "the chance in the summary")
    page.execute_script("arguments[0].scrollIntoView({block: 'center'})", pot)
    box = page.execute_script("return arguments[0].getBoundingClientRect().toJSON()", summary)
    assert 0 <= box["top"] and box["bottom"] <= 500
    assert page.execute_script("return arguments[0].getBoundingClientRect().top", pot) > box["bottom"]
    assert box["height"] < 40, "the figure and its % on one line"
