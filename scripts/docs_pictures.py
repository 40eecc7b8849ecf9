"""Draws the pictures of the README and the guides into docs/ with the package's own helpers, so
that they show what the package draws today, and takes the planner's page
in headless Chromium (Debian's chromium and chromium-driver, which
scripts/test.sh installs).  Run it after a change to a picture, to the
page or to the figures they show (after either set-up command), naming the
pictures to draw again, or none for all of them:

    .venv/bin/python scripts/docs_pictures.py [planner.png season.png ...]
"""

from __future__ import annotations

import shutil
import sys
from pathlib import Path

from varkel_odds import Session, compare_systems, goal_map, reading, season_outlook, session_length, session_odds
from varkel_odds.plots import (plot_final_balances, plot_goal_map, plot_history, plot_season, plot_session_length,
                               plot_systems)

DOCS = Path(__file__).resolve().parent.parent / "docs"
# The command line's resolution, so that a picture it draws looks like these.
DPI = 110

PICTURES = {
    # varkel-odds map 0.5 100 20 50 --goals 5:50:5 --losses 10:100:10 --plot docs/goal-map.png
    "goal-map.png": lambda: plot_goal_map(goal_map(0.5, 100, range(5, 51, 5), range(10, 101, 10))),
    # varkel-odds length 0.5 100 20 50 --seconds-per-spin 40
    "session-length.png": lambda: plot_session_length(session_length(0.5, 100, 20, 50), seconds_per_spin=40),
    # varkel-odds odds 0.5 100 20 50 --max-bet 5 --plot docs/final-balances.png
    "final-balances.png": lambda: plot_final_balances(session_odds(0.5, 100, 20, 50, max_bet_per_chance=5)),
    # varkel-odds season 0.5 100 20 50 --mode conservative --pot 500 --sessions 30 --plot docs/season.png
    "season.png": lambda: plot_season(season_outlook(0.5, 100, 20, 50, mode="conservative", pot=500, sessions=30)),
    # varkel-odds compare 0.5 100 20 50 --max-bet 5 --plot docs/systems.png
    "systems.png": lambda: plot_systems(compare_systems(0.5, 100, 20, 50, max_bet_per_chance=5)),
    # varkel-odds history 0.5 100 20 50 --mode conservative --results docs/sessions.csv --plot docs/history.png
    "history.png": lambda: plot_history(Session(0.5, 100, 20, 50, mode="conservative").history(
        reading.results((DOCS / "sessions.csv").read_text())[0])),
}


# The planner at the demo's settings (host/demo.py: Conservative mode, a
# table that takes at most 5000 a chance), a session in progress beside it,
# the page's season and its map drawn, as wide as a laptop's window and as
# tall as the page.
PLANNER_INPUTS = {"base_unit": "0.5", "initial_balance": "100", "goal": "20", "max_loss": "50",
                  "max_bet_per_chance": "5000", "balance": "85", "peak": "100", "next": "7",
                  "results": "62\n51\n120.5\n121"}
PLANNER_WIDTH = 1280


def take_planner(path: Path) -> None:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select, WebDriverWait

    from varkel_odds.planner.command import running

    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or ""
    for argument in ("--headless=new", "--no-sandbox", f"--window-size={PLANNER_WIDTH},800"):
        options.add_argument(argument)
    with running() as served:
        driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
        try:
            driver.get(served.address)
            # The session's inputs are drawn once the page has the settings' description.
            WebDriverWait(driver, 60).until(lambda d: d.find_elements(By.NAME, "base_unit"))
            for name, text in PLANNER_INPUTS.items():
                field = driver.find_element(By.NAME, name)
                field.send_keys(Keys.CONTROL, "a")
                field.send_keys(text)
            Select(driver.find_element(By.NAME, "mode")).select_by_value("conservative")
            WebDriverWait(driver, 60).until(lambda d: d.find_elements(By.CSS_SELECTOR, "#state tbody tr"))
            driver.find_element(By.ID, "draw-map").click()
            WebDriverWait(driver, 60).until(lambda d: all(d.find_elements(By.CSS_SELECTOR, f"#{panel} figure svg")
                                                          for panel in ("picture", "spins", "season", "map"))
                                            and d.find_elements(By.CSS_SELECTOR, "#history tbody tr")
                                            and not d.find_elements(By.CSS_SELECTOR, ".busy, .stale"))
            height = driver.execute_script("return document.documentElement.scrollHeight")
            driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                   {"width": PLANNER_WIDTH, "height": height, "deviceScaleFactor": 1, "mobile": False})
            driver.save_screenshot(str(path))
        finally:
            driver.quit()


def main(names: list[str]) -> int:
    unknown = sorted(set(names) - {*PICTURES, "planner.png"})
    if unknown:
        print(f"docs_pictures.py: no picture {unknown[0]!r}; the pictures: {', '.join([*PICTURES, 'planner.png'])}",
              file=sys.stderr)
        return 2
    for name, draw in PICTURES.items():
        if not names or name in names:
            draw().savefig(DOCS / name, dpi=DPI)
            print(f"drew {DOCS / name}")
    if not names or "planner.png" in names:
        take_planner(DOCS / "planner.png")
        print(f"took {DOCS / 'planner.png'}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
