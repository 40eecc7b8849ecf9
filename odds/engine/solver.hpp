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
    double states = 0.0;    // live states solved
    double residual = 0.0;  // Conservative mode: the largest residual a block's iteration left
    long long sweeps = 0;   // Conservative mode: iterations, all blocks together
};

// Thrown when `interrupted` answered true; the solve is abandoned.
struct Interrupted {};

// The largest residual, per unit of probability entering a block, at which
// the iterative solve of a Conservative block stops.
inline constexpr double conservative_tolerance = 1e-13;

// Solves the chain from its start.  `interrupted` is asked now and then
// (between blocks, and between the iterations of a block).
Odds solve(const Chain& chain, const std::function<bool()>& interrupted);

}  // namespace varkel::odds
