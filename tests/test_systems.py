"""The betting systems players compare (the engine's systems()): each on one
even chance under the session's own limits, solved exactly.  Flat play
against the gambler's ruin; every system against the house's edge on what
it stakes, against its own rules played in plain Python (followed exactly,
and on random spins); Varkel's row against session_odds and bold play's
against the yardsticks; a system past its limits refused alone; the same
bits on any number of threads."""

import random
from fractions import Fraction

import pytest

from varkel_odds import (DEFAULT_MAX_MEMORY, DEFAULT_MAX_STATES, ArgumentTypeError, ArgumentValueError, Session,
                         SolveLimitError, _engine, compare_systems)

UNITS = ("flat", "martingale", "dalembert", "fibonacci", "oscars-grind")
EVERY = (*UNITS, "bold", "varkel")


def systems(session, names=None, **given):
    options = {"max_states": DEFAULT_MAX_STATES, "max_memory": DEFAULT_MAX_MEMORY, "threads": None, "progress": None}
    return _engine.systems(session, names=names, **(options | given))


def rows(session, names=None, **given):
    answered = systems(session, names, **given)
    assert all(isinstance(row, _engine.SystemRow) for row in answered), answered
    return {row.name: row for row in answered}


# Each system's rules, stakes in units: its first state, the stake at a
# state, and the state after a spin won or lost.
def fib(i):
    a, b = 1, 1
    for _ in range(i - 1):
        a, b = b, a + b
    return a


def oscar_after(state, won):
    profit, bet = state
    if not won:
        return profit - bet, bet
    profit += bet
    return (0, 1) if profit >= 1 else (profit, min(bet + 1, 1 - profit))


RULES = {
    "flat": (None, lambda s: 1, lambda s, won: None),
    "martingale": (1, lambda s: s, lambda s, won: 1 if won else 2 * s),
    "dalembert": (1, lambda s: s, lambda s, won: max(s - 1, 1) if won else s + 1),
    "fibonacci": (1, fib, lambda s, won: max(s - 2, 1) if won else s + 1),
    "oscars-grind": ((0, 1), lambda s: s[1], oscar_after),
}


class Play:
    """A session of `system` on the session's limits, as the rules say: the
    next spin plays while balance >= (I - M) + stake and balance < I + G and
    (with a table limit T) stake <= T, the stake round(units * base_unit, 2)."""

    def __init__(self, session, system):
        self.start, self.units, self.after = RULES[system]
        self.base = session.base_unit
        self.initial = round(session.initial_balance, 2)
        self.goal = round(session.goal, 2)
        self.max_loss = round(session.max_loss, 2)
        self.table = session.max_bet_per_chance
        self.win = Fraction(18, 38 if session.wheel == "double-zero" else 37)

    def stake(self, state):
        return round(self.units(state) * self.base, 2)

    def stop(self, cents, state):
        balance, stake = cents / 100, self.stake(state)
        if balance >= self.initial + self.goal:
            return "goal"
        if not balance >= (self.initial - self.max_loss) + stake:
            return "floor"
        if self.table is not None and stake > self.table:
            return "table"
        return None

    def followed(self, left=1e-17):
        """The session followed spin by spin, every state's mass carried on
        until what is left is below `left`: its ends, spins, stakes and
        final balance (in floats: a few roundings a spin)."""
        win = float(self.win)
        start = round(self.initial * 100)
        mass = {(start, self.start): 1.0}
        figures = {"goal": 0.0, "floor": 0.0, "table": 0.0, "spins": 0.0, "staked": 0.0, "change": 0.0}
        while sum(mass.values()) > left:
            carried = {}
            for (cents, state), m in mass.items():
                why = self.stop(cents, state)
                if why is not None:
                    figures[why] += m
                    figures["change"] += m * (cents - start) / 100
                    continue
                figures["spins"] += m
                figures["staked"] += m * self.stake(state)
                stake = round(self.stake(state) * 100)
                for won, chance in ((True, win), (False, 1.0 - win)):
                    moved = (cents + stake if won else cents - stake, self.after(state, won))
                    carried[moved] = carried.get(moved, 0.0) + m * chance
            mass = carried
        return figures

    def sampled(self, sessions, seed):
        """The goals reached, and each session's spins, on random spins."""
        spin = random.Random(seed)
        win = float(self.win)
        goals, lengths = 0, []
        for _ in range(sessions):
            cents, state, spins = round(self.initial * 100), self.start, 0
            while (why := self.stop(cents, state)) is None:
                stake = round(self.stake(state) * 100)
                won = spin.random() < win
                cents += stake if won else -stake
                state = self.after(state, won)
                spins += 1
            goals += why == "goal"
            lengths.append(spins)
        return goals, lengths


# Small sessions: a few hundred states, followed in Python in a moment.
# 0.1 + 0.2 is above 0.3 in floating point: the goal line the session draws.
SMALL = [
    Session(1, 20, 6, 10),
    Session(0.5, 10, 3, 5, max_bet_per_chance=2),
    Session(0.25, 5, 2, 3, wheel="double-zero"),
    Session(0.1, 0.3, 0.2, 0.1),
    Session(0.07, 2, 0.5, 1.2, max_bet_per_chance=0.5),
]


@pytest.mark.parametrize("session", SMALL, ids=repr)
def test_each_system_plays_its_own_rules(session):
    for name, row in rows(session, list(UNITS)).items():
        twin = Play(session, name).followed()
        # The twin's own floats carry a few roundings a spin.
        slack = 64e-16 * (twin["spins"] + 1)
        for chance, of in (("p_goal", "goal"), ("p_floor", "floor"), ("p_table_limit", "table")):
            assert abs(getattr(row, chance) - twin[of]) <= row.error_bound + slack, (name, chance)
        assert row.expected_spins == pytest.approx(twin["spins"], rel=1e-11, abs=row.spins_error_bound), name
        assert row.expected_staked == pytest.approx(twin["staked"], rel=1e-11), name
        start = round(session.initial_balance, 2)
        assert row.expected_final_balance - start == pytest.approx(twin["change"], rel=1e-11, abs=1e-12), name


@pytest.mark.parametrize("name", UNITS)
def test_each_system_agrees_with_its_rules_on_random_spins(name):
    session = Session(1, 30, 10, 15, max_bet_per_chance=6)
    row = rows(session, [name])[name]
    goals, lengths = Play(session, name).sampled(4000, seed=35)
    n = len(lengths)
    p = goals / n
    assert abs(p - row.p_goal) <= 4.5 * (row.p_goal * (1 - row.p_goal) / n) ** 0.5, (p, row.p_goal)
    mean = sum(lengths) / n
    spread = (sum((x - mean) ** 2 for x in lengths) / (n - 1) / n) ** 0.5
    assert abs(mean - row.expected_spins) <= 4.5 * spread, (mean, row.expected_spins)


@pytest.mark.parametrize("session", [
    Session(1, 20, 6, 10),
    Session(0.5, 100, 20, 50),
    Session(0.25, 5, 2, 3, wheel="double-zero"),
    Session(0.01, 10, 3, 4),
], ids=repr)
def test_flat_play_is_the_gamblers_ruin(session):
    row = rows(session, ["flat"])["flat"]
    play = Play(session, "flat")
    unit = round(session.base_unit * 100)
    start = round(round(session.initial_balance, 2) * 100)
    # The walk's two ends, in units from the start: where a unit no longer
    # fits, and the goal line.
    floor = 0
    while play.stop(start + (floor - 1) * unit, None) is None:
        floor -= 1
    floor -= 1
    top = 0
    while play.stop(start + top * unit, None) is None:
        top += 1
    p = play.win
    r = (1 - p) / p
    i, n = -floor, top - floor
    goal = (1 - r ** i) / (1 - r ** n)
    spins = (i - n * goal) / (1 - 2 * p)
    assert abs(Fraction(row.p_goal) - goal) <= Fraction(row.error_bound)
    assert abs(Fraction(row.expected_spins) - spins) <= Fraction(row.spins_error_bound)
    # The yardsticks' flat play, on the same lines where no table limits it.
    sticks = session.yardsticks()
    assert abs(row.p_goal - sticks.flat_play) <= row.error_bound + sticks.error_bound


EDGED = [
    Session(0.5, 100, 20, 50),
    Session(0.5, 100, 20, 50, max_bet_per_chance=5),
    Session(0.5, 100, 20, 50, wheel="double-zero"),
    Session(0.5, 100, 20, 50, wheel="double-zero", max_bet_per_chance=5),
    Session(1, 200, 50, 200, mode="conservative"),
]


@pytest.mark.parametrize("session", EDGED, ids=repr)
def test_every_system_loses_the_house_edge_on_what_it_stakes(session):
    edge = 2 / 38 if session.wheel == "double-zero" else 1 / 37
    for name, row in rows(session).items():
        assert row.expected_loss == pytest.approx(edge * row.expected_staked, rel=1e-11), name
        assert row.loss_share == pytest.approx(edge, rel=1e-11), name
        assert abs(row.p_goal + row.p_floor + row.p_table_limit - 1) <= 3 * row.error_bound, name


@pytest.mark.parametrize("session", [
    Session(0.5, 100, 20, 50),
    Session(0.5, 100, 20, 50, mode="conservative", max_bet_per_chance=5),
    Session(0.5, 100, 20, 50, wheel="double-zero"),
    Session(0.005, 100, 20, 50),
], ids=repr)
def test_the_varkel_row_is_the_sessions_own_odds(session):
    row = rows(session, ["varkel", "bold"])["varkel"]
    odds = session.odds()
    assert (row.p_goal, row.p_floor, row.p_table_limit) == (odds.p_goal, odds.p_loss_limit, odds.p_table_limit)
    assert (row.expected_spins, row.expected_staked, row.expected_final_balance, row.expected_loss,
            row.loss_share) == (odds.expected_spins, odds.expected_staked, odds.expected_final_balance,
                                odds.expected_loss, odds.loss_share)
    assert (row.error_bound, row.spins_error_bound, row.states) == (odds.error_bound, odds.spins_error_bound,
                                                                    odds.states)


def test_the_mode_changes_only_the_varkel_row():
    plain = rows(Session(0.5, 100, 20, 50))
    conservative = rows(Session(0.5, 100, 20, 50, mode="conservative"))
    assert {name for name in EVERY if plain[name] != conservative[name]} == {"varkel"}


@pytest.mark.parametrize("session", [
    Session(0.5, 100, 20, 50),
    Session(0.5, 100, 20, 50, max_bet_per_chance=5),
    Session(3, 100, 20, 50),
    Session(1.3, 100, 7, 13, max_bet_per_chance=4.55),
    Session(0.015, 1.08, 0.15, 0.12),
    Session(0.01, 222.88, 247.13, 10.64, max_bet_per_chance=81.18),
], ids=repr)
def test_the_bold_row_is_the_yardsticks_bold_play(session):
    row = rows(session, ["bold"])["bold"]
    assert row.p_goal == session.yardsticks().bold_play
    assert abs(row.p_goal + row.p_floor + row.p_table_limit - 1) <= 3 * row.error_bound
    edge = 2 / 38 if session.wheel == "double-zero" else 1 / 37
    assert row.expected_loss == pytest.approx(edge * row.expected_staked, rel=1e-9)


@pytest.mark.parametrize(("keyword", "value"), [("max_states", 1e5), ("max_memory", 2e3)])
def test_a_system_past_its_limits_is_refused_alone(keyword, value):
    session = Session(0.5, 100, 20, 50)
    answered = systems(session, **{keyword: value})
    refused = [row for row in answered if isinstance(row, _engine.SystemRefused)]
    assert refused and len(refused) < len(answered)
    limit = keyword.removeprefix("max_")
    for row in refused:
        assert row.limit == limit and row.needed > row.allowed == value and not row.at_least, row
        # The package can tell it as every limit is told.
        error = SolveLimitError(row.limit, row.needed, row.allowed, row.what, row.at_least)
        assert f"more than {keyword}={value:g} allows; raise {keyword} to" in str(error)
    # A retry at the figures they name answers them all.
    names = [row.name for row in refused]
    retried = rows(session, names, **{keyword: max(row.needed for row in refused)})
    assert list(retried) == names


def test_bold_play_past_its_work_is_refused_by_what_it_had_spent():
    (row,) = systems(Session(0.01, 10000, 4999, 4999, max_bet_per_chance=81.18), ["bold"], max_states=1e5)
    assert isinstance(row, _engine.SystemRefused)
    assert row.limit == "states" and row.at_least and row.needed > row.allowed == 1e5


@pytest.mark.parametrize(("call", "error", "argument", "index", "words"), [
    (lambda s: systems(s, "flat"), ArgumentTypeError, "names", None, "a sequence of system names"),
    (lambda s: systems(s, ["flat", 3]), ArgumentTypeError, "names", 1, "must be a str"),
    (lambda s: systems(s, ["flat", "martin"]), ArgumentValueError, "names", 1, "'oscars-grind', 'bold' or 'varkel'"),
    (lambda s: systems(s, ["bold", "flat", "bold"]), ArgumentValueError, "names", 2, "'bold' a second time"),
    (lambda s: systems(s, max_states=0), ArgumentValueError, "max_states", None, "at least 1"),
    (lambda s: systems(s.at(99, 100, 2)), ArgumentValueError, "state", None, "from the session's start"),
    (lambda s: systems(Session(0.005, 100, 20, 50), ["varkel", "dalembert"]), ArgumentValueError, "base_unit", None,
     "whole number of cents for the systems that stake whole units of it (dalembert among them)"),
])
def test_bad_arguments_are_refused_naming_them(call, error, argument, index, words):
    with pytest.raises(error) as refused:
        call(Session(0.5, 100, 20, 50))
    assert (refused.value.argument, refused.value.index) == (argument, index)
    assert words in str(refused.value)


def test_the_systems_are_named_as_a_player_names_them():
    assert [row.name for row in systems(Session(0.5, 100, 20, 50))] == list(EVERY)
    assert systems(Session(0.5, 100, 20, 50), []) == ()
    assert _engine.check_argument("names", ["bold", "flat"]) == ("bold", "flat")
    # A session that cannot play a unit stops where it starts.
    stopped = rows(Session(5, 100, 20, 3))
    assert all((row.p_floor, row.expected_spins) == (1.0, 0.0) for name, row in stopped.items() if name in UNITS)


# Varkel's solve beside the rest, and (its work the larger) first, on every thread.
@pytest.mark.parametrize(("session", "names"), [
    (Session(0.5, 100, 20, 50), None),
    (Session(0.05, 100, 10, 50, max_bet_per_chance=5), ["varkel", "flat", "bold", "oscars-grind"]),
    (Session(0.05, 100, 10, 50), ["varkel", "flat", "bold"]),
], ids=["every system", "Oscar's grind's cycles on every thread", "Varkel's solve first"])
def test_the_same_bits_for_any_thread_count(session, names):
    by_one = systems(session, names, threads=1)
    assert by_one == systems(session, names, threads=4) == systems(session, names, threads=None)


@pytest.mark.parametrize("session", [Session(0.5, 100, 20, 50), Session(0.5, 100, 20, 50, max_bet_per_chance=5),
                                     Session(1, 100, 10, 30, wheel="double-zero")])
def test_the_systems_are_ranked_by_their_chance_and_marked_as_the_ranking_marks_chips(session):
    compared = session.systems()
    assert compared == compare_systems(session.base_unit, session.initial_balance, session.goal, session.max_loss,
                                       max_bet_per_chance=session.max_bet_per_chance, wheel=session.wheel)
    answered = rows(session)
    assert [row.name for row in compared.rows] == sorted(answered, key=lambda name: -answered[name].p_goal)
    for row in compared.rows:
        engine = answered[row.name]
        assert (row.p_goal, row.expected_loss, row.error_bound) == (engine.p_goal, engine.expected_loss,
                                                                    engine.error_bound)
        if row.dominated_by is not None:  # another as good on both, better on one
            other = compared.row(row.dominated_by)
            assert other.p_goal >= row.p_goal - 1e-9 and other.expected_loss <= row.expected_loss + 1e-9
    best = compared.rows[0]
    assert best.dominated_by is None
    assert compared.fair_ceiling == session.yardsticks().fair_ceiling


def test_a_system_refused_or_unplayable_is_set_apart_and_the_others_answer():
    refused = Session(0.5, 100, 20, 50).systems(max_states=2000)
    assert {name for name, _ in refused.refused} <= set(EVERY) and refused.refused
    assert all(isinstance(error, SolveLimitError) for _, error in refused.refused)
    # A base unit of no whole number of cents stakes no whole units: bold play and Varkel still answer.
    sub_cent = Session(0.005, 10, 0.2, 0.2).systems()
    assert [name for name, _ in sub_cent.refused] == list(UNITS)
    assert {row.name for row in sub_cent.rows} == {"bold", "varkel"}
    with pytest.raises(KeyError, match="refused"):
        sub_cent.row("flat")
