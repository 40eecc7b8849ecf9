// The exact solve of the chain: where a session ends, and how long it plays.
#pragma once

#include "odds/engine/chain.hpp"

#include <functional>
#include <utility>
#include <vector>

namespace varkel::odds {

struct Odds {
    double p_goal = 0.0;
    double p_loss_limit = 0.0;
    double p_table_limit = 0.0;
    double expected_spins = 0.0;
    double expected_staked = 0.0;  // in money
    // (final balance in cents, probability), ascending, zero probabilities left out.
    std::vector<std::pair<Cents, double>> final_balances;
    // (best balance in cents, probability), the same way: the highest
    // balance a session held, its start included.  The chance of a lower
    // goal line is the chance of a best balance at or above it, since the
    // session plays the same until it first reaches that line.
    std::vector<std::pair<Cents, double>> max_balances;
    double states = 0.0;    // live states solved
    // The probability of the states not followed: a state whose expected
    // visits fall below `negligible` is dropped with what it holds.  Every
    // figure that is a probability is off by at most this much.
    double neglected = 0.0;
    double residual = 0.0;  // Conservative mode: the largest residual a block's iteration left
    long long sweeps = 0;   // Conservative mode: iterations, all blocks together
};

// Thrown when `interrupted` answered true; the solve is abandoned.
struct Interrupted {};

// The largest residual, per unit of probability entering a block, at which
// the iterative solve of a Conservative block stops.
inline constexpr double conservative_tolerance = 1e-13;

// Below this many expected visits per unit entering its block a state is
// not followed (nor a block that less than this enters).  The tail of a
// long run of losses holds ever less probability at ever more states (the
// step can climb as far as the stake fits, since gains below the peak keep
// it); past this point it cannot change a figure of a double.
inline constexpr double negligible = 1e-30;

// Solves the chain from its start.  `interrupted` is asked now and then
// (between blocks, and between the iterations of a block), always on the
// calling thread; a large plain solve uses a second thread as well.  Throws TooLarge
// once more than `max_states` states have been solved.
Odds solve(const Chain& chain, double max_states, const std::function<bool()>& interrupted);

}  // namespace varkel::odds
