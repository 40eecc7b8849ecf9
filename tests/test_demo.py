"""The demo: the story it prints on a fixed seed (the chance of the mode
played and its cost, the ranking with its costs, why the host's pick reads
high, the season ahead, the stop reason), where the host put everything,
its one-line refusals, and its model of how long a placement takes held
against the live session's own pauses."""

import json
import re
import shutil
import subprocess
from pathlib import Path

import pytest

# Each: the table's limit for one chance, the options, the lines the story
# holds, in order.
STORIES = [
    (5000, [], [
        "Varkel at the virtual table in Conservative mode (the demo's default, as the host's form hands it over), "
        "on a virtual clock: ",
        "  Conservative mode, handed to the host in ",
        "  exact, Conservative mode as played:  50.62%",
        "  its expected loss, exact:              7.79 a session, 2.70% of the 288.18 it stakes on average",
        "  the host's estimate:                 50.93% of 10,000 simulated sessions",
        "    the host's simulator plays the plain progression, whose exact chance is 51.07%:",
        "The base unit, by the exact chances of the table's chips in Conservative mode (--all-chips: every chip, "
        "with what a session costs)",
        re.compile(r"  the host's search picks 1\.00 \([0-9.]+ s, on estimates of the plain progression\): "
                   r"the exact best, in Conservative mode too"),
        "  its estimate, 51.40% ± 0.98 percentage points (10,000 sessions, 95%), is of the plain progression, where "
        "its exact chance is 51.28%",
        "  it reads 0.12 percentage points high, as the highest of 7 estimates (one for each chip rated) does: 51.47% "
        "on average, above the best exact chance 51.28% (1.00)",
        "  the session plays 0.50 as the demo's default base unit (--base-unit), though 1.00 dominates it: a chance "
        "of 51.46% against 50.62%, an expected loss of 5.44 against 7.79",
        "A season: 30 sessions from a pot of 5 bankrolls (500.00), Conservative mode as played",
        "  broke (the pot below one bankroll) 18.55% exact, 20.52% by the normal formula on the same line; ahead 7.04% "
        "exact",
        "The end: Lost, balance 62.00 (best balance 113.00)",
        "  the next stake, 15.00 at step 10, would have taken the balance to 47.00, below the floor 50.00",
        "  50.62% at the start, then 51.60%, 50.73%, 49.01%, 57.67%, 56.74%, ..., 16.37% before the last spin, "
        "0.00% at the end",
    ]),
    # The host's estimates are of the plain progression: its pick is the
    # plain mode's best, not that "too".
    (5000, ["--mode", "plain", "--base-unit", "1"], [
        re.compile(r"  the host's search picks 1\.00 \([0-9.]+ s, on estimates of the plain progression\): "
                   r"the exact best"),
        "  the session plays 1.00 as the base unit it was given (--base-unit) and the host's pick: the exact best",
    ]),
    # The pick is the chip played: its estimate before play and the search's are two estimates of one chance.
    # The whole account: every chip's row, and the reckoning of the highest estimate.
    (5000, ["--seed", "2", "--mode", "PLAIN", "--all-chips"], [
        "Varkel at the virtual table in Plain mode (--mode), on a virtual clock: ",
        "  Plain mode, handed to the host in ",
        "  exact, Plain mode as played:         51.07%",
        "  its expected loss, exact:              7.10 a session, 2.70% of the 262.60 it stakes on average",
        "  the host's estimate:                 50.45% of 10,000 simulated sessions",
        "The base unit: the table's chips by their exact chance, Plain mode",
        "           chip   chance  noise      loss   share     spins",
        "    1.     1.00   51.28%  ±0.98      5.03   2.70%      21.7  best",
        "    2.     0.50   51.07%  ±0.98      7.10   2.70%      44.5  played; the host's pick; within an estimate's "
        "noise of the best; dominated by 1.00",
        "    3.     2.00   49.72%  ±0.98      3.52   2.70%      10.3  within an estimate's noise of the best",
        "    4.     0.20   47.96%  ±0.98     10.97   2.70%     110.9  dominated by 2.00",
        "  its estimate, 51.39% ± 0.98 percentage points (10,000 sessions, 95%), is of the plain progression, where "
        "its exact chance is 51.07%",
        "  it reads 0.32 percentage points high, as the highest of 7 estimates",
        "    the highest of 7 such estimates reads 51.39% or more in 56.41% of searches",
        "    the estimate before play, 50.45%, is another 10,000 sessions of the same chip",
        "  the session plays 0.50 as the demo's default base unit (--base-unit) and the host's pick, though 1.00 "
        "dominates it: a chance of 51.28% against 51.07%, an expected loss of 5.03 against 7.10",
        "A season: 30 sessions from a pot of 5 bankrolls (500.00), Plain mode as played",
        "  broke (the pot below one bankroll) 15.51% exact, 17.27% by the normal formula on the same line; ahead 9.39% "
        "exact",
        "The end: Won, balance 121.00 (best balance 121.00)",
        "  the balance 121.00 reached the goal line 120.00",
        "  51.07% at the start, then 52.02%",
    ]),
    (4, ["--seed", "5", "--no-estimates"], [
        re.compile(r"  Conservative mode, handed to the host in (/|[A-Z]:\\).*"),  # a whole path
        "  exact, Conservative mode as played:  33.30%",
        "  the session plays 0.50 as the demo's default base unit (--base-unit): 6.26 percentage points below the "
        "exact best 0.10",
        "The end: Table Limit, balance 93.00 (best balance 106.50)",
        "  the next stake, 15.00 at step 10, puts 5.00 on each chance, which counts as 5, above the table's limit of "
        "4.00 a chance",
    ]),
]


@pytest.mark.parametrize("table_limit, options, story", STORIES)
def test_the_demo_tells_the_story_of_the_mode_it_plays(run_python, tmp_path, table_limit, options, story):
    host = tmp_path / "host"
    done = run_python(f"import sys, demo, virtual_table\n"
                      f"virtual_table.TABLE.limits[6] = {table_limit}\n"
                      f"sys.exit(demo.main({[*options, '--data-dir', str(host)]!r}))")
    lines = done.stdout.splitlines()
    found = 0
    for wanted in story:
        found = next((k for k in range(found, len(lines))
                      if (lines[k].startswith(wanted) if isinstance(wanted, str) else wanted.fullmatch(lines[k]))),
                     None)
        assert found is not None, f"{wanted!r} not in order in:\n{done.stdout}"
    # The base unit in four lines under its head, unless the whole account is asked for.
    head = next(k for k, line in enumerate(lines) if line.startswith("The base unit"))
    told = lines[head + 1:lines.index("", head)]
    assert (len(told) > 4) if "--all-chips" in options else (len(told) <= 4), told
    assert done.stderr == ""
    assert "  the table's money, " in done.stdout and "agrees with the session after every round" in done.stdout
    assert f"  record:    {host / 'rondivo.sqlite3'} (session 1, " in done.stdout
    assert len(list((host / "outbox").glob("*.eml"))) == 1
    assert len(list((host / "graphs").glob("*.png"))) == 1
    # The session read the mode and emptied the settings file, as it does the host's.
    assert (host / "AppData" / "Brenvolt_Roulette" / "form_data.txt").stat().st_size == 0
    assert (host / "chance-after-each-spin.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


@pytest.fixture
def demo(monkeypatch, tmp_path):
    """The demo in this process, its host folders in tmp_path and the
    environment it sets put back afterwards."""
    import demo

    monkeypatch.setenv("RONDIVO_DATA_DIR", str(tmp_path))
    monkeypatch.setenv("APPDATA", str(tmp_path / "AppData"))
    return demo


@pytest.mark.parametrize("options, message", [
    ("--mode bold", "argument --mode: plain or conservative, not 'bold'"),
    ("--betting-seconds 0", "argument --betting-seconds: must be above 0, not 0"),
    # A number refused is echoed as it was typed.
    ("--goal -5", "--goal must be at least 0, not -5"),
    ("--base-unit -0.5", "--base-unit must be a positive number, not -0.5"),
    ("--max-loss 5O", "argument --max-loss: not a number: '5O'"),
    ("--betting-seconds 0.3 --spin-seconds 0.2",
     "--betting-seconds 0.3 is too short: placing the stake of step 33 (49.50) takes 2.61 s; "
     "the shortest betting window that works on the virtual clock is 2.7 s"),
    ("--real-time --betting-seconds 0.3 --spin-seconds 0.2",
     "--betting-seconds 0.3 is too short: placing the stake of step 33 (49.50) takes 2.61 s; "
     "the shortest betting window that works in real time is 2.9 s"),
])
def test_the_demo_refuses_in_one_line_before_play(demo, capsys, tmp_path, options, message):
    assert demo.main(options.split()) == 2
    out, err = capsys.readouterr()
    assert out == "" and err == f"demo: error: {message}\n"
    assert not (tmp_path / "AppData").exists()  # no settings handed over, nothing played


ROOT = Path(__file__).resolve().parent.parent


@pytest.mark.posix_scripts
@pytest.mark.parametrize("options, status, said", [
    (["--mode", "conservatve"], 2, "demo: error: argument --mode: plain or conservative, not 'conservatve'\n"),
    (["--help"], 0, "usage: demo "),
    (["--mode", "Plain", "--seed", "3"], 0, None),
])
def test_the_demo_command_reads_its_options_before_the_set_up(tmp_path, options, status, said):
    """demo.sh with a set-up that only notes it ran: its options are read
    first, by the standard library alone."""
    (tmp_path / "scripts").mkdir()
    (tmp_path / "host").mkdir()
    shutil.copy(ROOT / "scripts" / "demo.sh", tmp_path / "scripts")
    shutil.copy(ROOT / "host" / "demo_options.py", tmp_path / "host")
    (tmp_path / "scripts" / "setup.sh").write_text('echo set-up >"$(dirname "${BASH_SOURCE[0]}")/../ran"; exit 0\n')
    done = subprocess.run(["bash", str(tmp_path / "scripts" / "demo.sh"), *options], capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == status, done.stderr
    assert (tmp_path / "ran").exists() == (said is None)
    if said is not None:
        assert (done.stdout + done.stderr).startswith(said)


@pytest.mark.parametrize("typed, spelled", [("CONSERVATIVE", "Conservative"), (" plain", "Plain")])
def test_the_mode_is_taken_in_either_case_and_handed_over_as_the_host_spells_it(demo, typed, spelled):
    mode = demo.parse_arguments(["--mode", typed]).mode
    assert json.loads(demo.hand_over_mode(mode).read_text()) == {"option_menu_mode": spelled}


PLACEMENTS = """
import json, sys
import demo, dealer, virtual_table

# The virtual time from the opening of each round's window to its close.
taken = []
close = dealer.Dealer.bet_time_closed

def timed(self, option):
    taken.append((self.clock.time() - self._window, float(virtual_table.TABLE.bets.total())))
    return close(self, option)

dealer.Dealer.bet_time_closed = timed
options = sys.argv[1:] + ["--no-estimates", "--no-graph", "--data-dir", "host"]
assert demo.main(options) == 0
import Rondivo, Varkel
parsed = demo.parse_arguments(options)
print(json.dumps([(seconds, demo.placing_seconds(Varkel, Rondivo, parsed, stake)) for seconds, stake in taken]))
"""


@pytest.mark.parametrize("options", [
    ["--seed", "1"],
    ["--seed", "5", "--casino", "Stake_us", "--base-unit", "1"],  # a pause before each double press too
])
def test_the_demos_placement_times_are_the_live_sessions_pauses(run_python, tmp_path, options):
    script = tmp_path / "placements.py"
    script.write_text(PLACEMENTS)
    done = run_python(f"import runpy, sys; sys.argv = ['placements', *{options!r}]; runpy.run_path('placements.py')")
    rounds = json.loads(done.stdout.splitlines()[-1])
    assert rounds and all(abs(taken - modelled) < 1e-9 for taken, modelled in rounds), rounds
    assert any(modelled > 1 for _, modelled in rounds)  # double presses among them


@pytest.mark.parametrize(("balances", "limits_line"), [
    ([100, 98.5, 101.5, 120.5], "won at 120.50; goal line 120.00, floor 50.00"),
    ([100, 98.5, 62], "ended at 62.00, short of the goal; goal line 120.00, floor 50.00"),
])
def test_the_hosts_graph_draws_the_goal_line_and_the_floor_it_set(monkeypatch, balances, limits_line):
    import Morvane

    monkeypatch.setattr(Morvane, "limits", None)
    Morvane.show_limits(120, 50)
    graph = Morvane.LiveGraph("Live Stats", "Varkel", "icon.ico", 100)
    x_values = [0, 1, *range(3, len(balances) + 1)]  # the last x value is the spin counter
    graph.update_graph("Varkel", x_values, balances, 1.5)
    balance_axes = graph.figure().axes[0]
    drawn = {line.get_label(): list(line.get_ydata()) for line in balance_axes.lines}
    assert drawn == {"balance": balances, "starting balance 100.00": [100, 100], "goal line 120.00": [120, 120],
                     "floor 50.00": [50, 50]}
    assert list(balance_axes.lines[0].get_xdata()) == x_values  # as handed over
    assert balance_axes.get_title() == f"Live Stats: Varkel\n{limits_line}"
