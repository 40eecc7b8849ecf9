// Sessions played, held against the exact odds of their settings: their
// total change against the exact distribution of the total of that many
// sessions, the goals they reached against the binomial on the exact
// chance of the goal, and, where each session is given spin by spin, its
// spins by the chances they won against the wheel's chances.
#pragma once

#include "odds/engine/chain.hpp"
#include "odds/engine/pace.hpp"
#include "odds/engine/season.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varkel::odds {

// Spins read back from sessions' balances.
struct SpinTally {
    long long spins = 0;
    std::array<long long, 4> counts{};   // the spins that won 0, 1, 2, 3 of their three chances
    std::array<long long, 2> by_bets{};  // the spins that bet low, even and red; high, odd and black
};

// Reads a session of the chain back from its balances, the one before every
// spin and then the final one: each spin's chances won from its change at
// the step the session was on, the step moved by the session's rule (in
// Conservative mode too), the spin's three chances by its number as the
// live session chooses them.  Adds its spins to `tally` and returns an
// empty string, or says what is wrong with balances[at]: a first balance
// that is not the bankroll, a change no spin at that step makes, a balance
// after the session had stopped, or a last balance at which it plays on.
std::string read_back(const Chain& chain, const std::vector<Cents>& balances, std::size_t& at, SpinTally& tally);

// Why no session of the chain ends at `balance`, by the solve's exact final
// balances (and the mass it left unfollowed, `neglected`), or an empty
// string where one does.
std::string impossible_end(const Chain& chain, const std::vector<std::pair<Cents, double>>& final_balances,
                           double neglected, Cents balance);

// The wheel's expected counts of spins that win 0 .. 3 of their chances,
// for the tally's spins.
std::array<double, 4> expected_spin_counts(const Chain& chain, const SpinTally& tally);

// P(a chi-square of 3 degrees of freedom >= x): erfc(sqrt(x / 2)) +
// sqrt(2 x / pi) e^{-x / 2}.
double chi_square_3_at_least(double x);

// The tally's counts against the wheel's: Pearson's statistic over the four
// counts (3 degrees of freedom) and the chance of one at least as large.
struct SpinFit {
    std::array<double, 4> expected{};
    double chi_square = 0.0;
    double p = 1.0;
};
SpinFit spin_fit(const Chain& chain, const SpinTally& tally);

// P(X <= k) for X binomial of n trials of chance p, summed term by term
// outward from k, each term from the last; and a bound on its rounding.
struct Binomial {
    double value = 0.0;
    double error_bound = 0.0;
};
Binomial binomial_at_most(long long n, double p, long long k);

// The plan of the total of `sessions` sessions of `ends`: a season without
// ruin or pot goal from a pot of 0, so that the pot ends at the total.
// Throws LimitExceeded as plan_season does.
SeasonPlan plan_total(const SessionEnds& ends, long long sessions, const SeasonLimits& limits);

struct History {
    long long sessions = 0;
    Cents total_change = 0;
    double p_total_at_most = 0.0;
    double p_total_at_least = 0.0;
    double percentile = 0.0;  // 100 (P(total < t) + P(total = t) / 2)
    long long goals = 0;
    double p_goals_at_most = 0.0;
    // A bound on the absolute error of p_total_at_most, p_total_at_least
    // and p_goals_at_most (of percentile, 100 times it), and of any sum of
    // total_distribution's chances.
    double error_bound = 0.0;
    // The exact distribution of the total of that many sessions: (total
    // change, chance), ascending, its tails thinner than the season's cut.
    std::vector<std::pair<Cents, double>> total_distribution;
};

// The figures of sessions that ended at `finals` (checked), from the plan
// of their total (plan_total) played on pace.threads workers, the chance of
// the goal `p_goal` within `p_goal_error`.
History history_of(const Chain& chain, const SeasonPlan& total, const std::vector<Cents>& finals, double p_goal,
                   double p_goal_error, const Pace& pace);

}  // namespace varkel::odds
