// A season: sessions played one after another from a pot.  Each session
// takes its bankroll from the pot and puts its final balance back, and is
// played only while the pot holds the bankroll; the season ends after its
// sessions, at ruin (the pot below the bankroll, which no later session can
// mend) or once the pot reaches its goal.
//
// A session changes the pot by its final balance less its bankroll, and
// every final balance lies on the chain's grid, so the pot does too: its
// distribution is carried session by session over the pot's places on that
// grid, each session one sum over the session's ends for every place (a
// convolution), the mass that falls below the bankroll or reaches the goal
// set aside where it lands.  The sums are made term by term where that is
// cheaper, and through the Fourier transform where the pot spreads over
// more places than the session's ends make worth summing one by one; either
// way each place comes out the same for any number of threads.
#pragma once

#include "odds/engine/chain.hpp"
#include "odds/engine/limits.hpp"
#include "odds/engine/pace.hpp"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace varkel::odds {

// The most sessions a season may count, given or bounded.
inline constexpr long long season_most_sessions = 1'000'000;

// One session as a season takes it.
struct SessionEnds {
    // (final balance in cents, probability), ascending, as the solve gives them.
    std::vector<std::pair<Cents, double>> final_balances;
    Cents bankroll = 0;  // what a session takes from the pot: its initial balance
    Cents grid = 1;      // every final balance is bankroll + k * grid
    // A bound on the total absolute error of final_balances' probabilities:
    // the solve's error_bound, whose parts are each a total over the chain.
    double error_bound = 0.0;
};

struct SeasonRules {
    Cents pot = 0;
    std::optional<Cents> pot_goal;      // above the pot
    std::optional<long long> sessions;  // 1 .. season_most_sessions; empty: until ruin or the pot goal
    // False: no ruin and no pot goal, every session played (a count of them
    // given), so that the pot ends at pot + the sum of the sessions'
    // changes: their n-fold convolution.
    bool absorbing = true;
};

struct SeasonLimits {
    double max_operations = 1e11;  // a multiply-add of the sums, a transform as what it stands in for
    double max_memory = 4e9;
    int threads = 1;         // the workers the pass may run, for its memory
};

// Thrown for a season without a count of sessions that could not be told to
// end within season_most_sessions: `sessions` is the count its bound needs
// (infinite where a session never changes the pot).
struct UnendingSeason {
    double sessions;
};

// What the pass is to do, worked out before it starts.
struct SeasonPlan {
    SeasonRules rules;
    Cents bankroll = 0;
    Cents grid = 1;
    double ends_error = 0.0;
    // The session's ends as changes of the pot, in grid steps: from
    // `lowest` to `highest`, tap t at lowest + offsets[t] with weights[t].
    std::int64_t lowest = 0;
    std::int64_t highest = 0;
    std::vector<std::int64_t> offsets;
    std::vector<double> weights;
    double mass = 0.0;       // the weights' sum (1 up to the solve's error)
    double norm2 = 0.0;      // their 2-norm
    double mean = 0.0;       // the pot's expected change in a session, in grid steps
    double deviation = 0.0;  // and its standard deviation
    // The pot is at pot + j grid; ruin below place `ruin_below`, the goal
    // from place `goal_from` (far beyond any place without a goal).
    std::int64_t ruin_below = 0;
    std::int64_t goal_from = 0;
    bool ruined_at_once = false;  // the pot does not hold one bankroll
    long long sessions = 0;       // to play; without a count, the bound past which the mass left is negligible
    double end_mass = 0.0;        // without a count: the season ends once no more than this is in play
    // Chernoff's bounds on where the pot in play can be: at thetas of either
    // sign, the log of E[e^{theta change}] (see SeasonReach in season.cpp).
    std::vector<double> thetas;
    std::vector<double> log_moments;
    int transform_log2 = 0;       // the transform's size, 2**this points (0: never used)
    std::int64_t block = 0;       // the pot's places a transform takes per block
    double operations = 0.0;      // at most
    double memory = 0.0;          // bytes, at most
    double widest = 0.0;          // the most places the pot's distribution can hold at the end
};

struct Season {
    double p_ruin = 0.0;
    double p_ahead = 0.0;
    double p_pot_goal = 0.0;
    double expected_pot = 0.0;  // money
    double expected_sessions = 0.0;
    std::vector<std::pair<Cents, double>> pot_distribution;  // ascending
    std::vector<double> ruin_by_session;                     // after session k = 1, 2, ...
    // A bound on the total absolute error of pot_distribution, and so of
    // every chance above.
    double error_bound = 0.0;
    // What a normal approximation of the pot's walk (the session's exact
    // mean and deviation) gives for the chance of ruin on the same line,
    // the pot below one bankroll: see normal_ruin.
    double normal_p_ruin = 0.0;
};

// How a season's sums are made: each session as its cost decides, or (for
// the tests, to hold the two against each other) always term by term, or
// through the transform wherever one fits.  Not for use while a season runs.
enum class SeasonSums : unsigned char { chosen, direct, transformed };
void use_season_sums(SeasonSums sums);

// The plan of a season of `ends` under `rules`: throws LimitExceeded
// (operations, memory) when its bound passes `limits`, and UnendingSeason.
SeasonPlan plan_season(const SessionEnds& ends, const SeasonRules& rules, const SeasonLimits& limits);

// A plan never played, whose operations and memory bound those of the plan
// of the season of `rules` at every pot from rules.pot up to `top`; throws
// as plan_season does, for that bound.
SeasonPlan bound_seasons(const SessionEnds& ends, const SeasonRules& rules, Cents top, const SeasonLimits& limits);

// The session's ends alone as a plan takes them (offsets, weights, mass,
// mean, deviation), for figures of the walk that need no pot.
SeasonPlan plan_session_ends(const SessionEnds& ends);

// The least j >= 0 for which Chernoff's bound puts the chance that a pot j
// grid steps above the least pot that holds one bankroll falls below it
// within `sessions` sessions at most `chance` (0 < chance < 1), from a plan
// of the session's ends; INT64_MAX where no such bound is found.  The pot
// goal only stops seasons, so it lowers the chance: the bound holds with
// one as without.
std::int64_t places_for_ruin_at_most(const SeasonPlan& ends, long long sessions, double chance);

// Plays the plan on pace.threads workers (the same bits for any count);
// throws Abandoned when the caller stops it through pace.poll.
Season play_season(const SeasonPlan& plan, const Pace& pace);

// The chance of ruin that a calculator of the usual kind gives, on the
// exact chance's line: the pot a Brownian motion with the session's mean m
// and deviation s per session, `distance` (money) above the line of ruin
// (the pot less one bankroll) and ruined on reaching it.  For a continuous
// walk reaching the line and falling below it are one event (a path that
// touches a level passes below it at once, almost surely), so "below one
// bankroll" and "at one bankroll" give the same figure.  Within `sessions`
// sessions, x the distance:
// Phi((-x - m n) / (s sqrt n)) + exp(-2 m x / s^2) Phi((-x + m n) / (s sqrt n)),
// the pot goal left out (the formula has none); without a count, before
// the pot goal, `goal_distance` a above the line:
// 1 - (1 - exp(-2 m x / s^2)) / (1 - exp(-2 m a / s^2)).  A distance of 0 or
// less is ruin.
double normal_ruin(double distance, std::optional<double> goal_distance, std::optional<long long> sessions,
                   double mean, double deviation);

// normal_ruin of the plan's session and rules with the pot at `pot`.
double normal_ruin_at(const SeasonPlan& plan, Cents pot);

}  // namespace varkel::odds
