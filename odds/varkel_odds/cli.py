"""varkel-odds: the exact odds of a Varkel session, on the command line.

    python -m varkel_odds BASE INITIAL GOAL MAX_LOSS [--mode conservative]
        [--max-bet X] [--wheel double-zero] [--chips 0.5,1,2,5] [--json]
        [--plot FILE.png] [--map GOALS LOSSES FILE.png]
        [--length [--seconds-per-spin S]] [--compare]

Errors are one line on standard error, with exit status 2.
"""

from __future__ import annotations

import argparse
import dataclasses
import json
import sys
import time
from typing import Sequence

from . import ESTIMATE_SESSIONS, SessionOdds, player, rank_base_units, session_length, session_odds, yardsticks


class UsageError(Exception):
    """A bad command line: reported on one line, exit status 2."""


class _Parser(argparse.ArgumentParser):
    def error(self, message: str):  # one line, not argparse's usage block
        raise UsageError(message)


def _number(text: str) -> int | float:
    """An int when the text is one (as Python would take the literal), else a float."""
    try:
        return int(text)
    except ValueError:
        pass
    try:
        return float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None


def _numbers(text: str) -> list[int | float]:
    """"A,B,C" or a range "FIRST:LAST:STEP" (LAST included)."""
    if text.count(":") == 2:
        first, last, step = map(_number, text.split(":"))
        if step <= 0 or last < first:
            raise argparse.ArgumentTypeError(f"not a rising range: {text!r}")
        count = int(round((last - first) / step)) + 1
        if count > 10_000:
            raise argparse.ArgumentTypeError(f"too many values in {text!r}")
        return [round(first + k * step, 10) if isinstance(step, float) or isinstance(first, float)
                else first + k * step for k in range(count)]
    values = [_number(part) for part in text.split(",") if part.strip()]
    if not values:
        raise argparse.ArgumentTypeError(f"no numbers in {text!r}")
    return values


def _parser() -> _Parser:
    parser = _Parser(prog="varkel-odds", description="The exact odds of a Varkel session, solved, not sampled.")
    parser.add_argument("base_unit", type=_number, metavar="BASE")
    parser.add_argument("initial_balance", type=_number, metavar="INITIAL")
    parser.add_argument("goal", type=_number, metavar="GOAL")
    parser.add_argument("max_loss", type=_number, metavar="MAX_LOSS")
    parser.add_argument("--mode", choices=["plain", "conservative"], default="plain")
    parser.add_argument("--max-bet", type=_number, metavar="X", dest="max_bet_per_chance",
                        help="the table's limit for one chance")
    parser.add_argument("--wheel", choices=["single-zero", "double-zero"], default="single-zero")
    parser.add_argument("--chips", type=_numbers, metavar="A,B,...",
                        help="rank these base units by their exact chance")
    parser.add_argument("--json", action="store_true", help="print the figures as one JSON object")
    parser.add_argument("--plot", metavar="FILE.png", help="draw the final balance's distribution")
    parser.add_argument("--map", nargs=3, metavar=("GOALS", "LOSSES", "FILE.png"),
                        help="draw the chance of the goal over goals x loss limits "
                             "(each A,B,... or FIRST:LAST:STEP)")
    parser.add_argument("--length", action="store_true",
                        help="how many spins a session plays: the median, 90%% and 99%% session")
    parser.add_argument("--seconds-per-spin", type=float, metavar="S",
                        help="with --length: the hours at the table, at S seconds a spin")
    parser.add_argument("--compare", action="store_true",
                        help="the chance of the goal beside what no strategy passes, bold play and flat bets")
    return parser


def _options(args) -> dict:
    return {"mode": args.mode, "max_bet_per_chance": args.max_bet_per_chance, "wheel": args.wheel}


def _as_json(odds: SessionOdds, seconds: float) -> dict:
    return {**dataclasses.asdict(odds), "expected_loss": odds.expected_loss, "seconds": seconds}


def _table(odds: SessionOdds, seconds: float) -> str:
    limit = "no table limit" if odds.max_bet_per_chance is None else f"table limit {odds.max_bet_per_chance} a chance"
    share = odds.expected_loss / odds.expected_staked if odds.expected_staked else 0.0
    rows = [
        ("reach the goal", f"{odds.p_goal * 100:9.4f} %"),
        ("stop at the loss limit", f"{odds.p_loss_limit * 100:9.4f} %"),
        ("stop at the table limit", f"{odds.p_table_limit * 100:9.4f} %"),
        ("expected spins", f"{odds.expected_spins:11.2f}"),
        ("expected money staked", f"{odds.expected_staked:11.2f}"),
        ("expected final balance", f"{odds.expected_final_balance:11.2f}"),
        ("expected loss", f"{odds.expected_loss:11.2f}  ({share:.2%} of the money staked)"),
        ("states solved", f"{odds.states:11,}  in {seconds * 1000:.1f} ms"),
    ]
    if odds.mode == "conservative":
        rows.append(("residual", f"{odds.residual:11.1e}"))
    width = max(len(name) for name, _ in rows)
    head = (f"Exact odds: base unit {odds.base_unit}, initial balance {odds.initial_balance}, "
            f"goal +{odds.goal}, loss limit {odds.max_loss}\n"
            f"({odds.mode} mode, {odds.wheel} wheel, {limit})")
    return head + "\n" + "\n".join(f"  {name:<{width}}  {value}" for name, value in rows)


def _ranking_table(ranking) -> str:
    lines = [f"Base units ranked (± is the 95% range of a {ESTIMATE_SESSIONS:,}-session estimate):"]
    for index, c in enumerate(ranking.candidates):
        if not c.admissible:
            lines.append(f"  {c.base_unit!s:>8}  {'':>8}  not rated: above the goal, the bankroll or the loss limit")
            continue
        note = "best" if index == ranking.best_index else ("estimates overlap the best's" if c.overlaps_best else "")
        lines.append(f"  {c.base_unit!s:>8}  {c.p_goal * 100:7.2f}%  ±{c.half_width * 100:.2f}  {note}".rstrip())
    return "\n".join(lines)


def _ranking_json(ranking) -> dict:
    return {
        "best": ranking.best.base_unit,
        "candidates": [{"base_unit": c.base_unit, "admissible": c.admissible, "p_goal": c.p_goal,
                        "half_width": c.half_width, "overlaps_best": c.overlaps_best}
                       for c in ranking.candidates],
    }


def run(argv: Sequence[str] | None) -> int:
    args = _parser().parse_args(argv)
    options = _options(args)
    if args.map:
        goals_text, losses_text, map_path = args.map
        try:
            goals, losses = _numbers(goals_text), _numbers(losses_text)
        except argparse.ArgumentTypeError as e:
            raise UsageError(f"--map: {e}") from None
    started = time.perf_counter()
    odds = session_odds(args.base_unit, args.initial_balance, args.goal, args.max_loss, **options)
    seconds = time.perf_counter() - started
    ranking = None
    if args.chips:
        ranking = rank_base_units(args.chips, args.initial_balance, args.goal, args.max_loss, **options)
    length = sticks = None
    if args.length:
        length = session_length(args.base_unit, args.initial_balance, args.goal, args.max_loss, **options)
    if args.compare:
        sticks = yardsticks(args.initial_balance, args.goal, args.max_loss, base_unit=args.base_unit,
                            max_bet_per_chance=args.max_bet_per_chance, wheel=args.wheel)
    if args.json:
        document = _as_json(odds, seconds)
        if ranking is not None:
            document["ranking"] = _ranking_json(ranking)
        if length is not None:
            document["length"] = player.length_json(length, args.seconds_per_spin)
        if sticks is not None:
            document["compare"] = player.yardsticks_json(odds.p_goal, sticks)
        print(json.dumps(document))
    else:
        print(_table(odds, seconds))
        if ranking is not None:
            print()
            print(_ranking_table(ranking))
        if length is not None:
            print()
            print(player.length_table(length, args.seconds_per_spin))
        if sticks is not None:
            print()
            print(player.compare_table(odds.p_goal, sticks))
    if args.plot:
        from .plots import plot_final_balances

        plot_final_balances(odds, args.plot)
        if not args.json:
            print(f"final balances drawn in {args.plot}")
    if args.map:
        from .plots import goal_map, plot_goal_map

        def chance(goal, loss):
            return session_odds(args.base_unit, args.initial_balance, goal, loss, **options).p_goal

        grid = goal_map(goals, losses, chance)
        title = f"Chance of the goal: base unit {args.base_unit}, bankroll {args.initial_balance} ({args.mode})"
        plot_goal_map(goals, losses, grid, title, map_path)
        if not args.json:
            print(f"map of {len(goals)} goals x {len(losses)} loss limits drawn in {map_path}")
    return 0


def main(argv: Sequence[str] | None = None) -> int:
    from .plots import MissingPackage

    try:
        return run(argv)
    except (UsageError, ValueError, TypeError, MissingPackage, OSError) as e:
        print(f"varkel-odds: error: {e}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        print("varkel-odds: interrupted", file=sys.stderr)
        return 130
