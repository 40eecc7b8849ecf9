"""The command line (varkel-odds): what it prints, the one-line errors with
their exit status and an empty standard output, pictures checked before the
work, a progress bar on a terminal only, pipes that close, and a session in
progress asked every question."""

import argparse
import dataclasses
import io
import json
import os
import re
import stat
import subprocess
import sys
import textwrap

import pytest

import varkel_odds.cli
import varkel_odds.reading
from cli_run import cli
from varkel_odds import ArgumentError, Session


def strict_json(text):
    def refuse(constant):
        raise AssertionError(f"not strict JSON: {constant}")
    return json.loads(text, parse_constant=refuse)


def test_cli_prints_the_table_and_the_ranking_by_chance():
    done = cli("odds", 0.5, 100, 20, 50)
    assert done.returncode == 0, done.stderr
    assert "reach the goal line 120.00" in done.stdout and "51.0665 %" in done.stdout
    assert "stop: next stake would pass the floor 50.00" in done.stdout
    assert "(2.70% of the money staked)" in done.stdout
    assert "passes over blocks" not in done.stdout  # plain mode: one pass a block
    done = cli("rank", 0.5, 100, 20, 50, "--chips", "0.5,1,2,500")
    assert done.returncode == 0, done.stderr
    ranked = [line.split()[:2] for line in done.stdout.splitlines() if line.strip()[:2] in ("1.", "2.", "3.")]
    assert ranked == [["1.", "1"], ["2.", "0.5"], ["3.", "2"]]
    assert "within an estimate's noise of the best" in done.stdout and "not rated" in done.stdout
    assert done.stdout.startswith("Chips: bankroll 100, goal +20, loss limit 50 (plain mode")


def test_cli_json_round_trips_and_is_strict():
    session = Session(0.5, 100, 20, 50, mode="conservative", max_bet_per_chance=4)
    settings = (0.5, 100, 20, 50, "--mode", "conservative", "--max-bet", 4, "--json")
    document = strict_json(cli("odds", *settings).stdout)
    odds = session.odds()
    assert Session(**document["session"]) == odds.session
    for name in [f.name for f in dataclasses.fields(odds)[1:]] + ["expected_final_balance", "expected_loss"]:
        value = getattr(odds, name)
        expected = [list(pair) for pair in value] if isinstance(value, tuple) else value
        assert document[name] == expected, name
    ranking = strict_json(cli("rank", *settings, "--chips", "0.5,1").stdout)
    assert Session(**ranking["session"]) == session.rank([0.5, 1]).session
    assert ranking["ranking"]["candidates"] == [dataclasses.asdict(c) for c in session.rank([0.5, 1]).candidates]
    steps = strict_json(cli("steps", *settings).stdout)["steps"]
    assert steps["steps"][6] == {"step": 7, "stake_per_chance": 3.5, "stake": 10.5, "plays_from": 60.5,
                                 "above_floor": 10.5}
    assert steps["next_refused_by"] == "table limit"
    for command, key in (("length", "length"), ("compare", "compare")):
        assert key in strict_json(cli(command, *settings).stdout)


# Each: the command line, what it stands for (the commands the old form is
# read as), and the head of the first table it prints.
OLD_FORMS = [
    ("0.5 100 20 50", ["odds 0.5 100 20 50"], "Exact odds: base unit 0.5"),
    ("0.5 100 20 50 --chips 0.5,1 --mode conservative",
     ["odds 0.5 100 20 50 --mode conservative", "rank 0.5 100 20 50 --chips 0.5,1 --mode conservative"],
     "Exact odds: base unit 0.5"),
    ("0.5 100 20 50 --season 500 30 --pot-goal 700 --steps --threads 2",
     ["odds 0.5 100 20 50 --threads 2", "steps 0.5 100 20 50",
      "season 0.5 100 20 50 --pot 500 --sessions 30 --pot-goal 700 --threads 2"], "Exact odds: base unit 0.5"),
    ("0.5 100 20 50 --from 85 100 7 --length --steps",
     ["odds 0.5 100 20 50 --from 85 100 7", "length 0.5 100 20 50 --from 85 100 7",
      "steps 0.5 100 20 50 --from 85 100 7"], "Exact odds: base unit 0.5"),
    ("0.5 100 20 50 --compare", ["odds 0.5 100 20 50", "compare 0.5 100 20 50"], "Exact odds: base unit 0.5"),
]


@pytest.mark.parametrize(("argv", "commands", "head"), OLD_FORMS)
def test_the_old_form_still_works_and_names_its_commands(argv, commands, head):
    done = cli(*argv.split())
    assert done.returncode == 0, done.stderr
    note = ("varkel-odds: this form without a command goes in the next release; it stands for: "
            + "; ".join(f"varkel-odds {command}" for command in commands))
    assert done.stderr == note + "\n"
    assert done.stdout.startswith(head)
    # The same figures as the commands it stands for, one after another.
    untimed = [re.sub(r"in [0-9.]+ ms", "", cli(*command.split()).stdout) for command in commands]
    assert re.sub(r"in [0-9.]+ ms", "", done.stdout) == "\n".join(untimed)


@pytest.mark.parametrize(("argv", "message"), [
    ("server", "unknown command 'server': did you mean serve?"),
    ("odd 0.5 100 20 50", "unknown command 'odd': did you mean odds?"),
    ("sesaon 0.5 100 20 50", "unknown command 'sesaon': did you mean season?"),
    ("", "give a command (odds, steps, rank, map, length, season, compare, pot, history, serve); varkel-odds --help "
         "tells more"),
    ("rank 0.5 100 20 50", "the following arguments are required: --chips"),
    ("rank 0.5 100 20 50 --chips 1 --from 85 100 7", "unrecognized arguments: --from 85 100 7"),
    ("0.5 100 20 50 --chips 1 --from 85 100 7",
     "--from and rank do not go together: rank is asked before a session starts, --from of a session in progress"),
])
def test_a_command_line_without_its_command_is_refused_with_the_nearest(argv, message):
    done = cli(*argv.split())
    assert (done.returncode, done.stdout) == (2, "")
    assert done.stderr.splitlines()[-1] == f"varkel-odds: error: {message}"


@pytest.mark.parametrize(("words", "mode", "wheel"), [
    (["--mode", "Conservative"], "conservative", "single-zero"),
    (["--mode", " PLAIN ", "--wheel", "Double-Zero"], "plain", "double-zero"),
])
def test_words_are_read_in_any_case(words, mode, wheel):
    document = strict_json(cli("odds", 0.5, 100, 20, 50, *words, "--json").stdout)
    assert (document["session"]["mode"], document["session"]["wheel"]) == (mode, wheel)


def broken_solve(error):
    def solve(*args, **kwargs):
        raise error
    return solve


@pytest.mark.parametrize(("error", "status", "message"), [
    (KeyboardInterrupt(), 130, "varkel-odds: interrupted"),
    (RuntimeError("did not converge"), 1, "varkel-odds: error: did not converge"),
    (MemoryError(), 1, "varkel-odds: error: MemoryError"),
    (ZeroDivisionError("a slip of ours"), 1, "varkel-odds: error: unexpected ZeroDivisionError: a slip of ours"),
])
def test_cli_failures_are_status_1_and_ctrl_c_130(monkeypatch, capsys, error, status, message):
    monkeypatch.setattr(Session, "odds", broken_solve(error))
    assert varkel_odds.cli.main(["odds", "0.5", "100", "20", "50"]) == status
    out, err = capsys.readouterr()
    assert out == "" and err == message + "\n"


@pytest.mark.parametrize("argv", [["odds", "--plot", "ends.png"], ["map", "--goals", "5,10", "--plot", "map.png"],
                                  ["season", "--pot", "500", "--sessions", "3", "--plot", "s.png"]])
def test_cli_without_matplotlib_fails_before_any_solve(monkeypatch, capsys, tmp_path, argv):
    for name in ("matplotlib", "matplotlib.figure"):
        monkeypatch.setitem(sys.modules, name, None)
    monkeypatch.delitem(sys.modules, "varkel_odds.plots", raising=False)
    monkeypatch.setattr(Session, "odds", broken_solve(AssertionError("solved")))
    monkeypatch.chdir(tmp_path)
    assert varkel_odds.cli.main([argv[0], "0.5", "100", "20", "50", *argv[1:]]) == 1
    out, err = capsys.readouterr()
    assert out == ""
    assert err == "varkel-odds: error: --plot needs the package matplotlib (pip install matplotlib)\n"


@pytest.mark.parametrize(("command", "flags"), [
    ("odds", ["--plot"]),
    ("steps", ["--from", "each=X or total=X", "--max-memory"]),
    ("rank", ["--chips"]),
    ("map", ["--goals", "--losses", "--of", "--plot"]),
    ("length", ["--seconds-per-spin", "--from"]),
    ("season", ["--pot", "--sessions", "--pot-goal", "--plot"]),
    ("compare", ["--plot"]),
    ("pot", ["--risk", "--sessions", "--pot-goal", "--plot"]),
    ("history", ["--results", "--plot"]),
])
def test_each_commands_help_describes_the_session_and_its_own_options(command, flags):
    text = varkel_odds.cli.command_parser(command).format_help()
    for flag in ["--mode", "--wheel", "--max-bet", "--json", *flags]:
        assert flag in text, flag
    assert "INITIAL + GOAL" in text and f"example:\n  varkel-odds {command} 0.5 100 20 50" in text
    # A ranking, a map, a season and the systems are asked before a session starts.
    assert ("--from" in text) == (command in ("odds", "steps", "length"))
    top = varkel_odds.cli._top_parser().format_help()
    assert f"  {command} " in top and "serve" in top


def test_cli_draws_the_plot_and_the_map_and_names_the_files(tmp_path):
    ends = cli("odds", 1, 100, 10, 30, "--plot", "ends", cwd=tmp_path)
    grid = cli("map", 1, 100, 10, 30, "--goals", "5,10,20", "--losses", "10:30:10", "--plot", "map.svg", "--of", "Loss",
               cwd=tmp_path)
    assert ends.returncode == grid.returncode == 0, ends.stderr + grid.stderr
    assert (tmp_path / "ends.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert (tmp_path / "map.svg").read_text().lstrip().startswith("<?xml")
    assert "final balances drawn in ends.png" in ends.stdout
    assert "map of the expected loss over 3 goals x 3 loss limits drawn in map.svg" in grid.stdout
    assert sorted(p.name for p in tmp_path.iterdir()) == ["ends.png", "map.svg"]  # no temporary left


def test_a_small_map_is_a_table_and_a_large_one_needs_a_picture():
    done = cli("map", 0.5, 100, 20, 50, "--goals", "10,20", "--losses", "50")
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[-2:] == ["         +10     +20", "  50  68.24%  51.07%"]
    big = cli("map", 0.5, 100, 20, 50, "--goals", "1:20:1")
    assert big.returncode == 2 and "20 goals x 1 loss limits do not fit a table" in big.stderr


def test_what_reaches_a_pipe_is_utf8_on_windows_too(tmp_path):
    # Windows' code page for a pipe (cp1252 in the West) has no Cyrillic, and
    # writes its ± as a byte that is no UTF-8.
    done = cli("odds", 0.5, 100, 20, 50, "--plot", "ставки.png", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert "final balances drawn in ставки.png" in done.stdout
    assert "±0.98" in cli("rank", 0.5, 100, 20, 50, "--chips", "1,2").stdout


def apis_verdict(setting, value):
    """The API's refusal of a session's setting, in the command line's words."""
    try:
        Session(0.5, 100, 20, 50, **{setting: value})
    except ArgumentError as e:
        return f"{varkel_odds.cli.CLI_NAMES[setting]} {e.reason}"
    raise AssertionError(f"the API takes {setting}={value!r}")


def argparses_verdict(choices, value):
    """argparse's refusal of a value not among the choices, in the words of
    the Python that runs the tests (3.12.9 quotes no choice, 3.12.1 did)."""
    parser = argparse.ArgumentParser(exit_on_error=False)
    parser.add_argument("--option", choices=choices)
    try:
        parser.parse_args(["--option", value])
    except argparse.ArgumentError as e:
        return str(e).removeprefix("argument --option: ")
    raise AssertionError(f"argparse takes {value!r}")


# Each: the arguments (split at spaces, or a list), the exit status, the
# start of the one line on standard error.  Standard output stays empty and
# no traceback shows.
FAILURES = [
    ("odds x 100 20 50", 2, "BASE: not a number: 'x'"),
    ("odds 0.5 100 20", 2, "the following arguments are required: MAX_LOSS"),
    ("odds 0.5 100 1e13 50", 2, "GOAL must be at most 1e12 in magnitude, not 1e13"),  # as typed
    ("odds 0.5 100 1e999 50", 2, "GOAL must be a finite number, not 1e999"),  # Python's literal 1e999 is inf
    ("odds 0.5 100 -1e3 50", 2, "GOAL must be at least 0, not -1e3"),  # a negative number, not an option
    ("odds 0.5 100 -5 50", 2, "GOAL must be at least 0, not -5"),
    ("odds 0.5 100 -5.00 50", 2, "GOAL must be at least 0, not -5.00"),
    ("odds 0.5 100 20 50 --max-bet -1e-3", 2, "--max-bet must be a positive number, not -1e-3"),
    (f"odds 0.5 100 {'9' * 400} 50", 2, "GOAL must be at most 1e12 in magnitude, not an int of 400 digits"),
    (f"odds 0.5 100 {'9' * 5000} 50", 2, "GOAL must be at most 1e12 in magnitude, not an int of 5000 digits"),
    # Only ASCII decimal numbers, as the API's examples write them.
    ("odds ١٠٠ 100 20 50", 2, "BASE: not a number: '١٠٠'"),
    ("odds 0.5 １００ 20 50", 2, "INITIAL: not a number: '１００'"),
    ("odds 0.5 100 1_000 50", 2, "GOAL: not a number: '1_000'"),
    ("odds 0.5 100 -1_000 50", 2, "GOAL: not a number: '-1_000'"),
    ("odds 0.5 100 20 -inf", 2, "MAX_LOSS: not a number: '-inf'"),
    ("odds 0.5 100 nan 50", 2, "GOAL: not a number: 'nan'"),
    ("odds 0.5 100 0x10 50", 2, "GOAL: not a number: '0x10'"),
    (["odds", "0.5", "100 ", "20", "50"], 2, "INITIAL: not a number: '100 '"),
    ("odds 0.5 100 20 50 --max-bet ５", 2, "--max-bet: not a number: '５'"),
    ("odds 0.5 100 20 50 --from 85 100 ７", 2, "--from STEP: not a number: '７'"),
    ("odds 0.5 100 20 50 --max-states 1e1_0", 2, "--max-states: not a number: '1e1_0'"),
    # Words in any case, anything else refused in the API's words.
    ("odds 0.5 100 20 50 --mode bold", 2, apis_verdict("mode", "bold")),
    (["odds", "0.5", "100", "20", "50", "--mode", "plain\x07"], 2, apis_verdict("mode", "plain\x07")),
    ("odds 0.5 100 20 50 --wheel american", 2, apis_verdict("wheel", "american")),
    ("odds 0.5 100 20 50 --threads 0", 2, "--threads must be at least 1, not 0"),
    ("odds 0.5 100 20 50 --threads 2.0", 2, "--threads must be an int, not float"),
    ("length 0.5 100 20 50 --seconds-per-spin 0", 2, "--seconds-per-spin must be a positive number, not 0"),
    ("rank 0.5 100 20 50 --chips 0.5,nan", 2, "--chips: not a number: 'nan'"),
    ("rank 0.5 100 20 50 --chips 0.5,1_000", 2, "--chips: not a number: '1_000'"),
    (["rank", "0.5", "100", "20", "50", "--chips", "0.5, 1"], 2, "--chips: not a number: ' 1'"),
    ("rank 0.5 100 20 50 --chips 0.5,,1", 2, "--chips: an empty item in '0.5,,1'"),
    ("rank 0.5 100 20 50 --chips 0.5,0", 2, "--chips: item 2 must be a positive number, not 0"),
    ("rank 0.5 100 20 50 --chips 1e300", 2, "--chips: item 1 must be at most 1e12 in magnitude"),
    ("rank 0.5 100 20 50 --chips 1,2,1.0", 2, "--chips: item 3 repeats item 1 (1): each value is asked once"),
    ("rank 0.5 100 20 50 --chips 1:1e300:1e-300", 2, "--chips: more than 10,000 values in '1:1e300:1e-300'"),
    ("map 0.5 100 20 50 --goals 1:2:1e-320 --plot m.png", 2, "--goals: more than 10,000 values"),
    ("map 0.5 100 20 50 --goals 5:1:1", 2, "--goals: not a rising range: '5:1:1'"),
    ("rank 0.5 100 20 50 --chips 1:2:1e-9999", 2, "--chips: a range's numbers lie within 1e-1000 and 1e1000"),
    ("map 0.5 100 20 50 --losses 10,", 2, "--losses: an empty item in '10,'"),
    ("map 0.5 100 20 50 --goals 1e13", 2, "--goals: item 1 must be at most 1e12 in magnitude"),
    ("map 0.5 100 20 50 --goals 5 --losses 10,-1", 2, "--losses: item 2 must be at least 0, not -1"),
    ("map 0.5 100 20 50 --of cost", 2, "argument --of: invalid choice: 'cost' (choose from"),
    ("odds 0.5 100 20 50 --from 85 100 7.5", 2, "--from: the step must be an int, not float; STEP is the step of the "
     "next spin (1 after a win that reaches a new best balance; see steps)"),
    ("odds 0.5 100 20 50 --from 40 100 1", 2, "--from cannot occur: the balance 40.00 is below the floor 50.00"),
    ("odds 0.5 100 20 50 --from 120 120 1", 2, "--from is one the session has already stopped at"),
    # A step past the last names the step given, not the last.
    ("odds 0.5 100 20 50 --from 85 100 48", 2, "--from is one the session has already stopped at: step 48 is past 46, "
     "the last step a session plays: its stake would take the balance below the floor 50.00"),
    ("odds 0.5 100 20 50 --from 85 100 each=3.3", 2, "--from: 3.30 a chance is the stake of no step; STEP is"),
    ("odds 0.5 100 20 50 --from each=3.5 100 7", 2, "--from: each=X or total=X stands for the step, the third value"),
    ("odds 0.5 100 20 50 --from 85 100 stake=3.5", 2, "--from: 'stake=3.5': give the stake of the step on one chance "
     "as each=X, or the spin's whole stake as total=X"),
    ("odds 0.5 100 20 50 --plot x.txt", 2, "--plot: matplotlib cannot draw a .txt file"),
    ("odds 0.5 100 20 50 --plot .", 2, "--plot: '.' is a folder, not a file"),
    ("odds 0.5 100 20 50 --plot no-such-folder/ends.png", 1, "--plot: no folder for 'no-such-folder/ends.png'"),
    ("map 0.5 100 20 50 --goals 5 --plot no-such-folder/m.png", 1, "--plot: no folder for 'no-such-folder/m.png'"),
    ("odds 1e-9 100 20 50", 1, "BASE is too small for this goal and loss limit"),
    ("odds 0.01 100 10 50 --max-states 1e6", 1,
     "the solve would visit up to 5.054e+09 states, more than --max-states 1e+06 allows; "
     "raise --max-states to 5.054e+09 to go on"),
]


@pytest.mark.parametrize(("arguments", "status", "message"), FAILURES)
def test_cli_refuses_with_one_line_and_nothing_on_standard_output(arguments, status, message, tmp_path):
    done = cli(*(arguments.split() if isinstance(arguments, str) else arguments), cwd=tmp_path)
    assert (done.returncode, done.stdout) == (status, ""), done.stderr
    assert done.stderr.startswith(f"varkel-odds: error: {message}"), done.stderr
    assert done.stderr.count("\n") == 1 and len(done.stderr) < 300 and "Traceback" not in done.stderr
    assert list(tmp_path.iterdir()) == []


def test_cli_refuses_an_empty_picture_name(tmp_path):
    done = cli("odds", 0.5, 100, 20, 50, "--plot", "", cwd=tmp_path)
    assert (done.returncode, done.stdout) == (2, "")
    assert done.stderr == "varkel-odds: error: --plot: the file name is empty\n"


@pytest.mark.posix_modes
@pytest.mark.skipif(hasattr(os, "geteuid") and os.geteuid() == 0, reason="root may write in any folder")
def test_cli_refuses_a_folder_that_takes_no_files_before_the_work(tmp_path):
    locked = tmp_path / "locked"
    locked.mkdir(mode=0o500)
    done = cli("odds", 0.5, 100, 20, 50, "--plot", locked / "ends.png")
    assert (done.returncode, done.stdout) == (1, "") and "takes no new files" in done.stderr


def test_cli_prints_nothing_when_drawing_fails(monkeypatch, capsys, tmp_path):
    import varkel_odds.plots

    def broken(*args, **kwargs):
        raise OSError("the disk is full")

    monkeypatch.setattr(varkel_odds.plots, "plot_final_balances", broken)
    assert varkel_odds.cli.main(["odds", "0.5", "100", "20", "50", "--plot", str(tmp_path / "ends.png"),
                                 "--json"]) == 1
    out, err = capsys.readouterr()
    assert out == "" and err == "varkel-odds: error: the disk is full\n"
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize(("text", "values"), [
    ("10:30:7", [10, 17, 24]),         # never past the end
    ("1:2.8:1", [1, 2]),
    ("0.1:1:0.1", [0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1]),  # whole values as the list form reads them
    ("5:20:5", [5, 10, 15, 20]),
    ("0.5,1,2", [0.5, 1, 2]),
])
def test_ranges_take_exact_steps_and_never_pass_their_end(text, values):
    got = varkel_odds.reading.numbers(text)
    assert got == values and [type(v) for v in got] == [type(v) for v in values]


class Terminal(io.StringIO):
    def isatty(self):
        return True


@pytest.mark.parametrize("terminal", [True, False])
def test_cli_draws_a_bar_on_a_terminal_only(monkeypatch, capsys, terminal):
    pytest.importorskip("tqdm")
    monkeypatch.setattr(varkel_odds.cli._Bar, "delay", 0.0)
    stream = Terminal() if terminal else io.StringIO()
    monkeypatch.setattr(sys, "stderr", stream)
    assert varkel_odds.cli.main(["odds", "0.02", "100", "20", "50", "--threads", "1"]) == 0
    assert ("solving:" in stream.getvalue()) == terminal
    assert "reach the goal" in capsys.readouterr().out


def test_cli_leaves_quietly_when_its_reader_goes():
    # The reader closes its end before a line is written: every write fails.
    process = subprocess.Popen([sys.executable, "-m", "varkel_odds", "rank", "0.5", "100", "20", "50", "--chips", "1,2"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    process.stdout.close()
    process.stdout = None  # else communicate() on Windows reads the closed pipe on a thread of its own
    _, err = process.communicate(timeout=120)
    assert err == b"" and process.returncode == 1


# The command line as its entry point runs it, under `python -m` as a player
# may, with a Ctrl-C (a real SIGINT, raised in the process) at a known
# point: `point` names it.
INTERRUPTED_AT = textwrap.dedent("""
    import signal, sys
    point, sys.argv = sys.argv[1], ["varkel-odds", *sys.argv[2:]]

    def ctrl_c():
        signal.raise_signal(signal.SIGINT)

    class Interrupted:  # a standard stream with a Ctrl-C as its first text is written
        def __init__(self, stream):
            self.stream = stream
        def write(self, text):
            ctrl_c()
            return self.stream.write(text)
        def __getattr__(self, name):
            return getattr(self.stream, name)

    if point.startswith("import "):
        class Finder:
            def find_spec(self, name, path=None, target=None):
                if name == point.split()[1]:
                    ctrl_c()
        sys.meta_path.insert(0, Finder())
    elif point == "solve":
        import varkel_odds.session
        # Through a string exec, as a dataclass is made at its import.
        varkel_odds.session.Session.odds = lambda *args, **kwargs: exec("ctrl_c()", {"ctrl_c": ctrl_c})
    elif point in ("stdout", "stderr"):
        setattr(sys, point, Interrupted(getattr(sys, point)))
    from varkel_odds.entry import main
    status = main()
    if point == "done":
        ctrl_c()
    raise SystemExit(status)
""")


def interrupted_at(point, arguments, folder):
    """Runs the command line, interrupted at `point`, in `folder`."""
    runner = folder / "runner"
    runner.mkdir()
    (runner / "interrupted_at.py").write_text(INTERRUPTED_AT)
    env = {**os.environ, "PYTHONPATH": os.pathsep.join([str(runner), os.environ.get("PYTHONPATH", "")])}
    return subprocess.run([sys.executable, "-m", "interrupted_at", point, *arguments.split()], capture_output=True,
                          encoding="utf-8", timeout=120, cwd=folder, env=env)


@pytest.mark.parametrize(("point", "arguments"), [
    ("import varkel_odds.cli", "odds 0.5 100 20 50"),   # the command's first import
    ("import varkel_odds.odds", "odds 0.5 100 20 50"),  # the package's modules, on their way in
    ("import varkel_odds.plots", "odds 0.5 100 20 50 --plot ends.png"),
    ("solve", "odds 0.5 100 20 50"),
    ("stdout", "odds 0.5 100 20 50"),          # as the figures are about to be written
    ("stderr", "odds 0.5 100 20 50 --mode x"),  # as an error is being told
])
def test_ctrl_c_at_any_point_exits_130_with_one_line(point, arguments, tmp_path):
    done = interrupted_at(point, arguments, tmp_path)
    assert (done.returncode, done.stdout, done.stderr) == (130, "", "varkel-odds: interrupted\n")
    assert [p.name for p in tmp_path.iterdir()] == ["runner"]


def test_ctrl_c_after_the_output_is_written_changes_nothing(tmp_path):
    done = interrupted_at("done", "odds 0.5 100 20 50", tmp_path)
    assert (done.returncode, done.stderr) == (0, "") and "reach the goal line 120.00" in done.stdout


def closed(stream, *argv):
    """Runs the command line with standard output or error closed."""
    redirect = {"stdout": ">&-", "stderr": "2>&-"}[stream]
    return subprocess.run(["sh", "-c", f'exec "$@" {redirect}', "sh", sys.executable, "-m", "varkel_odds",
                           *map(str, argv)], capture_output=True, text=True, timeout=120)


@pytest.mark.posix_shell
@pytest.mark.parametrize(("stream", "argv", "status", "out", "err"), [
    # Nowhere to write the figures: refused before the work.
    ("stdout", ["odds", 0.5, 100, 20, 50], 1, "",
     "varkel-odds: error: standard output is closed: the figures have nowhere to go\n"),
    # Nowhere to tell: the exit status alone tells.
    ("stderr", ["odds", 0.5, 100, 20, 50], 0, "reach the goal line 120.00", ""),
    ("stderr", ["odds", 0.5, 100, 20, 50, "--mode", "x"], 2, "", ""),
])
def test_a_closed_standard_stream_ends_the_cli_quietly(stream, argv, status, out, err):
    done = closed(stream, *argv)
    assert (done.returncode, done.stderr) == (status, err)
    assert out in done.stdout if out else done.stdout == ""


def test_cli_leaves_quietly_when_the_reader_of_its_errors_goes():
    process = subprocess.Popen([sys.executable, "-m", "varkel_odds", "odds", "0.5", "100", "20", "50", "--mode", "x"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    process.stderr.close()
    process.stderr = None  # as above
    out, _ = process.communicate(timeout=120)
    assert (process.returncode, out) == (2, b"")


@pytest.mark.posix_modes
@pytest.mark.parametrize("umask", [0o022, 0o077])
def test_pictures_follow_the_umask(umask, tmp_path, capsys):
    pytest.importorskip("matplotlib")
    previous = os.umask(umask)
    try:
        assert varkel_odds.cli.main(["odds", "1", "100", "10", "30", "--plot", str(tmp_path / "ends.png")]) == 0
        assert varkel_odds.cli.main(["map", "1", "100", "10", "30", "--goals", "5,10",
                                     "--plot", str(tmp_path / "map.png")]) == 0, capsys.readouterr()
    finally:
        os.umask(previous)
    for name in ("ends.png", "map.png"):
        assert stat.S_IMODE((tmp_path / name).stat().st_mode) == 0o666 & ~umask


def test_cli_from_a_session_in_progress_asks_every_question_from_there():
    session = Session(0.5, 100, 20, 50, state=(85, 100, 7))
    document = strict_json(cli("odds", 0.5, 100, 20, 50, "--from", 85, 100, 7, "--json").stdout)
    odds = session.odds()
    assert document["p_goal"] == odds.p_goal and document["session"]["state"] == [85, 100, 7]
    assert document["expected_loss"] == pytest.approx(odds.expected_staked / 37, rel=1e-9)  # from 85, not 100
    length = strict_json(cli("length", 0.5, 100, 20, 50, "--from", 85, 100, 7, "--json").stdout)["length"]
    assert length["mean"] == session.length().mean
    text = cli("steps", 0.5, 100, 20, 50, "--from", 85, 100, 7).stdout
    assert "     7   3.50  10.50       60.50        10.50  the next spin" in text.splitlines()
