// Yardsticks for a strategy's chance of the goal: what no strategy can pass
// under the same limits, and two plain ways to play one even chance.
//
// All money is in cents, rounded as the simulator rounds: the initial
// balance, the goal line (the least balance at or above initial + goal) and
// the floor (the least balance at or above initial - max_loss).  A session
// stops at the goal line, or when the next stake does not fit above the
// floor; a stake is a whole number of base units rounded to the cent.
#pragma once

#include "odds/engine/chain.hpp"
#include "odds/engine/pace.hpp"

#include <optional>

namespace varkel::odds {

struct Yardsticks {
    // max_loss / (goal + max_loss): on a wheel that is fair or worse the
    // expected final balance is at most the initial one, which caps the
    // chance of a session that ends at or above the floor.
    double fair_ceiling = 0.0;
    // Each spin stakes on one even chance the fewest whole base units whose
    // win reaches the goal line; where that does not fit above the floor
    // (or within the table's limit), the most that does.  The session
    // stops where that is no unit.
    double bold_play = 0.0;
    // Each spin stakes one base unit on one even chance.
    double flat_play = 0.0;
    double balances = 0.0;  // the balances the two sessions were solved over
    // A bound on the absolute error of the three chances; a chance below it
    // is reported as 0.
    double error_bound = 0.0;
};

// More than a one-chance session can be solved over: too many balances, or
// (`units`) a bold stake of more base units than a double counts exactly.
struct YardstickLimit {
    bool units;
    double count;
};

struct YardstickOptions {
    double max_balances = 1e6;
    // The operations of the solves, both sessions together: past it they
    // throw LimitExceeded (operations, counted).
    double max_work = 1e9;
    // Polled every few thousand operations: flat play's session is the
    // first half of the share, bold play's the second.
    Pace pace;
};

// Settings' mode is not used.  `from`: the balance, in cents, the sessions
// start from (a session in progress; the initial balance when empty), with
// the goal line and the floor of the settings.  Throws LimitExceeded
// (steps) for a base unit the exact solve refuses, YardstickLimit when
// either session would have more than `max_balances` balances to solve.
Yardsticks yardsticks(const Settings& settings, const YardstickOptions& options,
                      std::optional<Cents> from = std::nullopt);

}  // namespace varkel::odds
