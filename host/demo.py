"""Plays one whole live session of the strategy at the stand-in host's virtual
table and tells its story.  What the story tells, and the options, are in
demo_options, which scripts/demo.sh reads before the set-up.
"""

from __future__ import annotations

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

from demo_options import MODES, Refused, parse_arguments

ROOT = Path(__file__).resolve().parent.parent
VERSION = "demo"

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

# The season the story looks ahead to: this many sessions from a pot of this
# many bankrolls.
SEASON_SESSIONS = 30
SEASON_BANKROLLS = 5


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
    # The demo's mode is not the command line's (plain): its first words say which it plays.
    chosen = "--mode" if options.mode_given else "the demo's default, as the host's form hands it over"
    print(f"Varkel at the virtual table in {MODES[session.mode]} mode ({chosen}), on {clock_name}: betting "
          f"windows of {options.betting_seconds:g} s, {options.spin_seconds:g} s of spin between them")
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
    estimate = Varkel.Varkel_Percentage(*handed(session), VERSION, True) / 100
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


def handed(session):
    """The session's four numbers as the host's form hands them to the
    strategy: floats, whatever the player typed."""
    return tuple(float(x) for x in (session.base_unit, session.initial_balance, session.goal, session.max_loss))


def tell_the_picks_estimate(plain, pick, pick_estimate: float, before_play, played, all_chips: bool) -> None:
    """The pick's estimate with its noise, and why it reads high: it is the
    highest of the search's estimates, one a chip it rates, each about its
    chip's exact chance in the plain progression the host's simulator plays
    (`plain`, the ranking of that progression)."""
    rated = [c for c in plain.candidates if c.p_goal is not None]
    picked = next((c for c in rated if c.base_unit == pick), None)
    if picked is None:
        return
    estimate = pick_estimate / 100
    print(f"  its estimate, {percent(estimate)} ± {points(picked.half_width)} ({ESTIMATE_SESSIONS:,} sessions, 95%), "
          f"is of the plain progression, where its exact chance is {percent(picked.p_goal)}")
    best = plain.best
    mean, at_least = highest_estimate([c.p_goal for c in rated])
    gap = estimate - picked.p_goal
    highest = f"the highest of {len(rated)} estimates (one for each chip rated)"
    told = f"as {highest} does" if gap >= 0 else f"though {highest} reads high"
    print(f"  it reads {points(abs(gap))} {'high' if gap >= 0 else 'low'}, {told}: {percent(mean)} on average, "
          f"above the best exact chance {percent(best.p_goal)} ({money(best.base_unit)})")
    if not all_chips:
        return
    print(f"    the highest of {len(rated)} such estimates reads {percent(estimate)} or more in "
          f"{percent(at_least(estimate))} of searches")
    if before_play is not None and played:
        print(f"    the estimate before play, {percent(before_play)}, is another {ESTIMATE_SESSIONS:,} sessions of "
              f"the same chip")


def played_line(options, session, ranking, pick) -> str:
    """The base unit the session plays, why (the one it was given, the
    demo's own, the host's pick), and how it stands: the best, how far below
    it, and the chip that beats it on both the chance and the cost."""
    best = ranking.best
    played = next((c for c in ranking.candidates if c.base_unit == session.base_unit), None)
    why = "the base unit it was given" if options.base_unit_given else "the demo's default base unit"
    why += " (--base-unit)" + (" and the host's pick" if pick is not None and pick == session.base_unit
                               else "")
    head = f"  the session plays {money(session.base_unit)} as {why}"
    if played is None or played.p_goal is None:
        return f"{head}: not one of the table's chips the ranking rates"
    if played.dominated_by is not None:
        by = next(c for c in ranking.candidates if c.base_unit == played.dominated_by)
        told = (f"{head}, though {money(by.base_unit)} dominates it: a chance of {percent(by.p_goal)} against "
                f"{percent(played.p_goal)}, an expected loss of {money(by.expected_loss)} against "
                f"{money(played.expected_loss)}")
        return told if by is best else f"{told}; the exact best is {money(best.base_unit)}, {percent(best.p_goal)}"
    if played is best:
        return f"{head}: the exact best"
    noise = ", within an estimate's noise" if played.overlaps_best else ""
    return f"{head}: {points(best.p_goal - played.p_goal)} below the exact best {money(best.base_unit)}{noise}"


def tell_base_unit(Varkel, Rondivo, options, session, estimates: bool, before_play) -> None:
    """The base unit in four lines: the host's pick beside the exact best,
    its estimate's noise, why that estimate reads high, and the base unit
    the session plays and why; with --all-chips, the exact ranking of the
    table's chips in the session's mode with what a session costs with each
    before it, and the reckoning of the highest estimate in full."""
    from varkel_odds import player

    pick = None
    if estimates:
        started = time.perf_counter()
        # The host's search prints a line asking to wait; the story goes on without it.
        with contextlib.redirect_stdout(io.StringIO()):
            pick, pick_estimate = Varkel.Varkel_Optimal_Base_Unit(
                options.casino, options.table, options.currency, *handed(session)[1:], VERSION)
        search_seconds = time.perf_counter() - started
    chips = Rondivo.get_base_units(options.casino, options.table, options.currency)
    ranking = session.from_start().rank(chips)
    best = ranking.best
    print()
    if options.all_chips:
        print(f"The base unit: the table's chips by their exact chance, {MODES[session.mode]} mode, and what a "
              f"session costs with each")
        print(f"  (± the noise of a {ESTIMATE_SESSIONS:,}-session estimate; the expected loss, its share of the "
              f"money staked, the expected spins)")

        def notes(candidate):
            return (["played"] if candidate.base_unit == session.base_unit else []) + (
                ["the host's pick"] if pick is not None and candidate.base_unit == pick else [])

        for line in player.ranking_rows(ranking, notes, money):
            print(line)
    else:
        print(f"The base unit, by the exact chances of the table's chips in {MODES[session.mode]} mode "
              f"(--all-chips: every chip, with what a session costs)")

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
        # The host's simulator plays the plain progression with no table limit, whatever the session's mode.
        plain = dataclasses.replace(session.from_start(), mode="plain", max_bet_per_chance=None).rank(chips)
        tell_the_picks_estimate(plain, pick, pick_estimate, before_play, pick == session.base_unit,
                                options.all_chips)
    print(played_line(options, session, ranking, pick))


def tell_season(session) -> None:
    """A season of the session as played, from one pot: the chance of going
    broke, exact and by the normal formula on the same line, and of ending
    ahead, exact."""
    pot = SEASON_BANKROLLS * session.initial_balance
    season = session.from_start().season(pot=pot, sessions=SEASON_SESSIONS)
    print()
    print(f"A season: {SEASON_SESSIONS} sessions from a pot of {SEASON_BANKROLLS} bankrolls ({money(pot)}), "
          f"{MODES[session.mode]} mode as played")
    print(f"  broke (the pot below one bankroll) {percent(season.p_ruin)} exact, {percent(season.normal_p_ruin)} by "
          f"the normal formula on the same line; ahead {percent(season.p_ahead)} exact")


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
    Varkel.Varkel_Strategy(options.casino, options.table, options.currency, *handed(session), 0, options.to,
                           VERSION, not options.no_graph)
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
