// Yardsticks for a strategy's chance of the goal: what no strategy can pass
// under the same limits, and two plain ways to play one even chance.
//
// All money is in cents, on the session's own lines (lines.hpp): the goal
// line, the floor and the table's test of a stake on one chance.  A session
// stops at the goal line, or when the next stake does not fit above the
// floor; a stake is a whole number of base units rounded to the cent.
#pragma once

#include "odds/engine/chain.hpp"
#include "odds/engine/pace.hpp"

#include <optional>

namespace varkel::odds {

struct Yardsticks {
    // max_loss / (goal + max_loss): where every bet gives the house an edge
    // (or none) the expected final balance is at most the initial one,
    // which caps the chance of a session that ends at or above the floor.
    double fair_ceiling = 0.0;
    // Whether every step of the session's own chain gives the house an
    // edge (Chain::least_edge): false where the rounding of a base unit
    // that is not a whole number of cents pays back at least the stake,
    // and the fair line then caps nothing.
    bool subfair = true;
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
    // throw LimitExceeded (operations, counted).  The limit only cuts the
    // work short: the same answer takes the same work whatever it is.
    double max_work = 1e9;
    // Polled every few thousand operations: flat play's session is the
    // first half of the share, bold play's the second.
    Pace pace;
};

// The yardsticks of the session of `chain`, on its lines (the mode plays no
// part).  `from`: the balance, in cents, the sessions start from (a session
// in progress; the initial balance when empty), with the same goal line and
// floor.  Throws YardstickLimit when either session would have more than
// `max_balances` balances to solve.
Yardsticks yardsticks(const Chain& chain, const YardstickOptions& options, std::optional<Cents> from = std::nullopt);

// The yardsticks' first figure alone, from `from` (or the start): the fair
// line between the goal line and the floor, and whether it caps anything
// (Yardsticks::fair_ceiling, subfair).  Cheap: no session is solved.
struct FairLine {
    double fair_ceiling = 0.0;
    bool subfair = true;
};
FairLine fair_line(const Chain& chain, std::optional<Cents> from = std::nullopt);

// Bold play's session from the start in full, as the systems compare it:
// its chance of the goal is the yardsticks' own (the same solve, the same
// bits), and its other figures come from a second solve of the same
// balances that carries every end and every spin along.
struct BoldFigures {
    double p_goal = 0.0;
    double p_floor = 0.0;        // the next stake no longer fits above the floor
    double p_table_limit = 0.0;  // the table takes no unit the floor leaves room for
    double expected_spins = 0.0;
    double expected_staked = 0.0;  // in money
    double expected_change = 0.0;  // the final balance less the start, in money
    // Bounds on the absolute error of each chance, and of expected_spins.
    double error_bound = 0.0;
    double spins_error_bound = 0.0;
    double balances = 0.0;  // the balances solved over
};

// Bold play's figures on the session's lines, from its initial balance.
// The progress goes to 1/2 with the chance of the goal and on to 1 with the
// rest; `max_work` counts both solves.  Throws YardstickLimit as
// yardsticks() does.
BoldFigures bold_figures(const Lines& lines, const YardstickOptions& options);

}  // namespace varkel::odds
