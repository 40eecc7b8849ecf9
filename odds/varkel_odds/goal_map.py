"""The chance of the goal, and what a session costs, over a grid of goals and
loss limits."""

from __future__ import annotations

import bisect
import dataclasses
import math
from collections.abc import Sequence
from dataclasses import dataclass
from typing import Any

from . import _engine
from .lists import before_play, distinct, each_session, list_items, progress_part
from .odds import Distribution, SessionOdds, solve
from .settings import Number, Settings


def _split_at_lines(pairs: Distribution, lines: Sequence[float]) -> list[tuple[float, float]]:
    """For each line, the sums of the pairs' figures below it and at or
    above it (by the pairs' balances, ascending).  Sums between neighbouring
    lines are each taken exactly, then added: as close to a solve per line
    as a sum of doubles gets."""
    balances = [balance for balance, _ in pairs]
    places = [bisect.bisect_left(balances, line) for line in lines]
    cuts = sorted({0, len(pairs), *places})
    pieces = [math.fsum(figure for _, figure in pairs[low:high]) for low, high in zip(cuts, cuts[1:])]
    split = {cut: (math.fsum(pieces[:k]), math.fsum(pieces[k:])) for k, cut in enumerate(cuts)}
    return [split[place] for place in places]


def _goals_of(odds: SessionOdds, goals: Sequence[Settings]) -> tuple[list[float], list[float]]:
    """The chance of reaching each goal's session (none above the one of
    `odds`) in the session of `odds`, and its expected loss.  A session with
    a lower goal plays as this one until its best balance first reaches that
    goal's line: its goal is reached when this one's best balance reaches
    the line, and it loses what this one loses in the spins played below
    it."""
    start = odds.session.start_balance
    # Each goal's line as its session's own test draws it.
    lines = [goal.goal_line for goal in goals]
    reached = _split_at_lines(odds.max_balances, lines)
    lost = _split_at_lines(odds.losses_by_best_balance, lines)
    chances = [1.0 if line <= start else above for line, (_, above) in zip(lines, reached)]
    return chances, [below for below, _ in lost]


@dataclass(frozen=True, slots=True)
class GoalMap:
    """The chance of reaching the goal over goals and loss limits:
    `p_goal[row][column]` is that of `goals[column]` with the loss limit
    `losses[row]`, and `expected_loss[row][column]` what such a session
    loses on average.  `session` is the map's largest cell (the highest
    goal, the largest loss limit); every cell shares its other settings.
    `error_bound` is the largest of the solves' (for the chances),
    `loss_error_bound` the largest bound on an expected loss's error."""

    session: Settings
    goals: tuple[Number, ...]
    losses: tuple[Number, ...]
    p_goal: tuple[tuple[float, ...], ...]
    error_bound: float
    expected_loss: tuple[tuple[float, ...], ...]
    loss_error_bound: float

    def __repr__(self) -> str:
        return (f"GoalMap(the chance of the goal and the expected loss for "
                f"{self.session.describe(goal_and_loss=False)}, over {len(self.goals)} goals from "
                f"{min(self.goals)} to {max(self.goals)} and {len(self.losses)} loss limits from {min(self.losses)} "
                f"to {max(self.losses)}; error_bound={self.error_bound:.1e}, "
                f"loss_error_bound={self.loss_error_bound:.1e})")


def map_of(session: Settings, goals: Sequence[Number], losses: Sequence[Number], **limits: Any) -> GoalMap:
    """`session`'s settings over goals x loss limits (the limits as
    `Session.map` takes them)."""
    before_play("a map", session.state)
    template = dataclasses.replace(session, goal=0, max_loss=0)
    goal_items = list_items("goals", goals)
    loss_items = list_items("losses", losses)
    goal_sessions = each_session("goals", "goal", goal_items, lambda goal: dataclasses.replace(template, goal=goal))
    highest = max(goal_items)
    cells = each_session("losses", "max_loss", loss_items,
                         lambda loss: dataclasses.replace(template, goal=highest, max_loss=loss))
    distinct("goals", goal_items)
    distinct("losses", loss_items)
    # The options and every solve's needs, checked before any solve runs.
    progress = limits.pop("progress", None)
    _engine.check_solves(cells, progress=progress, **limits)
    chances: list[tuple[float, ...]] = []
    costs: list[tuple[float, ...]] = []
    error_bound = loss_error_bound = 0.0
    for done, cell in enumerate(cells):
        odds = solve(cell, progress=progress_part(progress, done, len(cells)), **limits)
        row_chances, row_costs = _goals_of(odds, goal_sessions)
        chances.append(tuple(row_chances))
        costs.append(tuple(row_costs))
        error_bound = max(error_bound, odds.error_bound)
        loss_error_bound = max(loss_error_bound, odds.losses_error_bound)
    largest = dataclasses.replace(template, goal=highest, max_loss=max(loss_items))
    return GoalMap(largest, goal_items, loss_items, tuple(chances), error_bound, tuple(costs), loss_error_bound)
