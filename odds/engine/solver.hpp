// The exact solve of the chain: where a session ends, and how long it plays.
#pragma once

#include "odds/engine/chain.hpp"
#include "odds/engine/limits.hpp"
#include "odds/engine/pace.hpp"
#include "odds/engine/start.hpp"

#include <optional>
#include <utility>
#include <vector>

namespace varkel::odds {

class Geometry;

struct Odds {
    double p_goal = 0.0;
    double p_loss_limit = 0.0;
    double p_table_limit = 0.0;
    double expected_spins = 0.0;
    // A bound on the absolute error of expected_spins: what the states not
    // followed and Conservative mode's residual could add, each unit of mass
    // at most longest_expected_spins, and the rounding.
    double spins_error_bound = 0.0;
    // With SolveOptions::moments: E[spins^2], and a bound on its error.
    double expected_spins_squared = 0.0;
    double spins_squared_error_bound = 0.0;
    double expected_staked = 0.0;  // in money
    // The expected final balance less the start's, in money: summed as
    // each end's change from the start, so that no large balance cancels.
    double expected_change = 0.0;
    // (balance in cents, probability), ascending, zero probabilities left out:
    // where a session ends, and the best balance it held (the start included).
    std::vector<std::pair<Cents, double>> final_balances;
    std::vector<std::pair<Cents, double>> max_balances;
    // (best balance in cents, the money lost on average in the spins played
    // while it was the session's best), ascending, zeros left out.  A
    // session with a lower goal plays as this one until its best balance
    // reaches that goal's line, so the losses below the line sum to its
    // expected loss.
    std::vector<std::pair<Cents, double>> losses_by_peak;
    // A bound on the absolute error of any sum of losses_by_peak.
    double losses_error_bound = 0.0;
    double states = 0.0;  // states followed
    // The probability of the states not followed: a state whose expected
    // visits fall below `negligible` is dropped with what it holds.
    double neglected = 0.0;
    // Conservative mode: the probability its blocks' iterations leave
    // unaccounted (each block's residual times the mass entering it).
    double residual = 0.0;
    long long iterations = 0;  // passes over blocks
    // A bound on the absolute error of every probability above: what is
    // neglected, the residual, and the rounding of the arithmetic.
    double error_bound = 0.0;
};

struct SolveOptions {
    Limits limits;
    Pace pace;
    std::optional<ChainState> start;  // the session's start when empty
    // Also E[spins^2], from a time-weighted channel beside the visits (about
    // twice the work of the visits alone).
    bool moments = false;
};

// Solves the chain from its start (or from options.start, a state the
// session can be in and has not stopped at).  Throws LimitExceeded before
// the work when the chain's shape needs more than the limits allow, and
// Abandoned when the caller stopped it.
Odds solve(const Chain& chain, const SolveOptions& options);

// What a solve needs, as its limits judge it: the states its passes visit
// at most, and the bytes it holds with one worker (more workers only where
// they fit), its tables by step included.
struct SolveNeeds {
    double states = 0.0;
    double memory = 0.0;
};

// The needs of solve(chain, options), known before the work: a limit raised
// to its figure lets the solve through it.
SolveNeeds solve_needs(const Chain& chain, const SolveOptions& options);

// What solve_needs(chain, {}) is known to lie within from the session's
// lines alone, without the chain's tables by step: the memory as the solve
// counts it, the states from `least_states` up to `most.states`; where the
// closed form of cents_shape holds (empty elsewhere).  A session that
// stops where it starts needs nothing.
struct NeedsBound {
    SolveNeeds most;
    double least_states = 0.0;
};
std::optional<NeedsBound> needs_bound(const Lines& lines, bool moments = false);

// Throws LimitExceeded for the first limit, states then memory, that
// `needs` passes.
void require_within(const SolveNeeds& needs, const Limits& limits);

// The tables by step that are made, past max_memory, only to learn what
// the whole solve needs (the chain's and the geometry's: at most some
// 130,000 steps).
inline constexpr double tables_made_to_measure = 16e6;

// Throws LimitExceeded (steps; or memory, counted) when the chain of these
// settings could not be made: its tables by step would pass max_memory and
// are too large to make just to learn the whole need (needed is then the
// tables' alone: the solve needs more).  Checked before the chain is made,
// from the settings alone.
void require_step_tables(const Settings& settings, const Limits& limits);

// The bound checked before a solve: the states its passes visit at most
// (one pass a block in plain mode, passes_bound in Conservative mode, with
// `moments` timed_passes_bound).
double states_bound(const Chain& chain, const std::optional<ChainState>& start, bool moments = false);
// The same on a geometry of the chain at hand.
double states_bound(const Geometry& g, const std::optional<ChainState>& start, bool moments = false);

// A bound on the expected spins from any state of the chain: every spin
// loses on average at least the least expected loss of a step's stake, and
// no balance goes below the lowest a session reaches (infinite where some
// step loses nothing on average).
double longest_expected_spins(const Chain& chain);

}  // namespace varkel::odds
