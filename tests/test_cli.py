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
from pathlib import Path

import pytest

import varkel_odds.cli
from cli_run import cli
from varkel_odds import ArgumentError, Session, rank_base_units, session_odds, yardsticks


def strict_json(text):
    def refuse(constant):
        raise AssertionError(f"not strict JSON: {constant}")
    return json.loads(text, parse_constant=refuse)


def test_cli_prints_the_table_and_the_ranking_by_chance():
    done = cli(0.5, 100, 20, 50, "--chips", "0.5,1,2,500")
    assert done.returncode == 0, done.stderr
    assert "reach the goal line 120.00" in done.stdout and "51.0665 %" in done.stdout
    assert "stop: next stake would pass the floor 50.00" in done.stdout
    assert "(2.70% of the money staked)" in done.stdout
    assert "passes over blocks" not in done.stdout  # plain mode: one pass a block
    ranked = [line.split()[:2] for line in done.stdout.splitlines() if line.strip()[:2] in ("1.", "2.", "3.")]
    assert ranked == [["1.", "1"], ["2.", "0.5"], ["3.", "2"]]
    assert "within an estimate's noise of the best" in done.stdout and "not rated" in done.stdout


def test_cli_json_round_trips_and_is_strict():
    done = cli(0.5, 100, 20, 50, "--mode", "conservative", "--max-bet", 4, "--json", "--length", "--compare",
               "--chips", "0.5,1", "--steps")
    assert done.returncode == 0, done.stderr
    document = strict_json(done.stdout)
    odds = session_odds(0.5, 100, 20, 50, mode="conservative", max_bet_per_chance=4)
    assert Session(**document["session"]) == odds.session
    for field in dataclasses.fields(odds)[1:]:
        value = getattr(odds, field.name)
        expected = [list(pair) for pair in value] if isinstance(value, tuple) else value
        assert document[field.name] == expected, field.name
    assert {"length", "compare", "ranking"} <= document.keys()
    ranking = rank_base_units([0.5, 1], odds.session)
    assert document["ranking"]["candidates"] == [dataclasses.asdict(c) for c in ranking.candidates]
    assert document["steps"]["steps"][6] == {"step": 7, "stake_per_chance": 3.5, "stake": 10.5, "plays_from": 60.5,
                                             "above_floor": 10.5}
    assert document["steps"]["next_refused_by"] == "table limit"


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
    monkeypatch.setattr(varkel_odds.cli, "session_odds", broken_solve(error))
    assert varkel_odds.cli.main(["0.5", "100", "20", "50"]) == status
    out, err = capsys.readouterr()
    assert out == "" and err == message + "\n"


@pytest.mark.parametrize("option", [["--plot", "ends.png"], ["--map", "5,10", "10", "map.png"]])
def test_cli_without_matplotlib_fails_before_any_solve(monkeypatch, capsys, tmp_path, option):
    for name in ("matplotlib", "matplotlib.figure"):
        monkeypatch.setitem(sys.modules, name, None)
    monkeypatch.delitem(sys.modules, "varkel_odds.plots", raising=False)
    monkeypatch.setattr(varkel_odds.cli, "session_odds", broken_solve(AssertionError("solved")))
    monkeypatch.chdir(tmp_path)
    assert varkel_odds.cli.main(["0.5", "100", "20", "50", *option]) == 1
    out, err = capsys.readouterr()
    assert out == ""
    assert err == ("varkel-odds: error: --plot, --map and --season-plot need the package matplotlib "
                   "(pip install matplotlib)\n")


def test_cli_help_describes_every_argument():
    parser = varkel_odds.cli._parser()
    text = parser.format_help()
    for flag in ("--mode", "--wheel", "--max-bet", "--from", "--chips", "--json", "--plot", "--map", "--map-of",
                 "--steps", "--length", "--seconds-per-spin", "--compare", "--season", "--pot-goal", "--season-plot",
                 "--max-states", "--max-memory", "--threads"):
        assert flag in text
    assert "INITIAL + GOAL" in text and text.count("needs matplotlib") == 3
    assert "example:\n  varkel-odds 0.5 100 20 50" in text
    assert "the step (--from): that of the next spin" in text and "stake=3.5" in text


def test_cli_draws_the_plot_and_the_map_and_names_the_files(tmp_path):
    done = cli(1, 100, 10, 30, "--plot", "ends", "--map", "5,10,20", "10:30:10", "map.svg", "--map-of", "loss",
               cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "ends.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert (tmp_path / "map.svg").read_text().lstrip().startswith("<?xml")
    assert "final balances drawn in ends.png" in done.stdout
    assert "map of the expected loss over 3 goals x 3 loss limits drawn in map.svg" in done.stdout
    assert sorted(p.name for p in tmp_path.iterdir()) == ["ends.png", "map.svg"]  # no temporary left


def test_what_reaches_a_pipe_is_utf8_on_windows_too(tmp_path):
    # Windows' code page for a pipe (cp1252 in the West) has no Cyrillic, and
    # writes its ± as a byte that is no UTF-8.
    done = cli(0.5, 100, 20, 50, "--chips", "1,2", "--plot", "ставки.png", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert "final balances drawn in ставки.png" in done.stdout and "±0.98" in done.stdout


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
    ("x 100 20 50", 2, "argument BASE: not a number: 'x'"),
    ("0.5 100 20", 2, "the following arguments are required: MAX_LOSS"),
    ("0.5 100 1e13 50", 2, "GOAL must be at most 1e12 in magnitude, not 10000000000000.0"),
    ("0.5 100 1e999 50", 2, "GOAL must be a finite number, not inf"),  # as Python's literal 1e999
    ("0.5 100 -1e3 50", 2, "GOAL must be at least 0, not -1000.0"),  # a negative number, not an option
    ("0.5 100 20 50 --max-bet -1e-3", 2, "--max-bet must be a positive number, not -0.001"),
    (f"0.5 100 {'9' * 400} 50", 2, "GOAL must be at most 1e12 in magnitude, not an int of 400 digits"),
    (f"0.5 100 {'9' * 5000} 50", 2, "GOAL must be at most 1e12 in magnitude, not an int of 5000 digits"),
    # Only ASCII decimal numbers, as the API's examples write them.
    ("١٠٠ 100 20 50", 2, "argument BASE: not a number: '١٠٠'"),
    ("0.5 １００ 20 50", 2, "argument INITIAL: not a number: '１００'"),
    ("0.5 100 1_000 50", 2, "argument GOAL: not a number: '1_000'"),
    ("0.5 100 -1_000 50", 2, "argument GOAL: not a number: '-1_000'"),
    ("0.5 100 20 -inf", 2, "argument MAX_LOSS: not a number: '-inf'"),
    ("0.5 100 nan 50", 2, "argument GOAL: not a number: 'nan'"),
    ("0.5 100 0x10 50", 2, "argument GOAL: not a number: '0x10'"),
    (["0.5", "100 ", "20", "50"], 2, "argument INITIAL: not a number: '100 '"),
    ("0.5 100 20 50 --max-bet ５", 2, "argument --max-bet: not a number: '５'"),
    ("0.5 100 20 50 --from 85 100 ７", 2, "argument --from: not a number: '７'"),
    ("0.5 100 20 50 --max-states 1e1_0", 2, "argument --max-states: not a number: '1e1_0'"),
    # Words as typed, as the API takes them.
    ("0.5 100 20 50 --mode bold", 2, apis_verdict("mode", "bold")),
    ("0.5 100 20 50 --mode PLAIN", 2, apis_verdict("mode", "PLAIN")),
    (["0.5", "100", "20", "50", "--mode", " plain "], 2, apis_verdict("mode", " plain ")),
    (["0.5", "100", "20", "50", "--mode", "plain\x07"], 2, apis_verdict("mode", "plain\x07")),
    ("0.5 100 20 50 --wheel Double-Zero", 2, apis_verdict("wheel", "Double-Zero")),
    ("0.5 100 20 50 --threads 0", 2, "--threads must be at least 1, not 0"),
    ("0.5 100 20 50 --threads 2.0", 2, "--threads must be an int, not float"),
    ("0.5 100 20 50 --length --seconds-per-spin 0", 2, "--seconds-per-spin must be a positive number, not 0"),
    ("0.5 100 20 50 --chips 0.5,nan", 2, "argument --chips: not a number: 'nan'"),
    ("0.5 100 20 50 --chips 0.5,1_000", 2, "argument --chips: not a number: '1_000'"),
    (["0.5", "100", "20", "50", "--chips", "0.5, 1"], 2, "argument --chips: not a number: ' 1'"),
    ("0.5 100 20 50 --chips 0.5,,1", 2, "argument --chips: an empty item in '0.5,,1'"),
    ("0.5 100 20 50 --chips 0.5,0", 2, "--chips: item 2 must be a positive number, not 0"),
    ("0.5 100 20 50 --chips 1e300", 2, "--chips: item 1 must be at most 1e12 in magnitude"),
    ("0.5 100 20 50 --chips 1:1e300:1e-300", 2, "argument --chips: more than 10,000 values in '1:1e300:1e-300'"),
    ("0.5 100 20 50 --map 1:2:1e-320 10 m.png", 2, "--map: more than 10,000 values"),
    ("0.5 100 20 50 --map 5:1:1 10 map.png", 2, "--map: not a rising range: '5:1:1'"),
    ("0.5 100 20 50 --chips 1:2:1e-9999", 2, "argument --chips: a range's numbers lie within 1e-1000 and 1e1000"),
    ("0.5 100 20 50 --map 5 10, map.png", 2, "--map: an empty item in '10,'"),
    ("0.5 100 20 50 --map 1e13 10 map.png", 2, "--map GOALS: item 1 must be at most 1e12 in magnitude"),
    ("0.5 100 20 50 --map 5 10,-1 map.png", 2, "--map LOSSES: item 2 must be at least 0, not -1"),
    ("0.5 100 20 50 --seconds-per-spin 40", 2, "--seconds-per-spin needs --length"),
    ("0.5 100 20 50 --from 85 100 7 --chips 1,2", 2, "--chips and --from do not go together"),
    ("0.5 100 20 50 --from 85 100 7 --map 5 10 m.png", 2, "--map and --from do not go together"),
    ("0.5 100 20 50 --from 85 100 7.5", 2, "--from: the step must be an int, not float; STEP is the step of the "
     "next spin (1 after a win that reaches a new best balance; see --steps)"),
    ("0.5 100 20 50 --from 40 100 1", 2, "--from cannot occur: the balance 40.00 is below the floor 50.00"),
    ("0.5 100 20 50 --from 120 120 1", 2, "--from is one the session has already stopped at"),
    ("0.5 100 20 50 --from 85 100 stake=3.3", 2, "--from: the stake 3.30 a chance is the stake of no step; STEP is"),
    ("0.5 100 20 50 --from stake=3.5 100 7", 2, "--from: stake=X stands for the step, the third value"),
    ("0.5 100 20 50 --map-of loss", 2, "--map-of needs --map"),
    ("0.5 100 20 50 --map 5 10 m.png --map-of cost", 2,
     "argument --map-of: " + argparses_verdict(("chance", "loss"), "cost")),
    ("0.5 100 20 50 --plot x.txt", 2, "--plot: matplotlib cannot draw a .txt file"),
    ("0.5 100 20 50 --plot .", 2, "--plot: '.' is a folder, not a file"),
    ("0.5 100 20 50 --plot no-such-folder/ends.png", 1, "--plot: no folder for 'no-such-folder/ends.png'"),
    ("0.5 100 20 50 --map 5 10 no-such-folder/m.png", 1, "--map: no folder for 'no-such-folder/m.png'"),
    ("1e-9 100 20 50", 1, "BASE is too small for this goal and loss limit"),
    ("0.01 100 10 50 --max-states 1e6", 1,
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
    done = cli(0.5, 100, 20, 50, "--plot", "", cwd=tmp_path)
    assert (done.returncode, done.stdout) == (2, "")
    assert done.stderr == "varkel-odds: error: --plot: the file name is empty\n"


@pytest.mark.posix_modes
@pytest.mark.skipif(hasattr(os, "geteuid") and os.geteuid() == 0, reason="root may write in any folder")
def test_cli_refuses_a_folder_that_takes_no_files_before_the_work(tmp_path):
    locked = tmp_path / "locked"
    locked.mkdir(mode=0o500)
    done = cli(0.5, 100, 20, 50, "--plot", locked / "ends.png")
    assert (done.returncode, done.stdout) == (1, "") and "takes no new files" in done.stderr


def test_cli_prints_nothing_when_drawing_fails(monkeypatch, capsys, tmp_path):
    import varkel_odds.plots

    def broken(*args, **kwargs):
        raise OSError("the disk is full")

    monkeypatch.setattr(varkel_odds.plots, "plot_final_balances", broken)
    assert varkel_odds.cli.main(["0.5", "100", "20", "50", "--plot", str(tmp_path / "ends.png"), "--json"]) == 1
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
    got = varkel_odds.cli._numbers(text)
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
    assert varkel_odds.cli.main(["0.02", "100", "20", "50", "--threads", "1"]) == 0
    assert ("solving:" in stream.getvalue()) == terminal
    assert "reach the goal" in capsys.readouterr().out


def test_cli_leaves_quietly_when_its_reader_goes():
    # The reader closes its end before a line is written: every write fails.
    process = subprocess.Popen([sys.executable, "-m", "varkel_odds", "0.5", "100", "20", "50", "--chips", "1,2"],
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
        import varkel_odds.cli
        # Through a string exec, as a dataclass is made at its import.
        varkel_odds.cli.session_odds = lambda *args, **kwargs: exec("ctrl_c()", {"ctrl_c": ctrl_c})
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
    ("import varkel_odds.cli", "0.5 100 20 50"),   # the command's first import
    ("import varkel_odds.odds", "0.5 100 20 50"),  # the package's modules, on their way in
    ("import varkel_odds.plots", "0.5 100 20 50 --plot ends.png"),
    ("solve", "0.5 100 20 50"),
    ("stdout", "0.5 100 20 50"),          # as the figures are about to be written
    ("stderr", "0.5 100 20 50 --mode x"),  # as an error is being told
])
def test_ctrl_c_at_any_point_exits_130_with_one_line(point, arguments, tmp_path):
    done = interrupted_at(point, arguments, tmp_path)
    assert (done.returncode, done.stdout, done.stderr) == (130, "", "varkel-odds: interrupted\n")
    assert [p.name for p in tmp_path.iterdir()] == ["runner"]


def test_ctrl_c_after_the_output_is_written_changes_nothing(tmp_path):
    done = interrupted_at("done", "0.5 100 20 50", tmp_path)
    assert (done.returncode, done.stderr) == (0, "") and "reach the goal line 120.00" in done.stdout


def closed(stream, *argv):
    """Runs the command line with standard output or error closed."""
    redirect = {"stdout": ">&-", "stderr": "2>&-"}[stream]
    return subprocess.run(["sh", "-c", f'exec "$@" {redirect}', "sh", sys.executable, "-m", "varkel_odds",
                           *map(str, argv)], capture_output=True, text=True, timeout=120)


@pytest.mark.posix_shell
@pytest.mark.parametrize(("stream", "argv", "status", "out", "err"), [
    # Nowhere to write the figures: refused before the work.
    ("stdout", [0.5, 100, 20, 50], 1, "",
     "varkel-odds: error: standard output is closed: the figures have nowhere to go\n"),
    # Nowhere to tell: the exit status alone tells.
    ("stderr", [0.5, 100, 20, 50], 0, "reach the goal line 120.00", ""),
    ("stderr", [0.5, 100, 20, 50, "--mode", "x"], 2, "", ""),
])
def test_a_closed_standard_stream_ends_the_cli_quietly(stream, argv, status, out, err):
    done = closed(stream, *argv)
    assert (done.returncode, done.stderr) == (status, err)
    assert out in done.stdout if out else done.stdout == ""


def test_cli_leaves_quietly_when_the_reader_of_its_errors_goes():
    process = subprocess.Popen([sys.executable, "-m", "varkel_odds", "0.5", "100", "20", "50", "--mode", "x"],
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
        assert varkel_odds.cli.main(["1", "100", "10", "30", "--plot", str(tmp_path / "ends.png"),
                                     "--map", "5,10", "10", str(tmp_path / "map.png")]) == 0, capsys.readouterr()
    finally:
        os.umask(previous)
    for name in ("ends.png", "map.png"):
        assert stat.S_IMODE((tmp_path / name).stat().st_mode) == 0o666 & ~umask


def test_cli_from_a_session_in_progress_asks_every_question_from_there():
    done = cli(0.5, 100, 20, 50, "--from", 85, 100, 7, "--json", "--compare", "--length")
    assert done.returncode == 0, done.stderr
    document = strict_json(done.stdout)
    session = Session(0.5, 100, 20, 50, state=(85, 100, 7))
    odds = session_odds(session)
    assert document["p_goal"] == odds.p_goal and document["session"]["state"] == [85, 100, 7]
    assert document["expected_loss"] == pytest.approx(odds.expected_staked / 37, rel=1e-9)  # from 85, not 100
    sticks = yardsticks(session)
    assert document["compare"]["fair_ceiling"] == sticks.fair_ceiling == pytest.approx((85 - 50) / (120 - 50))
    assert document["compare"]["bold_play"] == sticks.bold_play
    text = cli(0.5, 100, 20, 50, "--from", 85, 100, 7, "--compare").stdout
    assert "from the balance 85.00" in text
    assert any(line.split() == ["ceiling", "for", "any", "strategy", "50.00%"] for line in text.splitlines())


def readme_examples():
    """The README's command-line examples: each command as typed and the
    lines it shows of the output."""
    text = (Path(__file__).resolve().parent.parent / "README.md").read_text(encoding="utf-8")
    examples = []
    for block in re.findall(r"```text\n(.*?)```", text, re.S):
        command, *shown = block.splitlines()
        if command.startswith("$ "):
            examples.append(pytest.param(command.split()[1:], shown, id=command[2:]))
    return examples


def timeless(lines):
    """The lines with the solve's time, which differs from run to run, left out."""
    return [re.sub(r"in [0-9.]+ ms$", "in ... ms", line) for line in lines]


@pytest.mark.parametrize("argv, shown", readme_examples())
def test_the_readmes_examples_print_what_it_shows(argv, shown):
    # Typed as a newcomer types them, after the set-up.
    assert argv[0] == ".venv/bin/varkel-odds"
    done = cli(*argv[1:])
    assert done.returncode == 0, done.stderr
    out, shown = timeless(done.stdout.splitlines()), timeless(shown)
    # An example may show a part of the output: its lines, one after another.
    assert any(out[k:k + len(shown)] == shown for k in range(len(out))), "\n".join(out)
