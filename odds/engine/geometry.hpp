// The chain laid out for the solve: balances as places on the grid of the
// stakes, each step's moves as shifts on that grid, and bounds, from the
// shape alone, on the states and bytes a solve can need.
#pragma once

#include "odds/engine/chain.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace varkel::odds {

using Index = std::int64_t;  // a balance as its place on the grid

struct StepMoves {
    double stake_money = 0.0;
    // What a spin at this step loses on average: its stake less the
    // payouts, each by its chance, in money.
    double loss_money = 0.0;
    std::array<Index, 4> net{};  // the balance's change for 0 .. 3 wins, in grid steps
    // 1 - the chance that a gain leaves the balance where it was (a stake so
    // small that rounding pays back exactly the stake): those spins repeat
    // the state, so the mass that stays is summed in closed form.
    double keep = 1.0;
    Index live_from = 0;      // the lowest balance that pays this step's stake above the floor
    Stop above = Stop::none;  // how a balance from live_from up stops here: none, or the table's limit
    // Conservative mode: a gain at this step that leaves the balance at most
    // this many grid steps below the peak lowers the step, since a lower
    // step's stake covers the shortfall.
    Index lowered_within = 0;
};

// The bytes of the tables by step that a solve holds (the chain's and the
// geometry's), for `entries` steps.
inline double step_tables_bytes(double entries) { return entries * (chain_bytes_per_step + sizeof(StepMoves)); }

class Geometry {
public:
    explicit Geometry(const Chain& chain);

    const Chain& chain() const { return chain_; }
    Cents grid() const { return grid_; }
    Cents balance(Index i) const { return origin_ + i * grid_; }
    // The place of the least balance on the grid at or above `c`.
    Index index_at_or_above(Cents c) const;
    // The place of a balance that lies on the grid.
    Index index_of(Cents c) const { return (c - origin_) / grid_; }

    Index first_peak() const { return first_peak_; }  // the start's place
    Index last_peak() const { return last_peak_; }    // the highest place below the goal line
    Index goal_from() const { return goal_from_; }    // the lowest place at or above the goal line
    Index widest_gain() const { return widest_gain_; }
    // The places any balance can take: 0 .. places() - 1.
    Index places() const { return places_; }
    int last_step() const { return chain_.last_step(); }
    // Steps 1 .. last_step() + 1: at the last, every balance below the goal stops.
    const StepMoves& moves(int step) const { return moves_[static_cast<std::size_t>(step)]; }

    // The states of the blocks with peaks from `first` up, counting each
    // row from its fits threshold to its peak: a bound on the states a pass
    // over each of those blocks visits.
    double states_bound(Index first) const;

private:
    const Chain& chain_;
    Cents grid_ = 1;
    Cents origin_ = 0;  // the balance of place 0: no session goes below it
    Index first_peak_ = 0;
    Index last_peak_ = -1;
    Index goal_from_ = 0;
    Index widest_gain_ = 0;
    Index places_ = 0;
    std::vector<StepMoves> moves_;
};

// A session's grid laid out from its lines alone, without the tables by
// step, where its stakes follow in closed form: a base unit of a whole
// number c of cents stakes 3 s c at step s and pays 2 w s c for w chances
// (every product far inside a double's exact range), so the grid is c, the
// widest gain 3 L places at the last step L, and the row of step s starts
// 3 s places above the start's peak plus an offset that the cent either
// way of the loop's double sums (fits_from) moves by one place at most.
struct CentsShape {
    Cents grid = 1;
    Index first_peak = 0;  // the start's place, as Geometry places it
    Index blocks = 0;      // peaks from the start's to the last below the goal line
    Index places = 0;
    int last_step = 0;
    Index first_live_from = 0;  // Geometry::moves(1).live_from
    // live_from(s) - first_peak - 3 s, for every step s that plays, lies
    // within these.
    Index low_offset = 0;
    Index high_offset = 0;
};

// The shape of the session of `lines` from its start, where the closed form
// holds (a base unit of whole cents, a step that plays, amounts far below
// 2**45 cents); empty elsewhere.
std::optional<CentsShape> cents_shape(const Lines& lines);

// Geometry::states_bound(first_peak) of that session were every row's
// offset `offset`: an upper bound at low_offset, a lower one at
// high_offset (the count only falls as a row starts higher).
double cents_states(const CentsShape& shape, Index offset);

}  // namespace varkel::odds
