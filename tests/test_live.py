"""The live session: set-up and settings file, the rounds, the end record.

Most tests play against a scripted host that logs every call in order, with a
fake clock (no real sleeps); the last ones play whole sessions at the virtual
table of the stand-in host.
"""

import datetime as real_datetime
import json
import math
import signal
import socket

import pytest

DEFAULTS = dict(casino="Casino", table="Table", currency="USD", base_unit=1, initial_balance=100, goal=10,
                max_loss=50, number="Plain", to_addr="player@example.com", version="v1", liveStats=False)
# 12 is red, even and low; 29 black, odd and high; 0 wins nothing.
RED_EVEN_LOW, BLACK_ODD_HIGH, ZERO = 12, 29, 0


class Log(list):
    def names(self):
        return [event[0] for event in self]

    def of(self, name):
        return [event[1:] for event in self if event[0] == name]


class FakeTime:
    def __init__(self, log):
        self.log, self.now = log, 1000.0
        self.readings = []  # explicit answers of time(), used first

    def time(self):
        return self.readings.pop(0) if self.readings else self.now

    def sleep(self, seconds):
        self.log.append(("sleep", seconds))
        self.now += seconds


class ScriptEnded(Exception):
    """The script has no more wheel numbers: ends a session that would go on."""


class ScriptedHost:
    """`Rondivo` as a script: answers come from lists, every call is logged."""

    def __init__(self, log, results=(), can_bet=(), closed=(), light=(), limits=None, combination=None):
        self.log = log
        self.results = list(results)
        self.can_bet, self.closed, self.light = list(can_bet), list(closed), list(light)
        self.limits = limits or [0.1, 100, 0.1, 250, 0.1, 500, 5000]
        self.combination = combination or (lambda amount: {amount: 1})

    @staticmethod
    def _next(answers, default):
        return answers.pop(0) if answers else default

    def _record(self, *event):
        self.log.append(event)

    def max_bets(self, casino, table):
        self._record("max_bets", casino, table)
        return self.limits

    def is_light(self, casino, table):
        self._record("is_light")
        return self._next(self.light, False)

    def mute(self, casino, table):
        self._record("mute", casino, table)

    def speak_message(self):
        self._record("speak_message")

    def can_I_bet(self, casino, table, option):
        self._record("can_I_bet", option)
        return self._next(self.can_bet, True)

    def bet_time_closed(self, casino, table, option):
        self._record("bet_time_closed", option)
        return self._next(self.closed, True)

    def result_check(self, casino, table, flag):
        self._record("result_check", flag)
        if not self.results:
            raise ScriptEnded
        return self.results.pop(0)

    def click_at(self, x, y):
        self._record("click_at", x, y)

    def find_best_combination(self, casino, table, currency, amount, version):
        self._record("find_best_combination", amount)
        return self.combination(amount)

    def click_at_base_unit(self, casino, table, currency, chip, balance, initial_balance, version):
        self._record("chip", chip, balance, initial_balance)

    def click_at_double(self, casino, table, initial_balance, version):
        self._record("double", initial_balance)

    def format_time(self, seconds):
        self._record("format_time", seconds)
        return f"{seconds} s"

    def save_balance(self, values):
        self._record("save_balance", list(values))

    def save_data(self, record):
        self._record("save_data", record)

    def send_email(self, *args, **kwargs):
        self._record("send_email", args, kwargs)


for _chance, _action in [("black", "click_on_black"), ("red", "click_on_red"), ("even", "click_on_even"),
                         ("odd", "click_on_odd"), ("low", "click_on_first_half"),
                         ("high", "click_on_second_half")]:
    setattr(ScriptedHost, _action, lambda self, casino, table, _c=_chance: self._record("bet", _c))


class FakeGraphs:
    """`Morvane`: each LiveGraph logs its calls with copies of the lists."""

    def __init__(self, log):
        self.made = []
        graphs = self

        class LiveGraph:
            def __init__(self, *args):
                log.append(("LiveGraph",) + args)
                graphs.made.append(self)
                self.lists = []

            def update_graph(self, name, x_values, balances, stake):
                self.lists.append((x_values, balances))
                log.append(("update_graph", name, list(x_values), list(balances), stake))

            def keep_alive(self):
                log.append(("keep_alive",))

            def run(self):
                log.append(("run",))

        self.LiveGraph = LiveGraph


class FakeScreen:
    def __init__(self, size=(1920, 1080)):
        self._size = size

    def size(self):
        return self._size


@pytest.fixture
def table(varkel, monkeypatch):
    """A scripted table: `table.script(...)` sets the host's answers, `table.play(...)` runs a session."""

    class Table:
        log = Log()
        clock = FakeTime(log)
        graphs = FakeGraphs(log)
        host = ScriptedHost(log)
        plans = []  # answers of the optimiser, in order; "Old way" when none are left

        def script(self, **answers):
            self.host = ScriptedHost(self.log, **answers)
            monkeypatch.setattr(varkel, "Rondivo", self.host)

        def play(self, **arguments):
            return varkel.Varkel_Strategy(**{**DEFAULTS, **arguments})

        def balances(self):
            return self.log.of("save_balance")[1][0]

        def record(self):
            return self.log.of("save_data")[0][0]

    t = Table()

    def optimise(casino, table, currency, numbers, bet_amount, version):
        t.log.append(("optimize", numbers, bet_amount))
        return t.plans.pop(0) if t.plans else "Old way"

    monkeypatch.setattr(varkel, "Rondivo", t.host)
    monkeypatch.setattr(varkel, "time", t.clock)
    monkeypatch.setattr(varkel, "Morvane", t.graphs)
    monkeypatch.setattr(varkel, "pyautogui", FakeScreen())
    monkeypatch.setattr(varkel, "optimize_bet_placement", optimise)
    monkeypatch.delenv("VARKEL_FROM_ADDR", raising=False)
    return t


# --- a whole round, call by call ---------------------------------------------------------------

def test_one_winning_round_makes_every_call_in_order(table):
    table.script(results=[RED_EVEN_LOW])
    table.play(goal=3)
    assert table.log == [
        ("max_bets", "Casino", "Table"),
        ("is_light",),
        ("can_I_bet", "even"),
        ("click_at", 960.0, 540.0), ("sleep", 0.01), ("click_at", 960.0, 540.0),
        ("optimize", 3, 3),
        ("find_best_combination", 1.0),
        ("chip", 1.0, 100, 100),
        ("bet", "low"), ("sleep", 0.1), ("bet", "even"), ("sleep", 0.1), ("bet", "red"), ("sleep", 0.1),
        ("bet_time_closed", "even"),
        ("can_I_bet", "even"),
        ("result_check", 1),
        ("format_time", 0),
        ("save_balance", [0, 2]),
        ("save_balance", [100, 103.0]),
        ("save_data", [real_datetime.date.today().strftime("%d/%m/%Y"), "Casino", "Varkel", 1, 100, 3, 103.0,
                       "Won", "0 s"]),
        ("send_email", ("Casino", "Table", "player@example.com", "Won", "USD", 1, 100, 103.0, 3, "0 s",
                        "Varkel"), {"from_addr": "support@varkel.example"}),
    ]


def test_the_host_combination_clicks_each_chip_count_times_on_each_chance(table):
    table.script(results=[RED_EVEN_LOW], combination=lambda amount: {2: 1, 0.5: 2})
    table.play(base_unit=3, goal=9)
    bets = [e for e in table.log if e[0] in ("chip", "bet", "find_best_combination")]
    assert bets == [("find_best_combination", 3.0), ("chip", 2, 100, 100),
                    ("bet", "low"), ("bet", "even"), ("bet", "red"), ("chip", 0.5, 100, 100),
                    ("bet", "low"), ("bet", "low"), ("bet", "even"), ("bet", "even"), ("bet", "red"), ("bet", "red")]


@pytest.mark.parametrize("casino, before_press", [("Stake_us", [("sleep", 0.5)]), ("Other", [])])
def test_a_plan_places_chip_then_presses_double_and_skips_chip_zero(table, casino, before_press):
    table.script(results=[RED_EVEN_LOW])
    table.plans = [([0.5, 0], [1, 2])] * 2
    table.play(casino=casino, goal=3)
    placing = table.log[table.log.index(("optimize", 3, 3)):table.log.index(("bet_time_closed", "even"))]
    press = before_press + [("double", 100), ("sleep", 0.5)]
    assert placing == [("optimize", 3, 3), ("optimize", 3, 3), ("chip", 0.5, 100, 100),
                       ("bet", "low"), ("sleep", 0.1), ("bet", "even"), ("sleep", 0.1), ("bet", "red"),
                       ("sleep", 0.1)] + press * 3


def test_the_builtins_of_a_session_come_from_the_namespace(table, varkel, monkeypatch):
    import builtins

    def play():
        table.log.clear()
        table.script(results=[RED_EVEN_LOW], combination=lambda amount: {0.5: 2})
        table.plans = [([0.5, 0], [1, 2])] * 2
        table.play(goal=3)
        return list(table.log)

    plain = play()
    plain_balances = table.balances()
    used = []
    for name in ("round", "int", "range", "len"):
        def spy(*args, name=name, function=getattr(builtins, name)):
            used.append(name)
            return function(*args)
        monkeypatch.setattr(varkel, name, spy, raising=False)
    assert play() == plain
    assert set(used) == {"round", "int", "range", "len"}
    # And a `round` that answers otherwise changes the stakes and the balance.
    monkeypatch.setattr(varkel, "round", lambda x, n=None: builtins.round(x, n) + (0.01 if n == 2 else 0))
    changed = play()
    assert changed != plain and table.balances()[-1] != plain_balances[-1]


@pytest.mark.parametrize("plan, error, message", [
    (("not a plan",), ValueError, "need more than 1 value to unpack"),
    (([1], [0], [0]), ValueError, r"too many values to unpack \(expected 2\)"),
    (([1], []), IndexError, None),
])
def test_a_plan_of_the_wrong_shape_ends_the_session_without_a_summary(table, plan, error, message):
    table.script(results=[RED_EVEN_LOW])
    table.plans = [plan, plan]
    with pytest.raises(error, match=message):
        table.play()
    assert "save_data" not in table.log.names() and "send_email" not in table.log.names()


# --- the loop condition and the step -------------------------------------------------------------

@pytest.mark.parametrize("base_unit, max_color, rounds", [
    (2.5, 2, 1),   # 2.5 per chance rounds to 2 (half to even): allowed
    (3.5, 2, 0),   # 3.5 rounds to 4: over the limit
    (1.5, 2, 1),   # 1.5 rounds to 2
])
def test_the_table_limit_rounds_the_stake_per_chance_half_to_even(table, base_unit, max_color, rounds):
    table.script(results=[RED_EVEN_LOW], limits=[0, 0, 0, 0, 0, 0, max_color])
    table.play(base_unit=base_unit, goal=base_unit * 3)
    assert table.log.names().count("result_check") == rounds


@pytest.mark.parametrize("arguments, results, outcome, final", [
    # the goal reached exactly
    (dict(goal=3), [RED_EVEN_LOW], "Won", 103.0),
    # a loss limit below the first stake: nothing is played
    (dict(max_loss=2), [], "Tied", 100),
    # three zeros: 100-3-6-9 = 82; the next stake, 12, no longer fits above 100 - 20
    (dict(max_loss=20), [ZERO, ZERO, ZERO], "Lost", 82),
    # 12 wins nothing on spin 2: 100-3-6 = 91, then 3 per chance is over the table's limit of 2
    (dict(goal=50), [ZERO, RED_EVEN_LOW], "Table Limit", 91),
])
def test_outcomes(table, arguments, results, outcome, final):
    limits = [0] * 6 + [2] if outcome == "Table Limit" else None
    table.script(results=results, limits=limits)
    table.play(**arguments)
    record = table.record()
    assert (record[7], record[6]) == (outcome, final)
    assert table.balances()[-1] == final


def test_the_loss_limit_wins_over_a_balance_above_the_start_minus_max_loss(table):
    # 100 -3 -6 = 91, above 100 - 15 = 85, yet the next stake of 9 does not fit.
    table.script(results=[ZERO, ZERO])
    table.play(max_loss=15)
    assert table.record()[7] == "Lost"


def test_table_limit_with_the_starting_balance_is_tied(table):
    table.script(limits=[0] * 6 + [0])
    table.play()
    assert table.record()[7] == "Tied" and "can_I_bet" not in table.log.names()


# One win of three on spins 1-3 (19: red, odd, high; 30: red, even, high) takes 100 to 94 at step 4;
# 2 (black, even, low) wins two of spin 4's chances: 98, two below the best of 100, and
# step_after_conservative(2, 1) proposes 2.  Four zeros and two wins with 11 on spin 5 leave 75.0 at
# step 5: the proposed step, 25, is not smaller.
@pytest.mark.parametrize("results, mode, chips", [
    ([19, 30, 30, 2], "Conservative", [1, 2, 3, 4, 2]),
    ([19, 30, 30, 2], "Plain", [1, 2, 3, 4, 4]),
    ([19, 30, 30, 2], None, [1, 2, 3, 4, 4]),
    ([ZERO, ZERO, ZERO, ZERO, 11], "Conservative", [1, 2, 3, 4, 5, 5]),
])
def test_two_wins_below_the_best_balance_reduce_the_step_only_in_conservative_mode(table, results, mode, chips):
    table.script(results=results, limits=[0] * 6 + [1000])
    with pytest.raises(ScriptEnded):
        table.play(number=mode, max_loss=90, goal=50)
    assert [e[0] for e in table.log.of("chip")] == chips


def test_two_wins_reaching_the_best_balance_reset_the_step(table):
    # 100 - 3 = 97 on a zero; then 29 wins all three at step 2: 97 - 6 + 12 = 103, a new best.
    table.script(results=[ZERO, BLACK_ODD_HIGH, BLACK_ODD_HIGH], limits=[0] * 6 + [1000])
    table.play(goal=6)
    assert [e[0] for e in table.log.of("chip")] == [1.0, 2.0, 1.0]
    assert table.balances() == [100, 97, 103.0, 106.0]


def test_the_option_is_even_on_spins_1_4_7(table):
    table.script(results=[ZERO] * 7, limits=[0] * 6 + [1000])
    with pytest.raises(ScriptEnded):
        table.play(max_loss=1000, goal=1000, base_unit=0.01)
    round_starts = [e[0] for e in table.log.of("can_I_bet")][::2]
    assert round_starts == ["even", "", "", "even", "", "", "even", ""]


# --- rounds that end early ---------------------------------------------------------------------

def test_a_round_with_betting_closed_books_nothing_and_is_tried_again(table):
    table.script(results=[RED_EVEN_LOW], can_bet=[False, False, True])
    table.play(goal=3, liveStats=True)
    names = table.log.names()
    first_click = names.index("click_at")
    assert names[names.index("can_I_bet"):first_click] == ["can_I_bet"] * 3 + ["update_graph", "keep_alive"]
    assert [e[0] for e in table.log.of("can_I_bet")] == ["even"] * 4
    # one graph point, for the round that was played, with the balance untouched before it
    assert table.log.of("update_graph")[1] == ("Varkel", [0], [100], 3)
    assert table.log.of("save_balance") == [([0, 2],), ([100, 103.0],)]
    assert table.log.of("chip") == [(1.0, 100, 100)]


@pytest.mark.parametrize("closed, reopened", [(False, True), (True, False)])
def test_a_round_whose_betting_does_not_close_and_reopen_reads_no_result(table, closed, reopened):
    # The first round keeps its stake booked and reads nothing; the second bets the same chances
    # at the same step from 97, wins 6 and resets the step; the third bets from 100.0.
    table.script(results=[RED_EVEN_LOW], closed=[closed], can_bet=[True, reopened])
    with pytest.raises(ScriptEnded):
        table.play(goal=3)
    assert table.log.of("chip") == [(1.0, 100, 100), (1.0, 97, 100), (1.0, 100.0, 100)]
    assert [e[1] for e in table.log if e[0] == "bet"][:6] == ["low", "even", "red"] * 2
    assert table.log.names().count("result_check") == 2


# --- money and set-up ---------------------------------------------------------------------------

@pytest.mark.parametrize("initial, expected", [(100, 100), (99.999, 100.0), (100.125, 100.12)])
def test_the_starting_balance_is_rounded_to_the_cent(table, initial, expected):
    table.script(limits=[0] * 7)
    table.play(initial_balance=initial)
    start = table.record()[4]
    assert start == expected and type(start) is type(expected)


def test_a_base_unit_of_a_tenth_stakes_30_cents(table):
    table.script(results=[RED_EVEN_LOW])
    table.play(base_unit=0.1, goal=0.3)
    assert table.log.of("optimize")[0] == (3, 0.3)
    assert table.log.of("find_best_combination") == [(0.1,)]


@pytest.mark.parametrize("base_unit", [0, -1, 0.0, math.nan])
def test_a_base_unit_that_is_not_positive_is_refused_before_anything_else(table, tmp_path, monkeypatch,
                                                                           base_unit):
    monkeypatch.setenv("APPDATA", str(tmp_path))
    with pytest.raises(ValueError, match="^base_unit must be a positive number$"):
        table.play(base_unit=base_unit, number=0)
    assert table.log == [] and not (tmp_path / "Brenvolt_Roulette").exists()


def test_the_light_wait_mutes_once_and_speaks_twice_seven_seconds_apart(table):
    table.script(light=[True, True, True, False], limits=[0] * 7)
    table.play()
    names = table.log.names()
    assert names[:9] == ["max_bets", "is_light", "mute", "speak_message", "sleep", "speak_message",
                         "is_light", "is_light", "is_light"]
    assert table.log[4] == ("sleep", 7)


def test_no_light_no_mute(table):
    table.script(limits=[0] * 7)
    table.play()
    assert "mute" not in table.log.names() and "speak_message" not in table.log.names()


def test_the_live_graph_gets_every_point_and_runs_last(table):
    table.script(results=[ZERO, BLACK_ODD_HIGH], limits=[0] * 6 + [1000])
    table.play(liveStats=1, goal=3)
    graph_calls = [e for e in table.log if e[0] in ("LiveGraph", "update_graph", "keep_alive", "run")]
    assert graph_calls == [
        ("LiveGraph", "Live Stats", "Varkel", "assets/Rondivo_logo.ico", 100),
        ("update_graph", "Varkel", [0], [100], 0), ("keep_alive",),
        ("update_graph", "Varkel", [0], [100], 3), ("keep_alive",),
        ("update_graph", "Varkel", [0, 1], [100, 97], 6), ("keep_alive",),
        ("update_graph", "Varkel", [0, 1, 3], [100, 97, 103.0], 0), ("keep_alive",),
        ("run",),
    ]
    assert table.log.names()[-1] == "run"
    # the graph is handed the session's own lists after the first call
    (graph,) = table.graphs.made
    assert graph.lists[1][0] is graph.lists[3][0] and graph.lists[1][1] is graph.lists[3][1]


@pytest.mark.parametrize("live_stats", [0, "", None, False])
def test_no_graph_without_live_stats(table, live_stats):
    table.script(results=[RED_EVEN_LOW])
    table.play(liveStats=live_stats, goal=3)
    assert not table.graphs.made
    assert table.log.names()[-1] == "send_email"


@pytest.mark.parametrize("size, message", [
    ((1920,), "need more than 1 value to unpack"),
    ((1920, 1080, 3), r"too many values to unpack \(expected 2\)"),
])
def test_a_screen_size_of_the_wrong_length(table, monkeypatch, varkel, size, message):
    monkeypatch.setattr(varkel, "pyautogui", FakeScreen(size))
    with pytest.raises(ValueError, match=message):
        table.play()


def test_a_table_without_an_even_chance_limit_is_an_index_error(table):
    table.script(limits=[1, 2, 3])
    with pytest.raises(IndexError):
        table.play()


def test_a_failing_host_call_reaches_the_caller_unchanged_and_nothing_is_stored(table, varkel):
    failure = RuntimeError("the click missed")

    def broken(casino, table_name):
        raise failure

    table.script(results=[RED_EVEN_LOW])
    table.host.click_on_even = broken
    with pytest.raises(RuntimeError) as raised:
        table.play()
    assert raised.value is failure
    assert not {"save_balance", "save_data", "send_email"} & set(table.log.names())


# --- the end record --------------------------------------------------------------------------

def test_the_session_length_is_truncated_and_the_date_reads_day_month_year(table, varkel, monkeypatch):
    class Fixed(real_datetime.datetime):
        @classmethod
        def now(cls, tz=None):
            return cls(2031, 3, 5, 23, 59)

    monkeypatch.setattr(varkel, "datetime", Fixed)
    table.script(limits=[0] * 7)
    table.clock.readings = [1000.0, 1059.9]
    table.play()
    assert table.log.of("format_time") == [(59,)]
    assert table.record()[0] == "05/03/2031"


@pytest.mark.parametrize("setting, sender", [
    (None, "support@varkel.example"),
    ("", "support@varkel.example"),
    ("desk@casino-tools.example", "desk@casino-tools.example"),
])
def test_the_sender_of_the_summary_is_a_setting(table, monkeypatch, setting, sender):
    if setting is not None:
        monkeypatch.setenv("VARKEL_FROM_ADDR", setting)
    table.script(limits=[0] * 7)
    table.play()
    assert table.log.of("send_email")[0][1] == {"from_addr": sender}


# --- the settings file -------------------------------------------------------------------------

@pytest.fixture
def settings_file(tmp_path, monkeypatch):
    """The host's settings file under a temporary APPDATA."""
    monkeypatch.setenv("APPDATA", str(tmp_path))
    folder = tmp_path / "Brenvolt_Roulette"
    folder.mkdir()
    return folder / "form_data.txt"


@pytest.fixture
def modes(varkel, monkeypatch):
    """The modes that process_data hands to the session."""
    seen = []
    real = varkel.process_data

    def spy(data):
        seen.append(real(data))
        return seen[-1]

    monkeypatch.setattr(varkel, "process_data", spy)
    return seen


@pytest.mark.parametrize("number", [0, 0.0, False])
@pytest.mark.parametrize("document, mode", [({"option_menu_mode": "Conservative"}, "Conservative"),
                                            ({"other": 1}, None)])
def test_a_mode_of_zero_is_read_from_the_settings_file_which_is_then_emptied(
        table, settings_file, modes, number, document, mode):
    settings_file.write_text(json.dumps(document))
    table.script(limits=[0] * 7)
    table.play(number=number)
    assert modes == [mode]
    assert settings_file.stat().st_size == 0


@pytest.mark.parametrize("number", ["Conservative", 1, None])
def test_any_other_mode_leaves_the_settings_file_alone(table, settings_file, modes, number):
    settings_file.write_text('{"option_menu_mode": "Conservative"}')
    table.script(limits=[0] * 7)
    table.play(number=number)
    assert modes == [] and settings_file.read_text() == '{"option_menu_mode": "Conservative"}'


def test_an_empty_settings_file_is_polled_and_null_keeps_the_session_waiting(
        table, settings_file, modes, varkel, monkeypatch):
    settings_file.write_text("")
    reads = []
    real = varkel.read_data_from_file

    def host_writes_meanwhile(path):
        reads.append(path)
        if len(reads) == 3:
            settings_file.write_text("null")
        if len(reads) == 5:
            settings_file.write_text('{"option_menu_mode": "Conservative"}')
        return real(path)

    monkeypatch.setattr(varkel, "read_data_from_file", host_writes_meanwhile)
    table.script(limits=[0] * 7)
    table.play(number=0)
    assert reads == [str(settings_file)] * 5 and modes == ["Conservative"]


def test_the_settings_folder_is_made_when_missing_and_a_missing_file_is_an_error(table, tmp_path, monkeypatch):
    monkeypatch.setenv("APPDATA", str(tmp_path / "roaming"))
    with pytest.raises(FileNotFoundError):
        table.play(number=0)
    assert (tmp_path / "roaming" / "Brenvolt_Roulette").is_dir()
    assert table.log == []


def test_no_appdata_is_a_type_error(table, monkeypatch):
    monkeypatch.delenv("APPDATA", raising=False)
    with pytest.raises(TypeError):
        table.play(number=0)


@pytest.mark.parametrize("text, value", [("", None), ("null", None), ('{"a": [1, 2.5]}', {"a": [1, 2.5]}),
                                         ("[1, 2]", [1, 2]), ('"Conservative"', "Conservative")])
def test_read_data_from_file(varkel, tmp_path, text, value):
    path = tmp_path / "form_data.txt"
    path.write_text(text)
    assert varkel.read_data_from_file(str(path)) == value


def test_a_file_that_is_not_json_is_closed_and_its_error_reaches_the_caller(varkel, tmp_path, monkeypatch):
    path = tmp_path / "form_data.txt"
    path.write_text('{"option_menu_mode": ')
    opened = []

    def recording_open(*args):
        opened.append(open(*args))
        return opened[-1]

    monkeypatch.setattr(varkel, "open", recording_open, raising=False)
    with pytest.raises(json.JSONDecodeError):
        varkel.read_data_from_file(str(path))
    assert [f.closed for f in opened] == [True]
    assert opened[0].mode == "r"


def test_read_data_from_a_missing_file(varkel, tmp_path):
    with pytest.raises(FileNotFoundError):
        varkel.read_data_from_file(str(tmp_path / "nothing.txt"))


@pytest.mark.parametrize("data, mode", [({"option_menu_mode": "Conservative"}, "Conservative"),
                                        ({"option_menu_mode": None}, None), ({}, None)])
def test_process_data(varkel, data, mode):
    assert varkel.process_data(data) == mode


def test_process_data_needs_a_mapping(varkel):
    with pytest.raises(AttributeError, match="'list' object has no attribute 'get'"):
        varkel.process_data([1, 2])


# --- the real screen ---------------------------------------------------------------------------

def test_the_focus_click_goes_to_the_middle_of_the_real_screen(table, varkel, monkeypatch):
    import pyautogui

    monkeypatch.setattr(varkel, "pyautogui", pyautogui)
    table.script(results=[RED_EVEN_LOW])
    table.play(goal=3)
    width, height = pyautogui.size()
    assert width > 0 and height > 0
    assert table.log.of("click_at") == [(width / 2, height / 2)] * 2


# --- whole sessions at the virtual table ------------------------------------------------------

@pytest.fixture
def virtual_table(varkel, monkeypatch, tmp_path):
    """The stand-in host's table on a virtual clock, storing into a temporary data folder."""
    import dealer
    import virtual_clock
    import virtual_table as tables

    for variable in ("RONDIVO_SMTP_HOST", "RONDIVO_SMTP_USER", "RONDIVO_SMTP_PASSWORD", "RONDIVO_SMTP_PORT",
                     "RONDIVO_SMTP_SECURITY", "RONDIVO_OUTBOX", "RONDIVO_GRAPH_DIR", "VARKEL_FROM_ADDR"):
        monkeypatch.delenv(variable, raising=False)
    monkeypatch.setenv("RONDIVO_DATA_DIR", str(tmp_path / "host data"))
    clock = virtual_clock.VirtualClock()
    monkeypatch.setattr(tables, "TABLE", tables.Table())
    monkeypatch.setattr(dealer, "DEALER", dealer.Dealer(clock=clock, money=100))
    monkeypatch.setattr(varkel, "time", clock)
    return dealer.DEALER


def exact(amount):
    from decimal import Decimal

    return Decimal(str(amount))


def play_at_the_virtual_table(varkel, **arguments):
    import storage

    varkel.Varkel_Strategy(**{**DEFAULTS, "base_unit": 0.5, "goal": 20, "number": "Conservative",
                              "liveStats": True, **arguments})
    (record,) = storage.sessions()
    spins, balances = storage.balance_lists()
    return record, spins, balances


@pytest.mark.parametrize("seed", [1, 7, 2024])
@pytest.mark.parametrize("placement", ["optimiser", "host combination"])
@pytest.mark.parametrize("refusals", [0, 3])
def test_the_tables_money_and_the_sessions_balance_agree_after_every_round(
        varkel, virtual_table, monkeypatch, seed, placement, refusals):
    if placement == "host combination":
        monkeypatch.setattr(varkel, "optimize_bet_placement", lambda *arguments: "Old way")
    virtual_table.wheel.seed(seed)
    virtual_table.refuse_bets(refusals)
    record, spins, balances = play_at_the_virtual_table(varkel)
    rounds = virtual_table.rounds
    assert rounds, "no round was played"
    # The session notes its balance at the start of every round and once at the end; the table
    # settles every round it played, and nothing else.
    assert [exact(b) for b in balances] == [exact(100)] + [r.money_after for r in rounds]
    assert spins == list(range(len(rounds))) + [len(rounds) + 1]
    assert record[6] == balances[-1] and exact(record[6]) == virtual_table.money
    assert all(r.staked > 0 for r in rounds)


def test_the_stored_record_holds_the_nine_items_in_order(varkel, virtual_table):
    import sqlite3

    import storage

    virtual_table.results = [12]
    record, spins, balances = play_at_the_virtual_table(varkel, goal=1.5, base_unit=0.5)
    today = real_datetime.date.today().strftime("%d/%m/%Y")
    total_time = virtual_table.clock.time()  # the session started at 0 on the virtual clock
    expected = (today, "Casino", "Varkel", 0.5, 100, 1.5, 101.5, "Won",
                f"0:{int(total_time) // 60:02d}:{int(total_time) % 60:02d}")
    with sqlite3.connect(storage.database_path()) as connection:
        cursor = connection.execute("SELECT * FROM sessions")
        rows = cursor.fetchall()
        columns = [c[0] for c in cursor.description]
    assert columns[2:] == ["date", "casino", "strategy", "base_unit", "initial_balance", "goal",
                           "final_balance", "result", "total_time"]
    assert [row[2:] for row in rows] == [expected]
    assert (spins, balances) == ([0, 2], [100, 101.5])


def test_without_a_mail_server_the_summary_goes_to_the_outbox_and_the_graph_to_a_png(varkel, virtual_table,
                                                                                        tmp_path):
    import email

    import Morvane
    import mail

    virtual_table.results = [12]
    play_at_the_virtual_table(varkel, goal=1.5, base_unit=0.5, to_addr="player@example.com")
    delivery = mail.last_delivery
    assert delivery.how == "outbox"
    message = email.message_from_bytes(open(delivery.where, "rb").read())
    assert (message["From"], message["To"]) == ("support@varkel.example", "player@example.com")
    assert "Won" in message["Subject"]
    # Money with two decimals, as the demo tells it, whether the session handed over an int or a float.
    assert ["Base unit:        0.50 USD", "Starting balance: 100.00 USD", "Final balance:    101.50 USD",
            "Goal:             1.50 USD"] == [line for line in message.get_payload().splitlines()
                                                if line.endswith(" USD")]
    png = Morvane.last_png
    assert png.parent == tmp_path / "host data" / "graphs"
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


@pytest.fixture
def smtp_receiver():
    """A real SMTP server on loopback that wants a login and keeps what it receives."""
    from aiosmtpd.controller import Controller
    from aiosmtpd.smtp import AuthResult

    class Inbox:
        messages = []
        logins = []

        async def handle_DATA(self, server, session, envelope):
            self.messages.append(envelope)
            return "250 OK"

    inbox = Inbox()

    def authenticate(server, session, envelope, mechanism, auth_data):
        inbox.logins.append(auth_data.login)
        return AuthResult(success=auth_data.login == b"host-user" and auth_data.password == b"s3cret-pw")

    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        inbox.port = probe.getsockname()[1]
    # On Windows the event loop the controller makes here points the signal
    # wakeup at a socket of its own, which stop() closes on another thread:
    # put back, or the next signal goes to a closed socket.
    wakeup = signal.set_wakeup_fd(-1)
    controller = Controller(inbox, hostname="127.0.0.1", port=inbox.port, authenticator=authenticate,
                            auth_required=True, auth_require_tls=False)
    controller.start()
    yield inbox
    controller.stop()
    signal.set_wakeup_fd(wakeup)


@pytest.mark.filterwarnings("ignore:Requiring AUTH while not requiring TLS")
def test_the_summary_reaches_a_real_smtp_server_and_the_password_shows_nowhere(
        varkel, virtual_table, smtp_receiver, monkeypatch, capfd, caplog):
    import email

    import mail

    monkeypatch.setenv("RONDIVO_SMTP_HOST", "127.0.0.1")
    monkeypatch.setenv("RONDIVO_SMTP_PORT", str(smtp_receiver.port))
    monkeypatch.setenv("RONDIVO_SMTP_USER", "host-user")
    monkeypatch.setenv("RONDIVO_SMTP_PASSWORD", "s3cret-pw")
    monkeypatch.setenv("RONDIVO_SMTP_SECURITY", "none")
    monkeypatch.setenv("VARKEL_FROM_ADDR", "desk@casino-tools.example")
    virtual_table.results = [12]
    play_at_the_virtual_table(varkel, goal=1.5, to_addr="player@example.com")
    (envelope,) = smtp_receiver.messages
    assert smtp_receiver.logins == [b"host-user"]
    assert envelope.mail_from == "desk@casino-tools.example" and envelope.rcpt_tos == ["player@example.com"]
    message = email.message_from_bytes(envelope.content)
    assert message["Subject"] == "Varkel session at Casino: Won"
    assert "Final balance:    101.50 USD" in message.get_payload()
    assert mail.last_delivery == mail.Delivery("smtp", f"127.0.0.1:{smtp_receiver.port}")
    printed = capfd.readouterr()
    assert "s3cret-pw" not in printed.out + printed.err + caplog.text
    assert not mail.outbox_folder().exists()


def test_a_login_in_clear_to_another_machine_is_refused_without_showing_the_password(monkeypatch):
    import mail

    monkeypatch.setenv("RONDIVO_SMTP_HOST", "mail.casino-tools.example")
    monkeypatch.setenv("RONDIVO_SMTP_USER", "host-user")
    monkeypatch.setenv("RONDIVO_SMTP_PASSWORD", "s3cret-pw")
    monkeypatch.setenv("RONDIVO_SMTP_SECURITY", "none")
    with pytest.raises(ValueError, match="in clear") as raised:
        mail.send_email("Casino", "Table", "p@example.com", "Won", "USD", 1, 100, 110, 10, "0:01:00", "Varkel",
                        from_addr="desk@casino-tools.example")
    assert "s3cret-pw" not in str(raised.value)


def test_the_light_wait_and_the_focus_clicks_at_the_virtual_table(varkel, virtual_table):
    import pyautogui

    virtual_table.light_polls = 3
    virtual_table.results = [12]
    play_at_the_virtual_table(varkel, goal=1.5)
    width, height = pyautogui.size()
    assert virtual_table.muted and virtual_table.messages == [0.0, 7.0]
    assert virtual_table.focus_clicks == [(width / 2, height / 2)] * 2
