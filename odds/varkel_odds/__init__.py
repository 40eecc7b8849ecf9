"""Exact odds of a Varkel session, solved rather than sampled.

A session of the strategy (the simulator's moves: stakes and payouts rounded
to the cent, the step rule, the loss floor and the goal) is a finite
absorbing Markov chain.  `session_odds` solves it exactly: the chance of
reaching the goal, of stopping at the loss limit or at the table's limit,
the expected number of spins, the money staked and the distributions of the
final and the best balance.  `goal_map` gives the chance of the goal over a
grid of goals and loss limits.  `rank_base_units` rates a table's chips the
way the host's search does, exactly, and shows which of them a
10,000-session estimate could not tell apart.  `simulate_odds` plays
sessions on random spins over the same moves, as a check.  `season_outlook`
follows a season of sessions from one pot: the chance of going broke, of
ending ahead, and how the pot ends.

A `Session` is asked through its methods (`Session(0.5, 100, 20, 50).odds()`,
`.length()`, `.season(pot=500, sessions=30)`, `.rank(chips)`, ...); each
module function takes the session's four numbers and its options, and asks
the same method: `session_odds(0.5, 100, 20, 50)` is
`Session(0.5, 100, 20, 50).odds()`.  Every result carries the session it
answers (`.session`).  Money is an int or a float (a bool is refused),
rounded with round(x, 2) exactly as the simulator rounds it.
"""

TYPE_CHECKING = False
if TYPE_CHECKING:
    from .defaults import (DEFAULT_MAX_MEMORY, DEFAULT_MAX_OPERATIONS, DEFAULT_MAX_SAMPLED_SPINS,
                           DEFAULT_MAX_SEASON_OPERATIONS, DEFAULT_MAX_STATE_SPINS, DEFAULT_MAX_STATES, ESTIMATE_SESSIONS)
    from .errors import ArgumentError, ArgumentTypeError, ArgumentValueError, SolveLimitError
    from .functions import (compare_systems, goal_map, pot_for_risk, rank_base_units, season_outlook, session_length,
                            session_odds, simulate_odds, steps, yardsticks)
    from .goal_map import GoalMap
    from .history import History
    from .length import Quantile, SessionLength
    from .odds import SessionOdds
    from .ranking import Candidate, Ranking, estimate_half_width
    from .risk import PotForRisk
    from .sampling import SimulatedOdds
    from .season import SeasonOutlook
    from .session import Session
    from .settings import Mode, Number, Settings, State, Wheel
    from .steps import Progression, Step
    from .systems import SystemRow, Systems
    from .yardsticks import Yardsticks

__all__ = [
    "DEFAULT_MAX_MEMORY",
    "DEFAULT_MAX_OPERATIONS",
    "DEFAULT_MAX_SAMPLED_SPINS",
    "DEFAULT_MAX_SEASON_OPERATIONS",
    "DEFAULT_MAX_STATES",
    "DEFAULT_MAX_STATE_SPINS",
    "ESTIMATE_SESSIONS",
    "ArgumentError",
    "ArgumentTypeError",
    "ArgumentValueError",
    "Candidate",
    "GoalMap",
    "History",
    "Mode",
    "Number",
    "PotForRisk",
    "Progression",
    "Quantile",
    "Ranking",
    "SeasonOutlook",
    "Session",
    "SessionLength",
    "SessionOdds",
    "Settings",
    "SimulatedOdds",
    "SolveLimitError",
    "State",
    "Step",
    "SystemRow",
    "Systems",
    "Wheel",
    "Yardsticks",
    "compare_systems",
    "estimate_half_width",
    "goal_map",
    "pot_for_risk",
    "rank_base_units",
    "season_outlook",
    "session_length",
    "session_odds",
    "simulate_odds",
    "steps",
    "yardsticks",
]

# The names are bound when one is first asked for: importing the package
# alone (as the command line does before it can answer Ctrl-C) loads none of
# its modules, nor the engine.  Then every module is imported and every name
# bound at once, as an eager import would bind them.
_MODULES = ("defaults", "errors", "functions", "goal_map", "history", "length", "odds", "ranking", "risk", "sampling",
            "season", "session", "settings", "steps", "systems", "yardsticks")

if not TYPE_CHECKING:
    import sys

    ModuleType = type(sys)

    def _bind_names():
        from importlib import import_module
        modules = [import_module(f"{__name__}.{name}") for name in _MODULES]
        globals().update({name: next(getattr(m, name) for m in modules if hasattr(m, name)) for name in __all__})

    class _Package(ModuleType):
        def __getattr__(self, name):
            if name not in __all__:
                raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
            _bind_names()
            return globals()[name]

        def __setattr__(self, name, value):
            # The import system names each submodule on its package: the
            # modules goal_map, steps and yardsticks leave their names to
            # the functions they are named after, bound with the others.
            if name in __all__ and isinstance(value, ModuleType):
                return
            super().__setattr__(name, value)

        def __dir__(self):
            return sorted({*globals(), *__all__})

    sys.modules[__name__].__class__ = _Package
