"""The pot a risk of ruin needs: its result, and how the engine is asked."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any

from . import _engine
from .results import built
from .season import SeasonOutlook
from .settings import Number, Settings


@dataclass(frozen=True, slots=True)
class PotForRisk:
    """The least pot whose season of `sessions` sessions (or until ruin or
    `pot_goal`) is ruined with a chance of at most `risk`.

    `pot`: that pot, in whole cents, and `season` its season (every figure
    of `SeasonOutlook`, `season.p_ruin` at most `risk`); `p_ruin_below`:
    the chance of ruin one cent below, above `risk` (within
    `below_error_bound`), so that no smaller pot will do.  `normal_pot`:
    the pot the normal formula on the same line would name for the same
    risk (None where no pot below the pot goal, or up to 1e12, meets it by
    that formula).  `steps`: the seasons the search played.

    The chance of ruin never grows with the pot: play the same sessions
    from two pots, and the larger stays above the smaller by the same
    amount until one of them stops; it falls below one bankroll only after
    the smaller has, and reaches the pot goal first.  So the least pot is
    found by bisection, each step one season over the one solve's final
    balances.
    """

    session: Settings
    risk: float
    sessions: int | None
    pot_goal: Number | None
    pot: float
    season: SeasonOutlook
    p_ruin_below: float
    below_error_bound: float
    normal_pot: float | None
    steps: int

    def __repr__(self) -> str:
        sessions = "until ruin or the pot goal" if self.sessions is None else f"sessions={self.sessions}"
        goal = "" if self.pot_goal is None else f", pot_goal={self.pot_goal!r}"
        normal = "None" if self.normal_pot is None else f"{self.normal_pot:.2f}"
        return (f"PotForRisk({self.session!r}: risk={self.risk!r}, {sessions}{goal}: pot={self.pot:.2f} "
                f"(p_ruin={self.season.p_ruin:.6f}, one cent below {self.p_ruin_below:.6f}), normal_pot={normal}, "
                f"{self.steps} seasons played)")


def pot_of(session: Settings, *, risk: float, sessions: int | None, pot_goal: Number | None,
           **options: Any) -> PotForRisk:
    """The pot `session` needs for `risk` (the options as `Session.pot_for` takes them)."""
    result = _engine.pot_for_risk(session, risk=risk, sessions=sessions, pot_goal=pot_goal, **options)
    season = built(SeasonOutlook, result.season, session=session, pot=result.pot, sessions=sessions,
                   pot_goal=pot_goal)
    return built(PotForRisk, result, session=session, risk=risk, sessions=sessions, pot_goal=pot_goal,
                 season=season)
