#include "odds/engine/risk.hpp"

#include "odds/engine/arithmetic.hpp"

#include <cmath>
#include <utility>

namespace varkel::odds {
namespace {

// Why bisection finds the least pot: the chance of ruin does not grow with
// the pot.  Couple two seasons from pots x < y on the same sessions, the
// k-th session of each ending with the same change, so that their pots
// stay y - x apart while both play.  A session's result does not depend on
// the pot it is played from (it always starts from the bankroll).  Say the
// season from y is ruined at session k: y + S_k is below the bankroll, and
// before k the pot from y never reached the pot goal.  Then x + S_k is
// below it too, and x + S_j < y + S_j never reached the goal either, so the
// season from x is ruined at session k or before.  Ruin from y is thus
// contained in ruin from x, and its chance is no larger.

// The least pot of run `run` (-1: the pots below one bankroll, ruined at
// once).
Cents run_start(const PotSearch& s, std::int64_t run) {
    if (s.split == 0) {
        return s.bankroll + run * s.grid;
    }
    return s.bankroll + floor_div(run, 2) * s.grid + (run % 2 != 0 ? s.split : 0);
}

// The run of a pot at or above one bankroll.
std::int64_t run_of(const PotSearch& s, Cents pot) {
    const std::int64_t j = (pot - s.bankroll) / s.grid;
    if (s.split == 0) {
        return j;
    }
    return 2 * j + (pot - s.bankroll - j * s.grid >= s.split ? 1 : 0);
}

// The bisection's steps over `gap` runs: ceil(log2 gap).
int halvings(std::int64_t gap) {
    int steps = 0;
    while (gap > 1) {
        gap = gap - gap / 2;
        ++steps;
    }
    return steps;
}

SeasonRules season_rules(const PotSearch& s, Cents pot) {
    SeasonRules rules;
    rules.pot = pot;
    rules.pot_goal = s.rules.pot_goal;
    rules.sessions = s.rules.sessions;
    return rules;
}

// The bytes of a season kept beside the one being played: its pot's
// distribution and its ruin by session.
double kept_season_bytes(const SeasonPlan& bound) {
    return 16.0 * bound.widest + 8.0 * static_cast<double>(bound.sessions);
}

}  // namespace

PotSearch plan_pot_search(const SessionEnds& ends, const RiskRules& rules, const SeasonLimits& limits) {
    PotSearch s;
    s.rules = rules;
    s.limits = limits;
    s.limits.max_operations = INFINITY;
    s.limits.max_memory = INFINITY;
    s.bankroll = ends.bankroll;
    s.grid = ends.grid;
    // The highest pot the search may try: below the pot goal, and money
    // as the season takes it.
    Cents top = most_pot;
    if (rules.pot_goal) {
        if (*rules.pot_goal <= ends.bankroll) {
            throw RiskUnmet{*rules.pot_goal - 1, 1.0, 0.0, false};
        }
        s.split = (*rules.pot_goal - ends.bankroll) % ends.grid;
        top = lesser(top, *rules.pot_goal - 1);
    }
    s.top = top;
    const std::int64_t top_run = run_of(s, top);
    std::int64_t bounded = INT64_MAX;
    if (rules.sessions) {
        // Half the risk, so that the season's own error, far below it,
        // cannot carry the bracket's chance past the risk.
        const std::int64_t places = places_for_ruin_at_most(plan_session_ends(ends), *rules.sessions,
                                                            rules.risk / 2.0);
        if (places <= (top - ends.bankroll) / ends.grid) {
            bounded = run_of(s, ends.bankroll + places * ends.grid);
        }
    }
    s.played_first = bounded > top_run;
    s.highest = s.played_first ? top_run : bounded;
    // The runs from -1 (known ruined) to highest, bisected, and the season
    // at the end's pot where no step played it.
    s.most_passes = halvings(s.highest + 1) + 1;
    // Every season's bound at once, held against the whole search's limits.
    const SeasonPlan bound = bound_seasons(ends, season_rules(s, ends.bankroll), run_start(s, s.highest), s.limits);
    s.pass_operations = bound.operations;
    s.operations = bound.operations * static_cast<double>(s.most_passes);
    s.memory = bound.memory + 2.0 * kept_season_bytes(bound);
    if (s.operations > limits.max_operations) {
        throw LimitExceeded{Limit::operations, s.operations, limits.max_operations};
    }
    if (s.memory > limits.max_memory) {
        throw LimitExceeded{Limit::memory, s.memory, limits.max_memory};
    }
    return s;
}

PotForRisk pot_for_risk(const SessionEnds& ends, const PotSearch& search, const Pace& pace) {
    PotForRisk found;
    const double risk = search.rules.risk;
    const auto most = static_cast<double>(search.most_passes);
    // Each season's own checkpoints time their polls from its start; this
    // one, between seasons, keeps the caller asked while many short ones
    // go by.
    CallerCheckpoint between(pace, [&] { return static_cast<double>(found.steps) / most; });
    auto play = [&](std::int64_t run) {
        between.check();
        const SeasonPlan plan = plan_season(ends, season_rules(search, run_start(search, run)), search.limits);
        const double from = static_cast<double>(found.steps) / most;
        Season season = play_season(plan, within(pace, from, from + 1.0 / most));
        ++found.steps;
        return season;
    };
    // Invariant: the season at run `low` is ruined with a chance above the
    // risk, and that at run `high` (played or bounded) within it.
    std::int64_t low = -1;
    std::int64_t high = search.highest;
    std::optional<Season> at_high;
    auto unmet = [&](const Season& season) {
        // The search's top pot shares the highest run's chance.
        const Cents pot = search.played_first ? search.top : run_start(search, high);
        return RiskUnmet{pot, season.p_ruin, season.error_bound, !search.played_first};
    };
    if (search.played_first) {
        Season season = play(high);
        if (season.p_ruin > risk) {
            throw unmet(season);
        }
        at_high = std::move(season);
    }
    while (high - low > 1) {
        const std::int64_t mid = low + (high - low) / 2;
        Season season = play(mid);
        if (season.p_ruin <= risk) {
            high = mid;
            at_high = std::move(season);
        } else {
            low = mid;
            found.p_ruin_below = season.p_ruin;
            found.below_error_bound = season.error_bound;
        }
    }
    if (!at_high) {
        // Only a season's error past half the risk could leave the bound's
        // pot short of it.
        Season season = play(high);
        if (season.p_ruin > risk) {
            throw unmet(season);
        }
        at_high = std::move(season);
    }
    found.pot = run_start(search, high);
    found.season = std::move(*at_high);
    found.normal_pot = normal_pot_for_risk(ends, search.rules);
    return found;
}

std::optional<Cents> normal_pot_for_risk(const SessionEnds& ends, const RiskRules& rules) {
    SeasonPlan plan = plan_session_ends(ends);
    plan.rules.pot_goal = rules.pot_goal;
    plan.rules.sessions = rules.sessions;
    const Cents top = rules.pot_goal ? lesser(most_pot, *rules.pot_goal - 1) : most_pot;
    auto meets = [&](Cents pot) { return normal_ruin_at(plan, pot) <= rules.risk; };
    if (top < ends.bankroll || !meets(top)) {
        return std::nullopt;
    }
    // The formula is 1 at one bankroll (no distance to the line) and falls
    // as the pot grows: bracketed by doubling, then bisected.
    Cents low = ends.bankroll;
    Cents high = top;
    for (Cents up = 1; ends.bankroll + up < top; up *= 2) {
        if (meets(ends.bankroll + up)) {
            high = ends.bankroll + up;
            break;
        }
        low = ends.bankroll + up;
    }
    while (high - low > 1) {
        const Cents mid = low + (high - low) / 2;
        (meets(mid) ? high : low) = mid;
    }
    return high;
}

}  // namespace varkel::odds
