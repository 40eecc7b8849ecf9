// The engine's results as named tuples (struct sequences): the package reads
// them by name, and the stub declares each field's type.
#pragma once

#include "odds/engine/chain.hpp"
#include "pyglue/ref.hpp"

#include <vector>

namespace varkel::odds {

struct History;
struct Odds;
struct PotForRisk;
struct Sampled;
struct Season;
struct SpinCount;
struct SpinFit;
struct SpinTally;
struct SystemAnswer;
struct Yardsticks;
struct FairLine;

namespace binding {

// Creates the result types on the first call (they live for the process, as
// the module does) and adds them to `module`.
void add_result_types(PyObject* module);

// `_engine.SolveResult`: the figures of one exact solve.
pyglue::Ref solve_result(const Odds& odds, const Chain& chain);

// `_engine.SimulateResult`: the counts of sampled sessions.
pyglue::Ref simulate_result(const Sampled& sampled);

// `_engine.LengthResult`: how many spins a session plays.
pyglue::Ref length_result(const SpinCount& spins);

// `_engine.YardsticksResult`: the three chances of the yardsticks.
pyglue::Ref yardsticks_result(const Yardsticks& yardsticks);
// `_engine.FairLine`: the fair line alone.
pyglue::Ref fair_line_result(const FairLine& line);

// `_engine.StepsResult`: the stakes of the progression, step by step, and
// where each starts to fit above the floor.
pyglue::Ref steps_result(const Chain& chain, Cents floor);

// `_engine.SeasonResult`: a season of sessions from one pot.
pyglue::Ref season_result(const Season& season);

// `_engine.PotForRiskResult`: the least pot a risk of ruin needs, and the
// season there.
pyglue::Ref pot_for_risk_result(const PotForRisk& found);

// `_engine.HistoryResult`: sessions played against the exact odds; the
// spins' fields None without a tally (final balances given), and their fit
// None where no spin was played.
pyglue::Ref history_result(const History& history, const SpinTally* tally, const SpinFit* fit);
// A tuple of the systems' answers, in their order: `_engine.SystemRow`, the
// figures of one system from `start`, or `_engine.SystemRefused`, the limit
// that refused it, in SolveLimitError's terms.
pyglue::Ref systems_result(const std::vector<SystemAnswer>& answers, Cents start);

// `_engine.SessionLines`: the session's lines, its figures starting from
// `start`.
pyglue::Ref lines_result(const Lines& lines, Cents start);

}  // namespace binding

}  // namespace varkel::odds
