"""Each result of the package is built from the engine's of the same names:
its fields are the engine's, beside the few the package gives it."""

import dataclasses

import pytest

from varkel_odds import _engine
from varkel_odds.history import History
from varkel_odds.length import SessionLength
from varkel_odds.odds import SessionOdds
from varkel_odds.risk import PotForRisk
from varkel_odds.sampling import SimulatedOdds
from varkel_odds.season import SeasonOutlook
from varkel_odds.steps import Progression
from varkel_odds.systems import SystemRow
from varkel_odds.yardsticks import Yardsticks


@pytest.mark.parametrize(("result", "engine", "given"), [
    (SessionOdds, _engine.SolveResult, {"session"}),
    (SessionLength, _engine.LengthResult, {"session"}),
    (Yardsticks, _engine.YardsticksResult, {"session"}),
    (SimulatedOdds, _engine.SimulateResult, {"session", "seed", "confidence_level"}),
    (Progression, _engine.StepsResult, {"session"}),
    (SeasonOutlook, _engine.SeasonResult, {"session", "pot", "sessions", "pot_goal"}),
    (PotForRisk, _engine.PotForRiskResult, {"session", "risk", "sessions", "pot_goal"}),
    (History, _engine.HistoryResult, {"session"}),
    (SystemRow, _engine.SystemRow, {"dominated_by"}),
])
def test_a_results_fields_are_the_engines_and_what_the_package_gives(result, engine, given):
    fields = {field.name for field in dataclasses.fields(result)}
    assert fields - given == set(engine.__match_args__)
    assert given <= fields
