// The session as a Markov chain: the moves of the simulated session, money in
// whole cents, priced from the session's lines (lines.hpp) once per step
// into tables.
#pragma once

#include "odds/engine/limits.hpp"
#include "odds/engine/lines.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>


namespace varkel::odds {

class Chain {
public:
    // Throws LimitExceeded (steps) when the stake would climb past
    // most_steps before it outgrows the goal and the loss limit (see
    // require_steps), before any table is made.
    explicit Chain(const Lines& lines);
    explicit Chain(const Settings& settings) : Chain(Lines(settings)) {}

    // The session's lines the chain was priced from.
    const Lines& lines() const { return lines_; }

    // The win counts of a spin and how many pockets give each (a zero, or
    // the double zero, wins none of the three chances).
    int pockets() const { return pockets_; }
    int pockets_with(int wins) const { return win_pockets_[static_cast<std::size_t>(wins)]; }
    double probability(int wins) const { return probability_[static_cast<std::size_t>(wins)]; }
    // The number of wins of a pocket, 0 .. pockets() - 1, for the bet set the
    // simulator plays.
    int wins_of_pocket(int pocket) const;

    Cents initial() const { return lines_.initial(); }
    // The lowest balance at or above which the goal test stops the loop.
    Cents goal_line() const { return lines_.goal_line(); }
    // Every balance the chain can hold is initial() + k * grid() for an
    // integer k: the greatest common divisor of all stakes and payouts.
    Cents grid() const { return grid_; }
    // The least balance a session can hold: the least a stake may leave
    // (Lines::least_left), or the initial balance where that is higher or
    // no step plays.
    Cents lowest_balance() const { return lines_.lowest_balance(); }
    // The highest step at which a session can still play.
    int last_step() const { return last_step_; }
    bool conservative() const { return lines_.settings().conservative; }

    // The money staked by a spin at `step` and the payout of `wins` winning
    // chances there, both in cents (1 <= step <= last_step() + 1).
    const StepPrice& price(int step) const { return prices_[static_cast<std::size_t>(step)]; }
    Cents stake(int step) const { return price(step).stake; }
    Cents payout(int step, int wins) const { return price(step).payout[static_cast<std::size_t>(wins)]; }
    // The lowest balance that still pays the stake of `step` above the floor.
    Cents fits_from(int step) const { return price(step).fits_from; }

    // Whether the loop stops at this balance and step, and why (stop_of).
    Stop stop_at(Cents balance, int step) const {
        return stop_of(balance, fits_from(step), goal_line(), step >= lines_.table_stop());
    }
    // The least balance at which the table's limit stops a session: the
    // balance that pays the refused step's stake above the floor (every
    // lower step's stake fits under it, so a session that stops at the
    // floor ends below it).  Empty when the table never stops one.
    std::optional<Cents> table_stop_from() const {
        const std::optional<int> step = lines_.table_step();
        return step ? std::optional<Cents>(fits_from(*step)) : std::nullopt;
    }
    // The money the live session places on each of the three chances at
    // `step`, in cents: round(stake / 3, 2).
    Cents stake_per_chance(int step) const;

    // The house's least edge on a step that plays: what a spin's stake
    // loses on average, in cents times pockets() (a whole number).  0 or
    // less where the rounding of some step pays back at least its stake on
    // average (a base unit that is not a whole number of cents); INT64_MAX
    // where no step plays.
    Cents least_edge() const;

    // The step after a gaining spin at `step` that left `balance` below
    // `peak`: in Conservative mode the least step whose stake covers the
    // shortfall, when that stakes less; otherwise `step`.
    int step_after_gain_below_peak(Cents peak, Cents balance, int step) const;

private:
    Lines lines_;
    int pockets_ = 37;
    std::array<int, 4> win_pockets_{};
    std::array<double, 4> probability_{};
    Cents grid_ = 1;
    int last_step_ = 0;
    std::vector<StepPrice> prices_;  // by step; [0] unused
};

// The bytes of the chain's tables by step, per step.
inline constexpr double chain_bytes_per_step = sizeof(StepPrice);

}  // namespace varkel::odds
