// The pot a risk of ruin needs: the least pot, in whole cents, whose season
// has a chance of ruin at most the risk, found by bracketing and bisection
// over the pots, every season played from the ends of one solve.
//
// The chance of ruin depends on the pot only through the places of the ruin
// line and of the pot goal on the pot's grid (season.hpp): the pots in
// cents fall into runs of equal chance, a run starting wherever either line
// moves to the next place, so the search bisects over the runs, each
// season played at its run's least pot.
#pragma once

#include "odds/engine/season.hpp"

#include <cstdint>
#include <optional>

namespace varkel::odds {

struct RiskRules {
    double risk = 0.05;                 // strictly between 0 and 1
    std::optional<Cents> pot_goal;
    std::optional<long long> sessions;  // 1 .. season_most_sessions; empty: until ruin or the pot goal (then given)
};

// The most a pot may be: money beyond 1e12 leaves the range where cents and
// doubles agree.
inline constexpr Cents most_pot = 100'000'000'000'000;

// What the search is to do, known before it starts.
struct PotSearch {
    RiskRules rules;
    SeasonLimits limits;  // each season's: its threads
    Cents bankroll = 0;
    Cents grid = 1;
    Cents split = 0;  // (pot goal - bankroll) mod grid, where the pot goal's line cuts a run in two; 0: none
    // The run known to meet the risk by Chernoff's bound, or, where the pot
    // goal (or most_pot) comes first, the run below it: its season is then
    // played first, to show that some pot meets the risk.
    std::int64_t highest = 0;
    bool played_first = false;
    Cents top = 0;  // the highest pot the search may try: below the pot goal, at most most_pot
    int most_passes = 0;            // the seasons the search plays, at most
    double pass_operations = 0.0;   // the operations of each, at most
    double operations = 0.0;        // of the whole search, at most
    double memory = 0.0;            // bytes, at most
};

// Thrown where no pot up to the highest the search may try meets the risk:
// that pot (below the pot goal, or most_pot) and its chance of ruin, the
// least of any pot below it, with that season's error bound.  `bounded`:
// the pot was Chernoff's, whose chance of ruin is within half the risk, and
// the season's own error alone put its figure past the risk.
struct RiskUnmet {
    Cents pot = 0;
    double p_ruin = 1.0;
    double error_bound = 0.0;
    bool bounded = false;
};

// The search for `rules` over a solve's `ends`: throws LimitExceeded
// (operations, memory) when its bound passes `limits`, UnendingSeason as a
// season without a count does, and RiskUnmet where the pot goal is not above
// one bankroll.
PotSearch plan_pot_search(const SessionEnds& ends, const RiskRules& rules, const SeasonLimits& limits);

struct PotForRisk {
    Cents pot = 0;
    Season season;              // at pot
    double p_ruin_below = 1.0;  // the chance of ruin a cent below pot
    double below_error_bound = 0.0;
    std::optional<Cents> normal_pot;
    int steps = 0;  // the seasons played
};

// Plays the search on pace.threads workers (the same bits for any count),
// one progress over its seasons; throws Abandoned when the caller stops it,
// and RiskUnmet.
PotForRisk pot_for_risk(const SessionEnds& ends, const PotSearch& search, const Pace& pace);

// The least pot, in whole cents, at which the normal formula on the same
// line (normal_ruin_at) gives a chance of ruin at most rules.risk; empty
// where no pot below the pot goal, or up to most_pot, has it.
std::optional<Cents> normal_pot_for_risk(const SessionEnds& ends, const RiskRules& rules);

}  // namespace varkel::odds
