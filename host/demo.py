"""Plays one whole live session of the strategy at the stand-in host's virtual
table and tells how it went and where the host put the record, the mail and
the graph.

The table runs on a virtual clock by default: the session's pauses and the
waits for each betting window take no real time, so hours of play end in a
second or two.  With --real-time every wait is real (shorten the windows with
--betting-seconds and --spin-seconds).
"""

from __future__ import annotations

import argparse
import json
import os
import sys
import time
from decimal import Decimal
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--real-time", action="store_true", help="wait for real instead of on a virtual clock")
    parser.add_argument("--betting-seconds", type=float, help="length of a betting window (15; 5 in real time)")
    parser.add_argument("--spin-seconds", type=float, help="time from the close of betting to the next window "
                                                           "(10; 3 in real time)")
    parser.add_argument("--seed", type=int, default=1, help="the wheel's seed (1)")
    parser.add_argument("--base-unit", type=float, default=0.5, help="money of one unit (0.5)")
    parser.add_argument("--balance", type=float, default=100, help="starting balance (100)")
    parser.add_argument("--goal", type=float, default=20, help="profit at which the session stops (20)")
    parser.add_argument("--max-loss", type=float, default=50, help="loss at which the session stops (50)")
    parser.add_argument("--mode", default="Conservative",
                        help='progression mode, handed over in the settings file as the host does '
                             '("Conservative"; anything else plays the plain progression)')
    parser.add_argument("--casino", default="Demo Casino")
    parser.add_argument("--table", default="Demo Roulette")
    parser.add_argument("--currency", default="USD")
    parser.add_argument("--to", default="player@example.com", help="recipient of the summary mail")
    parser.add_argument("--light-polls", type=int, default=0,
                        help="how long the table's light stays on before play (in polls)")
    parser.add_argument("--no-graph", action="store_true", help="play without the live graph")
    parser.add_argument("--no-estimates", action="store_true",
                        help="skip the estimates shown before the session")
    parser.add_argument("--data-dir", type=Path,
                        help="the host's data folder (RONDIVO_DATA_DIR, else build/demo-host in this checkout)")
    options = parser.parse_args(argv)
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


def hand_over_mode(mode) -> Path:
    """Writes the mode into the settings file, as the host's form does."""
    folder = Path(os.environ["APPDATA"]) / "Brenvolt_Roulette"
    folder.mkdir(parents=True, exist_ok=True)
    path = folder / "form_data.txt"
    path.write_text(json.dumps({"option_menu_mode": mode}))
    return path


def show_estimates(Varkel, options):
    """What the host shows before play: the chance of reaching the goal over
    10000 simulated sessions, and the table's chip with the best chance;
    beside each, the exact figure that varkel_odds solves for."""
    import Rondivo
    import Tabrinth
    from varkel_odds import estimate_half_width, rank_base_units, session_odds

    Tabrinth.seed(options.seed)
    settings = (options.balance, options.goal, options.max_loss)
    started = time.perf_counter()
    chance = Varkel.Varkel_Percentage(options.base_unit, *settings, "demo", True)
    seconds = time.perf_counter() - started
    exact = session_odds(options.base_unit, *settings).p_goal
    print(f"  estimate:       {chance}% of 10000 simulated sessions reach the goal ({seconds:.2f} s)\n"
          f"                  (exact {exact:.2%}; a 10,000-session estimate falls within "
          f"±{estimate_half_width(exact) * 100:.2f} of it 95% of the time)")
    if options.mode == "Conservative":
        played = session_odds(options.base_unit, *settings, mode="conservative").p_goal
        print(f"  exact, in the Conservative mode the session plays: {played:.2%}")
    started = time.perf_counter()
    best, best_chance = Varkel.Varkel_Optimal_Base_Unit(options.casino, options.table, options.currency,
                                                        *settings, "demo")
    print(f"  best base unit: {best} among the table's chips, {best_chance}% "
          f"({time.perf_counter() - started:.2f} s)")
    chips = Rondivo.get_base_units(options.casino, options.table, options.currency)
    ranking = rank_base_units(chips, *settings)
    rated = [c for c in ranking.candidates if c.admissible]
    rated.sort(key=lambda c: -c.p_goal)
    shown = ", ".join(
        f"{c.base_unit} {c.p_goal:.2%}" + (" (best)" if c is ranking.best else " (overlaps)" if c.overlaps_best else "")
        for c in rated)
    print(f"  exact ranking:  {shown}")


def replay_chances(Varkel, options, balances, max_bet):
    """The exact chance of reaching the goal before the first spin and after
    every spin of the session just played: its recorded balances, with the
    best balance and the step replayed by the session's own rules.  Returns
    the chances and the steps replayed for each spin played."""
    from varkel_odds import session_odds

    mode = "conservative" if options.mode == "Conservative" else "plain"
    settings = (options.base_unit, options.balance, options.goal, options.max_loss)
    goal_line = round(options.balance, 2) + round(options.goal, 2)
    balance = peak = round(options.balance, 2)
    step = 1
    chances, steps = [], []
    for index, after in enumerate(balances):
        if index > 0:
            if after <= balance:  # no more than one chance won: the step climbs
                step += 1
            elif after >= peak:
                peak, step = after, 1
            elif mode == "conservative":
                lowered = Varkel.step_after_conservative(peak - after, options.base_unit)
                if Varkel.bet_amount_per_step(lowered) < Varkel.bet_amount_per_step(step):
                    step = lowered
            balance = after
        steps.append(step)
        if index == len(balances) - 1:
            # The session stopped here: it reached the goal or it did not.
            chances.append(1.0 if balance >= goal_line else 0.0)
        elif balance >= goal_line:
            chances.append(1.0)
        else:
            chances.append(session_odds(*settings, mode=mode, max_bet_per_chance=max_bet,
                                        state=(balance, peak, step)).p_goal)
    return chances, steps[:-1]


def draw_chances(balances, chances, options, path: Path) -> None:
    """The balance and the chance of the goal, spin by spin, one above the other."""
    from matplotlib.figure import Figure

    figure = Figure(figsize=(9, 5.5), layout="constrained")
    above, below = figure.subplots(2, 1, sharex=True)
    spins = range(len(balances))
    above.plot(spins, balances, color="tab:blue", drawstyle="steps-post")
    above.axhline(options.balance + options.goal, color="tab:green", linestyle="--", linewidth=1, label="goal")
    above.axhline(options.balance - options.max_loss, color="tab:red", linestyle="--", linewidth=1,
                  label="loss floor")
    above.set_ylabel("balance")
    above.legend(loc="best")
    below.plot(spins, [c * 100 for c in chances], color="tab:purple", drawstyle="steps-post")
    below.set_ylim(-2, 102)
    below.set_ylabel("chance of the goal (%)")
    below.set_xlabel("spin")
    above.set_title(f"The session just played: base unit {options.base_unit:g}, start {options.balance:g}, "
                    f"goal +{options.goal:g}, loss limit {options.max_loss:g} ({options.mode})")
    figure.savefig(path, dpi=110)


def main(argv=None) -> int:
    options = parse_arguments(argv)
    data_dir = prepare_host_folders(options)

    import Morvane
    import Rondivo
    import Varkel
    import dealer
    import mail
    import storage
    import virtual_clock

    clock = virtual_clock.RealClock() if options.real_time else virtual_clock.VirtualClock()
    table = dealer.Dealer(clock=clock, betting_seconds=options.betting_seconds, spin_seconds=options.spin_seconds,
                          seed=options.seed, money=Decimal(str(options.balance)), light_polls=options.light_polls)
    dealer.DEALER = table
    if not options.real_time:
        Varkel.time = clock
    settings_file = hand_over_mode(options.mode)
    sessions_before = len(storage.sessions())

    clock_name = "real time" if options.real_time else "a virtual clock"
    print(f"Varkel at the virtual table ({clock_name}; betting windows of {options.betting_seconds:g} s, "
          f"{options.spin_seconds:g} s of spin between them)")
    print(f"  {options.casino} / {options.table}: base unit {options.base_unit:g} {options.currency}, "
          f"start {options.balance:g}, goal +{options.goal:g}, max loss {options.max_loss:g}, "
          f"mode {options.mode!r} via {settings_file}")
    if not options.no_estimates:
        show_estimates(Varkel, options)
    sys.stdout.flush()

    started = time.perf_counter()
    Varkel.Varkel_Strategy(options.casino, options.table, options.currency, options.base_unit, options.balance,
                           options.goal, options.max_loss, 0, options.to, "demo", not options.no_graph)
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

    print()
    print(f"  outcome:        {outcome}, balance {final} (from {start}, goal +{goal})")
    print(f"  rounds:         {len(table.rounds)} spun with bets; staked {staked}, paid out {paid}")
    print(f"  table's money:  {table.money} -- "
          + ("agrees with the session after every round" if agrees else "DOES NOT AGREE with the session"))
    print(f"  session length: {total_time} at the table, {real_seconds:.2f} s of real time")
    print(f"  record:         {storage.database_path()} (session {len(records)}, dated {date})")
    delivery = mail.last_delivery
    if delivery is None:
        print("  mail:           none was sent")
    elif delivery.how == "smtp":
        print(f"  mail:           sent to {options.to} through the SMTP server {delivery.where}")
    else:
        print(f"  mail:           {delivery.where} (no SMTP server set: see README, Settings)")
    if options.no_graph:
        print("  graph:          not shown (--no-graph)")
    else:
        print(f"  graph:          {Morvane.last_png}")
    chances, steps = replay_chances(Varkel, options, [float(b) for b in balances],
                                    Rondivo.max_bets(options.casino, options.table)[6])
    # The stakes the table took are the steps the session played.
    replayed = [Decimal(str(round(3 * step * options.base_unit, 2))) for step in steps] == [
        r.staked for r in table.rounds]
    picture = data_dir / "chance-after-each-spin.png"
    draw_chances([float(b) for b in balances], chances, options, picture)
    print(f"  chance by spin: {chances[0]:.1%} at the start, then {', '.join(f'{c:.0%}' for c in chances[1:6])}"
          f"{', ...' if len(chances) > 6 else ''} (exact, from each spin's balance, best balance and step"
          f"{'' if replayed else '; THE STEPS REPLAYED DO NOT MATCH THE STAKES'})")
    print(f"                  drawn in {picture}")
    print(f"  host data:      {data_dir}")
    return 0 if agrees else 1


if __name__ == "__main__":
    sys.exit(main())
