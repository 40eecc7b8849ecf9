"""Plays one whole live session of the strategy at the stand-in host's virtual
table and tells its story: the session's settings; its chance of reaching the
goal, exact and as the host estimates it; the base unit it plays and why; a
season of such sessions from one pot; the session; why it stopped; its chance
after every spin; and where the host put the record, the mail and the graph.

The table runs on a virtual clock by default: the session's pauses and the
waits for each betting window take no real time, so hours of play end in a
second or two.  With --real-time every wait is real (shorten the windows with
--betting-seconds and --spin-seconds).
"""

from __future__ import annotations

import argparse
import contextlib
import dataclasses
import io
import json
import math
import os
import sys
import time
from decimal import Decimal
from pathlib import Path
from typing import NoReturn

ROOT = Path(__file__).resolve().parent.parent
VERSION = "demo"

# The modes a player picks from, and how the host's form spells each in its
# settings file: the session looks for "Conservative" only, and plays the
# plain progression for anything else.
MODES = {"plain": "Plain", "conservative": "Conservative"}

# The live session's pauses while it places one spin's bets, in seconds: two
# focus clicks, each click of a chip on a chance, each press of the double
# button (twice as long at the casino that wants a pause before it too).
FOCUS_PAUSE = 0.01
CHANCE_CLICK_PAUSE = 0.1
DOUBLE_PAUSE = 0.5
# A betting window must hold the slowest placement and this much more: on a
# real clock the waits overshoot and the work between them takes time; on
# the virtual one the pauses add up in floating point.
SLACK = {True: 0.25, False: 0.05}

# The host's estimate plays this many sessions.
ESTIMATE_SESSIONS = 10_000
# The base unit the demo plays when it is given none.
DEFAULT_BASE_UNIT = 0.5

# The season the story looks ahead to: this many sessions from a pot of this
# many bankrolls.
SEASON_SESSIONS = 30
SEASON_BANKROLLS = 5


class Refused(Exception):
    """A command line the demo cannot play: one line on standard error, exit status 2."""


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:  # one line, not argparse's usage block
        raise Refused(message)


def _mode(text: str) -> str:
    mode = text.strip().lower()
    if mode not in MODES:
        raise argparse.ArgumentTypeError(f"plain or conservative, not {text!r}")
    return mode


def _seconds(least: float, strictly: bool):
    def seconds(text: str) -> float:
        try:
            value = float(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"not a number of seconds: {text!r}") from None
        if not math.isfinite(value) or value < least or (strictly and value == least):
            raise argparse.ArgumentTypeError(f"must be {'above' if strictly else 'at least'} {least:g}, not {text}")
        return value
    return seconds


def parse_arguments(argv):
    parser = _Parser(prog="demo", description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--real-time", action="store_true", help="wait for real instead of on a virtual clock")
    parser.add_argument("--betting-seconds", type=_seconds(0, True),
                        help="length of a betting window (15; 5 in real time); one too short for the "
                             "session's slowest placement is refused, naming the shortest that works")
    parser.add_argument("--spin-seconds", type=_seconds(0, False),
                        help="time from the close of betting to the next window (10; 3 in real time)")
    parser.add_argument("--seed", type=int, default=1, help="the wheel's seed (1)")
    parser.add_argument("--base-unit", type=float, help=f"money of one unit ({DEFAULT_BASE_UNIT:g})")
    parser.add_argument("--balance", type=float, default=100, help="starting balance (100)")
    parser.add_argument("--goal", type=float, default=20, help="profit at which the session stops (20)")
    parser.add_argument("--max-loss", type=float, default=50,
                        help="loss limit: no stake may take the balance below the start minus this (50)")
    parser.add_argument("--mode", type=_mode, default="conservative",
                        help="plain or conservative (either case; conservative by default), handed over in "
                             "the settings file as the host's form spells it")
    parser.add_argument("--casino", default="Demo Casino")
    parser.add_argument("--table", default="Demo Roulette")
    parser.add_argument("--currency", default="USD")
    parser.add_argument("--to", default="player@example.com", help="recipient of the summary mail")
    parser.add_argument("--light-polls", type=int, default=0,
                        help="how long the table's light stays on before play (in polls)")
    parser.add_argument("--no-graph", action="store_true", help="play without the live graph")
    parser.add_argument("--no-estimates", action="store_true",
                        help="skip the host's estimates before play (the exact figures stay)")
    parser.add_argument("--data-dir", type=Path,
                        help="the host's data folder (RONDIVO_DATA_DIR, else build/demo-host in this checkout)")
    options = parser.parse_args(argv)
    # The story says whether the base unit was chosen or is the demo's own.
    options.base_unit_given = options.base_unit is not None
    if options.base_unit is None:
        options.base_unit = DEFAULT_BASE_UNIT
    if options.betting_seconds is None:
        options.betting_seconds = 5.0 if options.real_time else 15.0
    if options.spin_seconds is None:
        options.spin_seconds = 3.0 if options.real_time else 10.0
    return options


def prepare_host_folders(options) -> Path:
    data_dir = options.data_dir or Path(os.environ.get("RONDIVO_DATA_DIR") or ROOT / "build" / "demo-host")
    data_dir = data_dir.resolve()
    os.environ["RONDIVO_DATA_DIR"] = str(data_dir)
    # The host's settings live under APPDATA; the demo keeps its own, so a real
    # host's settings file is never touched.
    os.environ["APPDATA"] = str(data_dir / "AppData")
    return data_dir


def hand_over_mode(mode: str) -> Path:
    """Writes the mode into the settings file, as the host's form does."""
    folder = Path(os.environ["APPDATA"]) / "Brenvolt_Roulette"
    folder.mkdir(parents=True, exist_ok=True)
    path = folder / "form_data.txt"
    path.write_text(json.dumps({"option_menu_mode": MODES[mode]}))
    return path


# Numbers, one way throughout: chances in percent to two places, money to two.
def percent(p: float) -> str:
    return f"{p * 100:.2f}%"


def points(p: float) -> str:
    return f"{p * 100:.2f} percentage points"


def money(x: float) -> str:
    return f"{x:.2f}"


def stake_of(Varkel, session, step: int) -> float:
    """The money the live session stakes at `step`, rounded as it rounds it."""
    return round(Varkel.bet_amount_per_step(step) * session.base_unit, 2)


def per_chance(Varkel, session, step: int) -> int:
    """The stake on one chance as the live session holds it against the
    table's limit: rounded to a whole number, halves to even."""
    return round(Varkel.bet_amount_per_step(step) * session.base_unit / 3)


# The betting window ---------------------------------------------------------------------------


def placing_seconds(Varkel, Rondivo, options, stake: float) -> float:
    """How long the live session pauses while it places `stake` on a spin's
    three chances, by the plan it follows: the optimiser's chips and double
    presses, or the host's own combination when the optimiser answers
    "Old way"."""
    where = (options.casino, options.table, options.currency)
    plan = Varkel.optimize_bet_placement(*where, 3, stake, VERSION)
    if plan == "Old way":
        combination = Rondivo.find_best_combination(*where, round(stake / 3, 2), VERSION)
        clicks, presses = 3 * sum(combination.values()), 0
    else:
        chips, doubles = plan
        clicks, presses = 3 * sum(1 for chip in chips if chip != 0), sum(doubles)
    per_press = DOUBLE_PAUSE * (2 if options.casino == "Stake_us" else 1)
    return FOCUS_PAUSE + clicks * CHANCE_CLICK_PAUSE + presses * per_press


def check_betting_window(Varkel, Rondivo, options, session) -> None:
    """Refuses a betting window shorter than the slowest placement of any
    stake this session may play: one that some balance below the goal line
    still covers above the floor, and that the table's limit takes.  Every
    round starts as its window opens, so the window is all it has."""
    slowest, slowest_step = 0.0, 0
    for step in range(1, (session.last_step or 0) + 1):
        seconds = placing_seconds(Varkel, Rondivo, options, stake_of(Varkel, session, step))
        if seconds > slowest:
            slowest, slowest_step = seconds, step
    if slowest_step == 0:
        return
    needed = math.ceil((slowest + SLACK[options.real_time]) * 10) / 10
    if options.betting_seconds < needed:
        clock = "in real time" if options.real_time else "on the virtual clock"
        raise Refused(f"--betting-seconds {options.betting_seconds:g} is too short: placing the stake of step "
                      f"{slowest_step} ({money(stake_of(Varkel, session, slowest_step))}) takes "
                      f"{slowest:.2f} s; the shortest betting window that works {clock} is {needed:g} s")


# Before play ----------------------------------------------------------------------------------


def tell_settings(options, session, settings_file: Path, table_limit) -> None:
    clock_name = "real time" if options.real_time else "a virtual clock"
    print(f"Varkel at the virtual table ({clock_name}: betting windows of {options.betting_seconds:g} s, "
          f"{options.spin_seconds:g} s of spin between them)")
    print()
    print("The session")
    print(f"  {options.casino} / {options.table}: base unit {money(session.base_unit)} {options.currency}, "
          f"bankroll {money(session.initial_balance)}")
    print(f"  won at the goal line {money(session.goal_line)} (goal +{money(session.goal)}); stopped when the "
          f"next stake would take the balance below the floor {money(session.floor)} (loss limit "
          f"{money(session.max_loss)})")
    print(f"  {MODES[session.mode]} mode, handed to the host in {settings_file}; the table takes at most "
          f"{money(table_limit)} on one chance")
    for note in session.line_notes():
        print(f"  {note}")


def tell_chance(Varkel, options, session, odds, estimates: bool):
    """The exact chance of the session as played and what it costs, and the
    host's estimate beside the exact figure it estimates.  Returns the
    estimate (None when not asked for)."""
    from varkel_odds import estimate_half_width

    print()
    print("Before play: the chance of reaching the goal line")
    print(f"  {'exact, ' + MODES[session.mode] + ' mode as played:':<36}{percent(odds.p_goal):>7}")
    share = odds.loss_share
    print(f"  {'its expected loss, exact:':<36}{money(odds.expected_loss):>7} a session, {percent(share)} of the "
          f"{money(odds.expected_staked)} it stakes on average")
    if not estimates:
        return None
    import Tabrinth

    Tabrinth.seed(options.seed)
    started = time.perf_counter()
    estimate = Varkel.Varkel_Percentage(session.base_unit, session.initial_balance, session.goal, session.max_loss,
                                        VERSION, True) / 100
    seconds = time.perf_counter() - started
    # The host's simulator plays the plain progression with no table limit,
    # whatever the session's mode: its estimate is of that.
    exact = dataclasses.replace(session, mode="plain", max_bet_per_chance=None).odds().p_goal
    noise = estimate_half_width(exact)
    label = "the host's estimate:"
    print(f"  {label:<36}{percent(estimate):>7} of {ESTIMATE_SESSIONS:,} simulated sessions ({seconds:.2f} s), "
          f"± {points(noise)} (95%)")
    off = abs(estimate - exact)
    told = "within its noise" if off <= noise else "beyond its noise"
    if session.mode != "plain":
        print(f"    the host's simulator plays the plain progression, whose exact chance is {percent(exact)}:")
        print(f"    the estimate is {points(off)} off, {told}")
    else:
        print(f"    the estimate is {points(off)} off the exact chance, {told}")
    return estimate


def highest_estimate(chances, sessions: int = ESTIMATE_SESSIONS):
    """The law of the highest of independent estimates of these exact
    chances, `sessions` sessions each (each near normal about its chance):
    its mean, and the chance that it reads at least x, as a function."""
    from statistics import NormalDist

    laws = [NormalDist(p, max(math.sqrt(p * (1 - p) / sessions), 1e-12)) for p in chances]

    def at_least(x: float) -> float:
        return 1.0 - math.prod(law.cdf(x) for law in laws)

    # Its mean, the integral over [0, 1] of the chance that it lies above x.
    steps = 20_000
    return sum(at_least((k + 0.5) / steps) for k in range(steps)) / steps, at_least


def tell_the_picks_estimate(chips, session, pick, pick_estimate: float, before_play) -> None:
    """Why the host's pick reads high: its estimate is the highest of the
    search's estimates, one a chip it rates, each about its chip's exact
    chance in the plain progression the host's simulator plays."""
    from varkel_odds import rank_base_units

    plain = rank_base_units(chips, dataclasses.replace(session.from_start(), mode="plain", max_bet_per_chance=None))
    rated = [c for c in plain.candidates if c.p_goal is not None]
    picked = next((c for c in rated if c.base_unit == pick), None)
    if picked is None:
        return
    estimate = pick_estimate / 100
    gap = estimate - picked.p_goal
    print(f"  the pick's estimate, {percent(estimate)}, is the highest of {len(rated)} estimates, one for each chip "
          f"the search rates ({ESTIMATE_SESSIONS:,} sessions each):")
    print(f"    the exact chance of {money(pick)} in the plain progression the host's simulator plays is "
          f"{percent(picked.p_goal)}, {points(abs(gap))} {'below' if gap >= 0 else 'above'} it")
    if before_play is not None and pick == session.base_unit:
        print(f"    the estimate before play, {percent(before_play)}, is another {ESTIMATE_SESSIONS:,} sessions of "
              f"the same chip")
    best = plain.best
    mean, at_least = highest_estimate([c.p_goal for c in rated])
    print(f"    the highest of {len(rated)} noisy estimates reads high: on average {percent(mean)}, above the best "
          f"exact chance {percent(best.p_goal)} ({money(best.base_unit)}); it reads {percent(estimate)} or more in "
          f"{percent(at_least(estimate))} of searches")


def tell_base_unit(Varkel, Rondivo, options, session, estimates: bool, before_play) -> None:
    """The exact ranking of the table's chips in the session's mode with
    what a session costs with each, the host's pick beside it (and why its
    estimate reads high), and the base unit the session plays."""
    from varkel_odds import player, rank_base_units

    pick = None
    if estimates:
        started = time.perf_counter()
        # The host's search prints a line asking to wait; the story goes on without it.
        with contextlib.redirect_stdout(io.StringIO()):
            pick, pick_estimate = Varkel.Varkel_Optimal_Base_Unit(
                options.casino, options.table, options.currency, session.initial_balance, session.goal,
                session.max_loss, VERSION)
        search_seconds = time.perf_counter() - started
    chips = Rondivo.get_base_units(options.casino, options.table, options.currency)
    ranking = rank_base_units(chips, session.from_start())
    best = ranking.best
    print()
    print(f"The base unit: the table's chips by their exact chance, {MODES[session.mode]} mode, and what a session "
          f"costs with each")
    print(f"  (± the noise of a {ESTIMATE_SESSIONS:,}-session estimate; the expected loss, its share of the money "
          f"staked, the expected spins)")

    def notes(candidate):
        return (["played"] if candidate.base_unit == session.base_unit else []) + (
            ["the host's pick"] if pick is not None and candidate.base_unit == pick else [])

    for line in player.ranking_rows(ranking, notes, money):
        print(line)

    if pick is not None:
        picked = next((c for c in ranking.candidates if c.base_unit == pick), None)
        head = (f"  the host's search picks {money(pick)} ({search_seconds:.2f} s, on estimates of the plain "
                f"progression)")
        if picked is None or picked.p_goal is None:
            print(f"{head}, which the exact ranking does not rate")
        elif picked is best:
            # Estimated in plain mode, its pick may be best in the other mode as well.
            also = "" if session.mode == "plain" else f", in {MODES[session.mode]} mode too"
            print(f"{head}: the exact best{also}")
        else:
            gap = best.p_goal - picked.p_goal
            told = ("within the noise of two estimates, which could not tell them apart" if picked.overlaps_best
                    else "beyond the noise of two estimates, which tell them apart")
            print(f"{head}: {points(gap)} below the exact best {money(best.base_unit)}, {told}")
        tell_the_picks_estimate(chips, session, pick, pick_estimate, before_play)
    played = next((c for c in ranking.candidates if c.base_unit == session.base_unit), None)
    given = "the base unit it was given" if options.base_unit_given else "the demo's default base unit"
    why = f"  the session plays {money(session.base_unit)}, {given} (--base-unit)"
    if played is best:
        print(f"{why}: the exact best")
    elif played is not None and played.p_goal is not None:
        told = ", within an estimate's noise" if played.overlaps_best else ""
        print(f"{why}: {points(best.p_goal - played.p_goal)} below the exact best {money(best.base_unit)}{told}")
    else:
        print(f"{why}: not one of the table's chips the ranking rates")


def tell_season(session) -> None:
    """A season of the session as played, from one pot: the chance of going
    broke and of ending ahead, exact, beside what the usual normal formula
    says of going broke."""
    pot = SEASON_BANKROLLS * session.initial_balance
    season = session.from_start().season(pot=pot, sessions=SEASON_SESSIONS)
    print()
    print(f"A season: {SEASON_SESSIONS} sessions from a pot of {SEASON_BANKROLLS} bankrolls ({money(pot)}), "
          f"{MODES[session.mode]} mode as played")
    print(f"  broke (the pot below one bankroll) {percent(season.p_ruin)}, ahead {percent(season.p_ahead)}: exact; "
          f"the usual normal formula says broke {percent(season.normal_p_ruin)}")


# After play -----------------------------------------------------------------------------------


def replay_states(Varkel, session, balances):
    """The state (balance, best balance, step of the next spin) before the
    first spin and after every spin of the session just played: its recorded
    balances, with the best balance and the step replayed by the session's
    own rules.  The last is the state it stopped at."""
    balance = peak = session.start_balance
    step = 1
    states = [(balance, peak, step)]
    for after in balances[1:]:
        if after <= balance:  # no more than one chance won: the step climbs
            step += 1
        elif after >= peak:
            peak, step = after, 1
        elif session.mode == "conservative":
            lowered = Varkel.step_after_conservative(peak - after, session.base_unit)
            if Varkel.bet_amount_per_step(lowered) < Varkel.bet_amount_per_step(step):
                step = lowered
        balance = after
        states.append((balance, peak, step))
    return states


def chances_after_each_spin(session, states):
    """The exact chance of the goal at every state but the last, where the
    session stopped: there it reached the goal or it did not."""
    chances = [session.at(*state).odds().p_goal for state in states[:-1]]
    balance, _, step = states[-1]
    return chances + [1.0 if session.stop_at(balance, step) == "goal" else 0.0]


def stop_reason(Varkel, session, state) -> str:
    """Why the session stopped at `state`, as the session's own tests before
    each spin tell it (the next stake above the floor, the goal line, the
    table's limit, in that order), in the words of the stakes played."""
    balance, _, step = state
    stake = stake_of(Varkel, session, step)
    why = session.stop_at(balance, step)
    if why == "loss_limit":
        return (f"the next stake, {money(stake)} at step {step}, would have taken the balance to "
                f"{money(balance - stake)}, below the floor {money(session.floor)}")
    if why == "goal":
        return f"the balance {money(balance)} reached the goal line {money(session.goal_line)}"
    if why == "table_limit":
        return (f"the next stake, {money(stake)} at step {step}, puts {money(stake / 3)} on each chance, which "
                f"counts as {per_chance(Varkel, session, step)}, above the table's limit of "
                f"{money(session.max_bet_per_chance)} a chance")
    return "its replayed state shows no reason to stop: THE REPLAY DOES NOT MATCH THE SESSION"


def draw_chances(balances, chances, session, outcome, path: Path) -> None:
    """The balance and the chance of the goal, spin by spin, one above the other."""
    from matplotlib.figure import Figure

    figure = Figure(figsize=(9, 5.5), layout="constrained")
    above, below = figure.subplots(2, 1, sharex=True)
    spins = range(len(balances))
    above.plot(spins, balances, color="tab:blue", drawstyle="steps-post", label="balance")
    above.axhline(session.goal_line, color="tab:green", linestyle="--", linewidth=1.2,
                  label=f"goal line {money(session.goal_line)}")
    above.axhline(session.start_balance, color="grey", linestyle=":", linewidth=1,
                  label=f"start {money(session.start_balance)}")
    above.axhline(session.floor, color="tab:red", linestyle="--", linewidth=1.2, label=f"floor {money(session.floor)}")
    above.set_ylabel("balance")
    above.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize=9)
    below.plot(spins, [c * 100 for c in chances], color="tab:purple", drawstyle="steps-post")
    below.axhline(chances[0] * 100, color="grey", linestyle=":", linewidth=1,
                  label=f"at the start {percent(chances[0])}")
    below.set_ylim(-2, 102)
    below.set_ylabel("chance of the goal (%)")
    below.set_xlabel("spins played")
    below.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize=9)
    figure.suptitle(f"The session just played: base unit {money(session.base_unit)}, bankroll "
                    f"{money(session.initial_balance)}, goal +{money(session.goal)}, loss limit "
                    f"{money(session.max_loss)} ({MODES[session.mode]} mode)\n{outcome} at {money(balances[-1])} "
                    f"after {len(balances) - 1} spins; below, its exact chance of the goal after each spin")
    figure.savefig(path, dpi=110)


def tell_chances(chances, states, path: Path) -> None:
    print()
    print("The chance of the goal after each spin (exact, from each spin's balance, best balance and step)")
    if len(chances) == 1:
        print(f"  no spin was played: {percent(chances[0])}")
    elif len(chances) > 2:
        between = chances[1:-2]
        shown = "".join(f"{percent(c)}, " for c in between[:5]) + ("..., " if len(between) > 5 else "")
        best = max(range(len(chances) - 1), key=lambda k: chances[k])
        print(f"  {percent(chances[0])} at the start, then {shown}{percent(chances[-2])} before the last spin, "
              f"{percent(chances[-1])} at the end")
        print(f"  highest {percent(chances[best])}, " + (
            "at the start" if best == 0 else f"after spin {best} (balance {money(states[best][0])})"))
    else:
        print(f"  {percent(chances[0])} at the start, {percent(chances[-1])} at the end")
    print(f"  drawn in {path}")


def main(argv=None) -> int:
    # What the story prints reaches a console or a pipe as the command line's
    # does: UTF-8 on Windows too, and no character can fail a write.
    from varkel_odds.streams import configure

    configure()
    try:
        return play(argv)
    except Refused as refusal:
        print(f"demo: error: {refusal}", file=sys.stderr)
        return 2


def play(argv) -> int:
    options = parse_arguments(argv)
    data_dir = prepare_host_folders(options)

    import Morvane
    import Rondivo
    import Varkel
    import dealer
    import mail
    import storage
    import virtual_clock
    from varkel_odds import ArgumentError, Session, SolveLimitError

    table_limit = Rondivo.max_bets(options.casino, options.table)[6]
    flags = {"base_unit": "--base-unit", "initial_balance": "--balance", "goal": "--goal", "max_loss": "--max-loss"}
    try:
        session = Session(options.base_unit, options.balance, options.goal, options.max_loss, mode=options.mode,
                          max_bet_per_chance=table_limit)
        odds = session.odds()
    except ArgumentError as e:
        raise Refused(f"{flags.get(e.argument, e.argument)} {e.reason}") from None
    except SolveLimitError as e:
        raise Refused(e.told("--base-unit")) from None
    check_betting_window(Varkel, Rondivo, options, session)

    clock = virtual_clock.RealClock() if options.real_time else virtual_clock.VirtualClock()
    table = dealer.Dealer(clock=clock, betting_seconds=options.betting_seconds, spin_seconds=options.spin_seconds,
                          seed=options.seed, money=Decimal(str(options.balance)), light_polls=options.light_polls)
    dealer.DEALER = table
    if not options.real_time:
        Varkel.time = clock
    settings_file = hand_over_mode(options.mode)
    # The host draws the limits it set on the session's live graph.
    Morvane.show_limits(session.goal_line, session.floor)
    sessions_before = len(storage.sessions())

    tell_settings(options, session, settings_file, table_limit)
    before_play = tell_chance(Varkel, options, session, odds, not options.no_estimates)
    tell_base_unit(Varkel, Rondivo, options, session, not options.no_estimates, before_play)
    tell_season(session)
    sys.stdout.flush()

    started = time.perf_counter()
    Varkel.Varkel_Strategy(options.casino, options.table, options.currency, options.base_unit, options.balance,
                           options.goal, options.max_loss, 0, options.to, VERSION, not options.no_graph)
    real_seconds = time.perf_counter() - started

    records = storage.sessions()
    if len(records) != sessions_before + 1:
        print("The session stored no record.", file=sys.stderr)
        return 1
    record = records[-1]
    spins, balances = storage.balance_lists()[-2:]
    date, _, _, _, start, goal, final, outcome, total_time = record

    noted = [Decimal(str(b)) for b in balances]
    settled = [Decimal(str(options.balance))] + [r.money_after for r in table.rounds]
    agrees = noted == settled and Decimal(str(final)) == table.money
    staked = sum((r.staked for r in table.rounds), Decimal(0))
    paid = sum((r.paid for r in table.rounds), Decimal(0))
    balances = [float(b) for b in balances]
    states = replay_states(Varkel, session, balances)
    # The stakes the table took are those of the steps replayed.
    replayed = [Decimal(money(stake_of(Varkel, session, step))) for _, _, step in states[:-1]] == [
        r.staked for r in table.rounds]

    print()
    print("The session, as played")
    print(f"  {len(table.rounds)} spins with bets, {total_time} at the table ({real_seconds:.2f} s of real time); "
          f"staked {money(staked)}, paid out {money(paid)}")
    print(f"  the table's money, {money(table.money)}, "
          + ("agrees with the session after every round" if agrees else "DOES NOT AGREE with the session"))
    print()
    print(f"The end: {outcome}, balance {money(final)} (best balance {money(max(b for b, _, _ in states))})")
    print(f"  {stop_reason(Varkel, session, states[-1])}")

    picture = data_dir / "chance-after-each-spin.png"
    chances = None
    if replayed:
        chances = chances_after_each_spin(session, states)
        draw_chances(balances, chances, session, outcome, picture)
        tell_chances(chances, states, picture)
    else:
        print()
        print("The chance of the goal after each spin: not drawn, THE STEPS REPLAYED DO NOT MATCH THE STAKES")

    print()
    print("Where the host put it")
    print(f"  record:    {storage.database_path()} (session {len(records)}, dated {date})")
    delivery = mail.last_delivery
    if delivery is None:
        print("  mail:      none was sent")
    elif delivery.how == "smtp":
        print(f"  mail:      sent to {options.to} through the SMTP server {delivery.where}")
    else:
        print(f"  mail:      {delivery.where} (no SMTP server set: see README, Settings)")
    if options.no_graph:
        print("  graph:     not shown (--no-graph)")
    else:
        print(f"  graph:     {Morvane.last_png}")
    print(f"  host data: {data_dir}")
    return 0 if agrees and replayed else 1


if __name__ == "__main__":
    sys.exit(main())
