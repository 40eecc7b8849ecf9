"""The chance of the goal, and what a session costs, over a grid of goals and
loss limits."""

from __future__ import annotations

import bisect
import dataclasses
import math
from collections.abc import Sequence
from dataclasses import dataclass
from typing import Unpack

from . import _engine
from .defaults import DEFAULT_MAX_MEMORY, DEFAULT_MAX_STATES
from .lists import before_play, each_session, list_items, progress_part
from .odds import Distribution, SessionOdds, session_odds
from .session import Number, Progress, Session, SessionOptions, session_of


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


def _goals_of(odds: SessionOdds, goals: Sequence[Session]) -> tuple[list[float], list[float]]:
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

    session: Session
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


def goal_map(
    base_unit: Number | Session,
    initial_balance: Number | Sequence[Number] | None = None,
    goals: Sequence[Number] | None = None,
    losses: Sequence[Number] | None = None,
    *,
    max_states: float = DEFAULT_MAX_STATES,
    max_memory: float = DEFAULT_MAX_MEMORY,
    threads: int | None = None,
    progress: Progress | None = None,
    **options: Unpack[SessionOptions],
) -> GoalMap:
    """The exact chance of reaching each goal with each loss limit, and the
    expected loss of each such session:
    `goal_map(base_unit, initial_balance, goals, losses, **options)` or
    `goal_map(session, goals, losses)` (the session's goal and loss limit
    give way to the grid's).  A map is asked before a session is played: a
    session with a state is refused.

    One solve per loss limit, with the highest goal, gives every goal's
    chance and expected loss: a session with a lower goal plays as that one
    until its balance first reaches the lower goal's line (its expected
    loss is what the solve loses in the spins played while its best balance
    is below that line).  Options as for `session_odds`;
    `progress(share)` covers all the solves.  Each goal and each loss limit
    is checked as a session's, an error naming its item (`goals[3]`), and
    the options and the limits before any solve runs, in a moment: a
    SolveLimitError names the first solve past a limit (by its loss
    limit's place, from 1) and, as its need, the most of any of them, so
    that a retry at it goes through (`at_least` where some solve's need
    could not be told without making its chain: a base unit of no whole
    number of cents).
    """
    if isinstance(base_unit, Session):
        # goal_map(session, goals, losses): the lists come one place early.
        lists = [v for v in (initial_balance, goals, losses) if v is not None]
        if len(lists) != 2 or options:
            raise TypeError("goal_map() takes a Session, goals and losses, or the settings, goals and losses")
        goals, losses = lists  # type: ignore[assignment]
        before_play("a map", base_unit.state)
        template = dataclasses.replace(base_unit, goal=0, max_loss=0)
    else:
        if goals is None or losses is None:
            raise TypeError(f"goal_map() missing required argument: {'goals' if goals is None else 'losses'!r}")
        before_play("a map", options.get("state"))
        template = session_of("goal_map", base_unit, initial_balance, 0, 0, options)  # type: ignore[arg-type]
    assert goals is not None and losses is not None
    goal_items = list_items("goals", goals)
    loss_items = list_items("losses", losses)
    goal_sessions = each_session("goals", "goal", goal_items, lambda goal: dataclasses.replace(template, goal=goal))
    highest = max(goal_items)
    cells = each_session("losses", "max_loss", loss_items,
                  lambda loss: dataclasses.replace(template, goal=highest, max_loss=loss))
    # The options and every solve's needs, checked before any solve runs.
    _engine.check_solves(cells, max_states=max_states, max_memory=max_memory, threads=threads, progress=progress)
    chances: list[tuple[float, ...]] = []
    costs: list[tuple[float, ...]] = []
    error_bound = loss_error_bound = 0.0
    for done, cell in enumerate(cells):
        odds = session_odds(cell, max_states=max_states, max_memory=max_memory, threads=threads,
                            progress=progress_part(progress, done, len(cells)))
        row_chances, row_costs = _goals_of(odds, goal_sessions)
        chances.append(tuple(row_chances))
        costs.append(tuple(row_costs))
        error_bound = max(error_bound, odds.error_bound)
        loss_error_bound = max(loss_error_bound, odds.losses_error_bound)
    largest = dataclasses.replace(template, goal=highest, max_loss=max(loss_items))
    return GoalMap(largest, goal_items, loss_items, tuple(chances), error_bound, tuple(costs), loss_error_bound)
