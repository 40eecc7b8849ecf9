"""Exact odds of a Varkel session, solved rather than sampled.

A session of the strategy (the simulator's moves: stakes and payouts rounded
to the cent, the step rule, the loss floor and the goal) is a finite
absorbing Markov chain.  `session_odds` solves it exactly: the chance of
reaching the goal, of stopping at the loss limit or at the table's limit,
the expected number of spins, the money staked and the distributions of the
final and the best balance.  `goal_map` gives the chance of the goal and
the expected loss over a grid of goals and loss limits.  `rank_base_units`
rates a table's chips the way the host's search does, exactly, shows which
of them a 10,000-session estimate could not tell apart, what a session
costs with each and which are dominated.  `steps` lists the progression's
stakes, step by step.  `simulate_odds` plays sessions on random spins over
the same moves, as a check.

Every function takes a `Session` (the settings, checked once) or the
session's settings as arguments: `session_odds(0.5, 100, 20, 50)` and
`session_odds(Session(0.5, 100, 20, 50))` are the same question, and every
result carries the session it answers (`.session`).  Money is an int or a
float (a bool is refused), rounded with round(x, 2) exactly as the
simulator rounds it.
"""


from __future__ import annotations

from .defaults import (DEFAULT_MAX_MEMORY, DEFAULT_MAX_OPERATIONS, DEFAULT_MAX_SAMPLED_SPINS, DEFAULT_MAX_STATE_SPINS,
                       DEFAULT_MAX_STATES, ESTIMATE_SESSIONS)
from .errors import ArgumentError, ArgumentTypeError, ArgumentValueError, SolveLimitError
from .goal_map import GoalMap, goal_map
from .length import Quantile, SessionLength, session_length
from .odds import SessionOdds, session_odds
from .ranking import Candidate, Ranking, estimate_half_width, rank_base_units
from .sampling import SimulatedOdds, simulate_odds
from .session import Mode, Number, Session, SessionOptions, State, Wheel
from .steps import Progression, Step, steps
from .yardsticks import Yardsticks, yardsticks

__all__ = [
    "DEFAULT_MAX_MEMORY",
    "DEFAULT_MAX_OPERATIONS",
    "DEFAULT_MAX_SAMPLED_SPINS",
    "DEFAULT_MAX_STATES",
    "DEFAULT_MAX_STATE_SPINS",
    "ESTIMATE_SESSIONS",
    "ArgumentError",
    "ArgumentTypeError",
    "ArgumentValueError",
    "Candidate",
    "GoalMap",
    "Mode",
    "Number",
    "Progression",
    "Quantile",
    "Ranking",
    "Session",
    "SessionLength",
    "SessionOdds",
    "SessionOptions",
    "SimulatedOdds",
    "SolveLimitError",
    "State",
    "Step",
    "Wheel",
    "Yardsticks",
    "estimate_half_width",
    "goal_map",
    "rank_base_units",
    "session_length",
    "session_odds",
    "simulate_odds",
    "steps",
    "yardsticks",
]
