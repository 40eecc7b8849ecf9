"""The planner's page in headless Chromium (Debian's chromium and
chromium-driver, which scripts/test.sh installs), against one `varkel-odds
serve` in a process of its own, at the demo's settings (0.5, 100, 20, 50,
Conservative mode, a table limit of 5000 a chance).  Each round is one
keystroke: the last digit of a new table limit (5001, 5002, ...; no stake
comes near it, so the figures stay the demo's, but the server has solved
none of these sessions before).  Prints, measured in this run from the
keystroke's input event (the page's pause in the typing included):

1. when the chance of the goal is shown (the first figure), and when the
   last panel's answer is on the page, its pictures drawn (the whole
   answer), each round's median and worst, and their ratio;
2. the same while a session in progress is typed beside it.

    python bench/bench_planner_page.py [--rounds N]
"""

import argparse
import shutil
import statistics
import subprocess
import sys

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

DEMO = {"base_unit": "0.5", "initial_balance": "100", "goal": "20", "max_loss": "50", "max_bet_per_chance": "5000"}
STATE = {"balance": "85", "peak": "100", "next": "7"}

# Every change of the panels is stamped; the page is quiet once no panel is
# busy and nothing changed for a while.
WATCH = """
window.benchStamps = {input: 0, goal: 0, last: 0};
document.addEventListener("input", () => { window.benchStamps.input = performance.now(); }, true);
new MutationObserver(records => {
  const now = performance.now();
  window.benchStamps.last = now;
  if (records.some(r => document.getElementById("p-goal").contains(r.target))) window.benchStamps.goal = now;
}).observe(document.body, {subtree: true, childList: true, attributes: true, characterData: true});
"""
QUIET = """
const s = window.benchStamps, now = performance.now();
return !document.querySelector(".busy") && s.input > 0 && now - s.input > 1000 && now - s.last > 500
  ? [s.goal - s.input, s.last - s.input] : null;
"""


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or ""
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--window-size=1280,800"):
        options.add_argument(argument)
    return webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)


def type_into(driver, name, text):
    field = driver.find_element(By.NAME, name)
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys(text)


def quiet(driver):
    return WebDriverWait(driver, 120, poll_frequency=0.05).until(lambda d: d.execute_script(QUIET))


def rounds_of(driver, rounds, first_limit):
    """Each round's (first figure, whole answer) in seconds."""
    times = []
    for k in range(rounds):
        limit = str(first_limit + k)
        type_into(driver, "max_bet_per_chance", limit[:-1])
        quiet(driver)
        driver.execute_script("window.benchStamps.goal = 0;")
        driver.find_element(By.NAME, "max_bet_per_chance").send_keys(limit[-1])
        goal, whole = quiet(driver)
        assert goal > 0, "the chance of the goal was not shown again"
        times.append((goal / 1000, whole / 1000))
    return times


def report(name, times):
    first = [f for f, _ in times]
    whole = [w for _, w in times]
    ratios = [w / f for f, w in times]
    print(f"  {name:<22} first figure {statistics.median(first) * 1000:6.0f} ms (worst {max(first) * 1000:5.0f})   "
          f"whole answer {statistics.median(whole) * 1000:6.0f} ms (worst {max(whole) * 1000:5.0f})   "
          f"whole / first {statistics.median(ratios):4.2f}x (worst {max(ratios):4.2f}x)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=10)
    args = parser.parse_args()
    server = subprocess.Popen([sys.executable, "-m", "varkel_odds", "serve", "--no-browser"],
                              stdout=subprocess.PIPE, text=True)
    driver = browser()
    try:
        address = server.stdout.readline().split()[4]
        driver.get(address)
        driver.execute_script(WATCH)
        WebDriverWait(driver, 60).until(lambda d: d.find_elements(By.NAME, "base_unit"))
        for name, text in DEMO.items():
            type_into(driver, name, text)
        Select(driver.find_element(By.NAME, "mode")).select_by_value("conservative")
        quiet(driver)
        print(f"a keystroke's answer on the page at the demo's settings, {args.rounds} rounds "
              "(from the keystroke, the pause in the typing included):")
        report("from the start", rounds_of(driver, args.rounds, 5001))
        for name, text in STATE.items():
            type_into(driver, name, text)
        quiet(driver)
        report("a session in progress", rounds_of(driver, args.rounds, 6001))
    finally:
        driver.quit()
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
