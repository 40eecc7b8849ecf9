#include "odds/engine/block_pass.hpp"

#include "odds/engine/arithmetic.hpp"
#include "odds/engine/row_kernels.hpp"

#include <algorithm>
#include <utility>

namespace varkel::odds {
namespace {

constexpr Index none_above = INT64_MAX;  // an empty range starts above every place
constexpr Index none_below = INT64_MIN;  // and ends below

}  // namespace

void Window::place(Index low, Index high) {
    const auto need = static_cast<std::size_t>(high - low);
    if (need > capacity_) {
        for (int a = 0; a < arrays_; ++a) {
            data_[static_cast<std::size_t>(a)].assign(need + need / 2, 0.0);
        }
        capacity_ = need + need / 2;
    }
    // The room to spare goes below: rows reach down, rarely up.
    base_ = high - static_cast<Index>(capacity_);
}

void Window::cover(Index low, Index high) {
    if (low >= base_ && high <= top()) {
        return;
    }
    // Grown by half again at least, so that blocks reaching ever deeper
    // grow it a few times, not row by row.
    const Index slack = static_cast<Index>(capacity_ / 2) + 64;
    const Index new_base = low < base_ ? low - greater((base_ - low) / 2, slack) : base_;
    const Index new_top = high > top() ? high + greater((high - top()) / 2, slack) : top();
    const auto size = static_cast<std::size_t>(new_top - new_base);
    for (int a = 0; a < arrays_; ++a) {
        std::vector<double>& array = data_[static_cast<std::size_t>(a)];
        std::vector<double> grown(size, 0.0);
        std::copy(array.begin(), array.end(), grown.begin() + (base_ - new_base));
        array.swap(grown);
    }
    base_ = new_base;
    capacity_ = size;
}

void BlockOutflow::reset(Window& window) {
    if (ends_lo <= ends_hi) {
        std::fill(window.at(Window::ends, ends_lo), window.at(Window::ends, ends_hi) + 1, 0.0);
    }
    clear();
}

void BlockOutflow::keep_ends(Window& window) {
    ends.clear();
    if (ends_lo <= ends_hi) {
        double* from = window.at(Window::ends, ends_lo);
        double* to = window.at(Window::ends, ends_hi) + 1;
        ends.assign(from, to);
        std::fill(from, to, 0.0);
    }
}

void BlockOutflow::clear() {
    ends_lo = none_above;
    ends_hi = none_below;
    stops = {};
    ended_inside = 0.0;
    std::fill(entries.begin(), entries.end(), 0.0);
    std::fill(ended_at.begin(), ended_at.end(), 0.0);
    std::fill(entries_time.begin(), entries_time.end(), 0.0);
    returned = spins = staked = lost = states = neglected = sum_terms = residual = 0.0;
    returned_time = spins_time = residual_time = 0.0;
    passes = 0;
}

Index BlockPass::lowered_span(Index p) const {
    return lesser(g_.moves(g_.last_step() + 1).lowered_within, p);
}

// The pass in steps.  Each row takes in what arrives from the row before
// and what starts in it, ends what cannot play, sweeps its states, tallies
// them and carries the gains that leave it; then it becomes the row before.
// The order of the steps, and of the additions within each, is the order of
// every sum's terms: moving one changes the figures' last bits.
namespace {

// What a pass is asked, and what it carries from row to row.
struct PassContext {
    PassContext(const Geometry& geometry, Index peak, Source from, const double* in, double* lowered_to, Index slots,
                Window& window, BlockOutflow& outflow, const TimedLowered* time_channel);

    const Geometry& g;
    const Chain& chain;
    const Index p;
    const Source source;
    const double* const lowered_in;  // null in plain mode, with lowered_out
    double* const lowered_out;
    Window& w;
    BlockOutflow& out;
    const TimedLowered* const timed;  // null: no time channel
    const int last_row;
    const Index reach;  // one place above the highest a gain from the peak lands on
    const Index goal_from;
    const Index new_peak_from;  // where a new peak's first stake fits
    // The largest shortfall with mass in lowered_in (0: none), and the row
    // the pass starts at: the first when there is lowered mass (its bands
    // start there), else the source's.
    const Index lowered_top;
    const int first_row;

    // The arrays of the row being made and of the row before (and their
    // time channel's); they trade places from row to row.
    Window::Array cur = Window::row_a;
    Window::Array prev = Window::row_b;
    Window::Array time_cur = Window::time_a;
    Window::Array time_prev = Window::time_b;
    // The live places of the row before: where this row's arrivals come from.
    Index prev_lo = none_above;
    Index prev_hi = none_below;
    Index deepest;  // the lowest place a row reached
};

Index top_of_lowered(const double* lowered_in, Index lowered) {
    if (lowered_in != nullptr) {
        for (Index d = lowered; d >= 1; --d) {
            if (lowered_in[d - 1] != 0.0) {
                return d;
            }
        }
    }
    return 0;
}

PassContext::PassContext(const Geometry& geometry, Index peak, Source from, const double* in, double* lowered_to,
                         Index slots, Window& window, BlockOutflow& outflow, const TimedLowered* time_channel)
    : g(geometry),
      chain(geometry.chain()),
      p(peak),
      source(from),
      lowered_in(in),
      lowered_out(lowered_to),
      w(window),
      out(outflow),
      timed(time_channel),
      last_row(geometry.last_step() + 1),
      reach(peak + geometry.widest_gain() + 1),
      goal_from(geometry.goal_from()),
      new_peak_from(geometry.moves(1).live_from),
      lowered_top(top_of_lowered(in, slots)),
      first_row(lowered_top > 0 ? 1 : from.step),
      deepest(peak) {}

// The row's arithmetic below t, stretch by stretch, for the visits and for
// their time channel alike.
struct Sweep {
    Index base = 0;  // the window's, which the row's arrays start at
    Index n0 = 0;
    Index n1 = 0;
    double q0 = 0.0;
    double q1 = 0.0;
    // The gains within the row: by r2 and r3 places, at chances c2 and c3.
    Index r2 = 0;
    Index r3 = 0;
    double c2 = 0.0;
    double c3 = 0.0;
    bool spread = false;
    double spread_by = 1.0;
    Index stretch = 0;  // the least gain: no gain within a stretch reaches another of its places
    Index t = 0;
    Index arrivals_to = 0;  // one past the last place below t that anything arrives at

    std::size_t at(Index i) const { return static_cast<std::size_t>(i - base); }

    // Places a .. a + n - 1 (`x` their first, `from` the row before's
    // array).  next() keeps a stretch on one side of arrivals_to, so that
    // it takes arrivals throughout or not at all.
    void run(double* x, double* from, Index a, Index n, bool sources, RowTally& into) const {
        // With no gain at all, x2 and x3 read the row below: zeros times zero.
        const double* x2 = r2 > 0 ? x - r2 : from + at(a);
        const double* x3 = r3 > 0 ? x - r3 : from + at(a);
        if (a < arrivals_to) {
            row_stretch(sources, true, spread)(x, from + at(a - n0), from + at(a - n1), x2, x3, n, q0, q1, c2, c3,
                                               spread_by, into);
        } else {
            row_stretch(sources, false, spread)(x, from, from, x2, x3, n, 0.0, 0.0, c2, c3, spread_by, into);
        }
    }
    // Where the stretch from a ends: a stretch's length on, at t, or where
    // the arrivals end.
    Index next(Index a) const { return lesser(lesser(a + stretch, t), a < arrivals_to ? arrivals_to : t); }
};

// One row of the pass, the states at step s, as its steps fill it in.
struct Row {
    Row(int step, const StepMoves& moves) : s(step), m(moves) {}

    int s;
    const StepMoves& m;
    // What arrives from the row before, onto arr_lo .. arr_hi: its place i
    // moves to i + n0 at a spin with no win (chance q0), to i + n1 at one
    // with a single win (q1), the two losses.
    bool arrivals = false;
    Index n0 = 0;
    Index n1 = 0;
    double q0 = 0.0;
    double q1 = 0.0;
    Index arr_lo = none_above;
    Index arr_hi = none_below;
    // What starts here: the lowered mass of its band, and the source.
    Index band_lo = none_above;
    Index band_hi = none_below;
    bool starts_here = false;
    Index src_lo = none_above;
    Index src_hi = none_below;
    // The row and the row before, from the window's base (the time
    // channel's: null without it).
    Index base = 0;
    double* x = nullptr;
    double* before = nullptr;
    double* time_x = nullptr;
    double* time_before = nullptr;
    // Places row_lo .. computed_to are computed, those below t (the gains
    // stay in the row) up to below_to; nothing arrives or starts above top_in.
    Index t = 0;
    Index row_lo = 0;
    Index top_in = 0;
    Index computed_to = 0;
    Index below_to = 0;
    Sweep sweep;
    // The live places: where the gains leave from and the next row's
    // arrivals come from.
    Index lo = none_above;
    Index hi = none_below;

    std::size_t at(Index i) const { return static_cast<std::size_t>(i - base); }
    bool holds_nothing() const { return !arrivals && src_lo > src_hi; }
    // What arrives at place i from the row before; the row before is
    // cleared as it is read, its place i - n1 last (the loss by one win
    // moves the least), every place of it exactly once.
    double arriving(Index i) {
        const double mass = q0 * before[at(i - n0)] + q1 * before[at(i - n1)];
        before[at(i - n1)] = 0.0;
        return mass;
    }
};

// Places the window as deep as the last block's rows reached (the hint),
// so that it seldom grows row by row, and gives the figures room for every
// gain out of the block.
void start_pass(PassContext& pass, Index depth_hint) {
    pass.w.place(pass.p - depth_hint, pass.reach);
    BlockOutflow& out = pass.out;
    const auto gains = static_cast<std::size_t>(pass.g.widest_gain()) + 1;
    if (out.entries.size() < gains) {
        out.entries.assign(gains, 0.0);
        out.ended_at.assign(out.entries.size(), 0.0);
    }
    if (pass.timed != nullptr && out.entries_time.size() < out.entries.size()) {
        out.entries_time.assign(out.entries.size(), 0.0);
    }
}

// What ended at places from .. to, in all `total`, by `stop`.
void record_end(BlockOutflow& out, Index from, Index to, Stop stop, double total) {
    out.stops[static_cast<std::size_t>(stop)] += total;
    out.sum_terms += static_cast<double>(to - from + 1) * total;
    out.ends_lo = lesser(out.ends_lo, from);
    out.ends_hi = greater(out.ends_hi, to);
}

// Where row s's mass comes from: the arrivals from the row before, the
// source, and in Conservative mode the lowered mass of its band (row s
// holds the states a lowering leads to whose shortfall lies in
// (lowered_within(s), lowered_within(s + 1)]).
Row begin_row(const PassContext& pass, int s) {
    Row row(s, pass.g.moves(s));
    row.arrivals = pass.prev_lo <= pass.prev_hi;
    if (row.arrivals) {
        const StepMoves& before = pass.g.moves(s - 1);
        row.n0 = before.net[0];
        row.n1 = before.net[1];
        row.q0 = pass.chain.probability(0);
        row.q1 = pass.chain.probability(1);
        row.arr_lo = pass.prev_lo + row.n0;
        row.arr_hi = pass.prev_hi + row.n1;
    }
    if (pass.lowered_top > 0 && s < pass.last_row) {
        const Index from = row.m.lowered_within + 1;
        const Index to = lesser(pass.g.moves(s + 1).lowered_within, pass.lowered_top);
        if (from <= to) {
            row.band_lo = pass.p - to;
            row.band_hi = pass.p - from;
        }
    }
    row.starts_here = s == pass.source.step;
    row.src_lo = lesser(row.band_lo, row.starts_here ? pass.source.place : none_above);
    row.src_hi = greater(row.band_hi, row.starts_here ? pass.source.place : none_below);
    return row;
}

// Whether a row after s has mass to start: the source, or lowered mass of
// larger shortfalls.  Rows before it hold nothing and are skipped.
bool starts_later(const PassContext& pass, int s) {
    return (pass.lowered_top > 0 && s < pass.last_row && pass.g.moves(s + 1).lowered_within < pass.lowered_top) ||
           pass.source.step > s;
}

// Widens the window to every place the row reads or writes, and puts in
// the row what starts there.
void open_row(PassContext& pass, Row& row) {
    const Index spread_reach = row.n1 - row.n0;
    const Index low = lesser(row.arrivals ? row.arr_lo - spread_reach : none_above, row.src_lo) - row.m.net[3];
    const Index high = greater(pass.reach, row.arrivals ? pass.prev_hi + spread_reach + 1 : pass.reach);
    Window& w = pass.w;
    w.cover(low, high);
    row.base = w.base();
    row.x = w.at(pass.cur, row.base);
    row.before = w.at(pass.prev, row.base);
    if (pass.timed != nullptr) {
        row.time_x = w.at(pass.time_cur, row.base);
        row.time_before = w.at(pass.time_prev, row.base);
    }
    if (row.starts_here) {
        row.x[row.at(pass.source.place)] += 1.0;
    }
    for (Index i = row.band_lo; i <= row.band_hi; ++i) {
        row.x[row.at(i)] += pass.lowered_in[pass.p - i - 1];
    }
}

// Ends the arrivals at places from .. to where they land, by `stop`.
// Inline: called twice a row, it would otherwise stay out of line.
inline void pour(PassContext& pass, const Row& row, Index from, Index to, Stop stop) {
    if (from > to) {
        return;
    }
    if (pass.timed != nullptr) {
        // The time channel's ends are not wanted: its row before is
        // cleared where the losses read it.
        std::fill(pass.w.at(pass.time_prev, from - row.n1), pass.w.at(pass.time_prev, to - row.n1) + 1, 0.0);
    }
    double sums[lanes] = {};
    end_stretch()(pass.w.at(Window::ends, from), row.before + row.at(from - row.n0), row.before + row.at(from - row.n1),
                  to - from + 1, row.q0, row.q1, true, sums);
    const double total = RowTally::total(sums);
    record_end(pass.out, from, to, stop, total);
    pass.out.ended_inside += total;
}

// Arrivals below the fits threshold end at the loss limit; at a step the
// table refuses (or past the last), every arrival ends, and so does the
// pass: true then, the row before left clean by the pours that read it.
bool pour_ends(PassContext& pass, const Row& row) {
    if (row.arrivals) {
        pour(pass, row, row.arr_lo, lesser(row.arr_hi, row.m.live_from - 1), Stop::loss_limit);
        pass.deepest = lesser(pass.deepest, row.arr_lo);
        if (row.m.above != Stop::none) {
            pour(pass, row, greater(row.arr_lo, row.m.live_from), row.arr_hi, row.m.above);
        }
    }
    if (row.m.above != Stop::none || row.s == pass.last_row) {
        pass.prev_lo = none_above;
        pass.prev_hi = none_below;
        return true;
    }
    return false;
}

// The kernels' terms for the row below t.
Sweep sweep_of(const PassContext& pass, const Row& row) {
    Sweep sweep;
    sweep.base = row.base;
    sweep.n0 = row.n0;
    sweep.n1 = row.n1;
    sweep.q0 = row.q0;
    sweep.q1 = row.q1;
    sweep.spread = row.m.keep < 1.0;
    sweep.spread_by = sweep.spread ? 1.0 / row.m.keep : 1.0;
    sweep.c2 = pass.chain.probability(2);
    sweep.c3 = pass.chain.probability(3);
    sweep.r2 = row.m.net[2];
    sweep.r3 = row.m.net[3];
    if (sweep.r2 == 0) {  // a gain of 0 is summed in `keep`
        sweep.c2 = 0.0;
        sweep.r2 = sweep.r3;
    }
    if (sweep.r3 == 0) {
        sweep.c3 = 0.0;
    }
    sweep.stretch = sweep.r2 > 0 ? sweep.r2 : none_above / 4;
    sweep.t = row.t;
    sweep.arrivals_to = lesser(row.t, row.arrivals ? row.arr_hi + 1 : row.row_lo);
    return sweep;
}

// The row's live states: with the gains of the row below the lowering
// threshold t (the peak in plain mode), without above it.  Returns their
// visits and states, by lane.
RowTally sweep_row(const PassContext& pass, Row& row) {
    const StepMoves& m = row.m;
    row.t = pass.p - m.lowered_within;
    row.row_lo = greater(m.live_from, lesser(row.arrivals ? row.arr_lo : none_above, row.src_lo));
    row.top_in = greater(row.arrivals ? row.arr_hi : none_below, row.src_hi);
    row.sweep = sweep_of(pass, row);
    const Sweep& sweep = row.sweep;
    const Index t = row.t;
    const Index row_lo = row.row_lo;
    const Index top_in = row.top_in;
    const Index r3 = sweep.r3;
    double* const x = row.x;
    RowTally tally;
    Index last_live = none_below;
    Index computed_to = row_lo - 1;  // the highest place computed
    // Only the first row and the rows the lowered masses start in hold
    // anything before their own sums.
    const bool sources = row.src_lo <= row.src_hi;
    for (Index a = row_lo; a < t;) {
        const Index b = sweep.next(a);
        sweep.run(x + row.at(a), row.before, a, b - a, sources, tally);
        for (Index i = b - 1; i >= a; --i) {
            if (x[row.at(i)] != 0.0) {
                last_live = greater(last_live, i);
                break;
            }
        }
        computed_to = b - 1;
        a = b;
        // Past what arrives and starts, the row holds only what its gains
        // carry up: nothing once a gain's reach holds nothing.
        if (a > top_in && (r3 == 0 || last_live < a - r3)) {
            break;
        }
    }
    row.below_to = computed_to;
    // At or above t a gain leaves the row (lowered, or out of the block):
    // those states hold what arrives and starts, no more.
    for (Index i = greater(row_lo, t); i <= top_in; ++i) {
        double v = x[row.at(i)];
        if (row.arrivals && i >= row.arr_lo && i <= row.arr_hi) {
            v = v + row.arriving(i);
        }
        x[row.at(i)] = tally.follow(v, 0);
        computed_to = greater(computed_to, i);
    }
    row.computed_to = computed_to;
    return tally;
}

// The time channel: each visit's successors inherit its spin + 1, so a
// state's time weight starts from its visits less what started there, plus
// the time weights of the lowered masses; then the row's own equations.
void sweep_time(PassContext& pass, const Row& row) {
    const Index row_lo = row.row_lo;
    const Index computed_to = row.computed_to;
    if (computed_to < row_lo) {
        return;
    }
    double* const time_x = row.time_x;
    double* const time_before = row.time_before;
    std::copy(row.x + row.at(row_lo), row.x + row.at(computed_to) + 1, time_x + row.at(row_lo));
    if (row.starts_here) {
        time_x[row.at(pass.source.place)] -= 1.0;
    }
    for (Index i = greater(row.band_lo, row_lo); i <= lesser(row.band_hi, computed_to); ++i) {
        const double started = pass.timed->in != nullptr ? pass.timed->in[pass.p - i - 1] : 0.0;
        time_x[row.at(i)] = (time_x[row.at(i)] - pass.lowered_in[pass.p - i - 1]) + started;
    }
    const Sweep& sweep = row.sweep;
    RowTally time_tally;
    for (Index a = row_lo; a <= row.below_to;) {
        const Index b = lesser(sweep.next(a), row.below_to + 1);
        sweep.run(time_x + row.at(a), time_before, a, b - a, true, time_tally);
        a = b;
    }
    for (Index i = greater(row_lo, row.t); i <= row.top_in; ++i) {
        double v = time_x[row.at(i)];
        if (row.arrivals && i >= row.arr_lo && i <= row.arr_hi) {
            v = v + (row.q0 * time_before[row.at(i - row.n0)] + row.q1 * time_before[row.at(i - row.n1)]);
            time_before[row.at(i - row.n1)] = 0.0;
        }
        time_x[row.at(i)] = time_tally.follow(v, 0);
    }
    pass.out.spins_time += RowTally::total(time_tally.visits);
}

// The row's figures: its visits are spins played, each staking the step's
// stake and losing its expected loss.
void tally_row(PassContext& pass, const Row& row, const RowTally& tally) {
    BlockOutflow& out = pass.out;
    const double visits = RowTally::total(tally.visits);
    out.spins += visits;
    out.staked += visits * row.m.stake_money;
    out.lost += visits * row.m.loss_money;
    // What the row dropped: each place not followed held less than
    // `negligible` (a bound: places that held nothing count too).
    const double followed = RowTally::total(tally.states);
    out.states += followed;
    out.neglected += (static_cast<double>(row.computed_to - row.row_lo + 1) - followed) * negligible;
}

// The live part of the row, for the gains out of it and the next row; the
// time channel keeps the states the visits do.
void find_live(const PassContext& pass, Row& row) {
    const double* const x = row.x;
    Index lo = row.row_lo;
    Index hi = row.computed_to;
    while (lo <= hi && x[row.at(lo)] == 0.0) {
        ++lo;
    }
    while (hi >= lo && x[row.at(hi)] == 0.0) {
        --hi;
    }
    row.lo = lo;
    row.hi = hi;
    if (pass.timed != nullptr && row.computed_to >= row.row_lo) {
        double* const time_x = row.time_x;
        if (lo > hi) {
            std::fill(time_x + row.at(row.row_lo), time_x + row.at(row.computed_to) + 1, 0.0);
        } else {
            std::fill(time_x + row.at(row.row_lo), time_x + row.at(lo), 0.0);
            std::fill(time_x + row.at(hi) + 1, time_x + row.at(row.computed_to) + 1, 0.0);
        }
    }
}

// The gain by `wins` of the live states that reaches t or beyond, by the
// stretch of places it lands in: lowered below the peak, back at the peak,
// a new peak where the stake no longer fits, the entries of higher blocks,
// the goal.
void carry_gain(PassContext& pass, const Row& row, int wins) {
    const Index p = pass.p;
    const Index lo = row.lo;
    const Index hi = row.hi;
    double* const x = row.x;
    const double* const time_x = row.time_x;
    const TimedLowered* const timed = pass.timed;
    BlockOutflow& out = pass.out;
    const Index g = row.m.net[static_cast<std::size_t>(wins)];
    const double chance = pass.chain.probability(wins);
    const Index from = greater(lo, row.t - g);
    for (Index i = from; i <= lesser(hi, p - g - 1); ++i) {
        pass.lowered_out[p - i - g - 1] += x[row.at(i)] * chance;
    }
    if (timed != nullptr && timed->out != nullptr) {
        for (Index i = from; i <= lesser(hi, p - g - 1); ++i) {
            timed->out[p - i - g - 1] += (time_x[row.at(i)] + x[row.at(i)]) * chance;
        }
    }
    if (p - g >= from && p - g <= hi) {
        out.returned += x[row.at(p - g)] * chance;
        if (timed != nullptr) {
            out.returned_time += (time_x[row.at(p - g)] + x[row.at(p - g)]) * chance;
        }
    }
    const Index above = greater(from, p - g + 1);
    const Index below_goal = lesser(hi, pass.goal_from - g - 1);
    for (Index i = above; i <= lesser(below_goal, pass.new_peak_from - g - 1); ++i) {
        const double mass = x[row.at(i)] * chance;
        *pass.w.at(Window::ends, i + g) += mass;
        out.ended_at[static_cast<std::size_t>(i + g - p)] += mass;
        record_end(out, i + g, i + g, Stop::loss_limit, mass);
    }
    const Index first_entry = greater(above, pass.new_peak_from - g);
    if (first_entry <= below_goal) {
        add_scaled(out.entries.data() + (first_entry + g - p), x + row.at(first_entry), below_goal - first_entry + 1,
                   chance);
        if (timed != nullptr) {
            double* entering = out.entries_time.data() + (first_entry + g - p);
            add_scaled(entering, time_x + row.at(first_entry), below_goal - first_entry + 1, chance);
            add_scaled(entering, x + row.at(first_entry), below_goal - first_entry + 1, chance);
        }
    }
    const Index goal_first = greater(from, pass.goal_from - g);
    if (goal_first <= hi) {
        double sums[lanes] = {};
        end_stretch()(pass.w.at(Window::ends, goal_first + g), x + row.at(goal_first), x + row.at(goal_first),
                      hi - goal_first + 1, chance, 0.0, false, sums);
        record_end(out, goal_first + g, hi + g, Stop::goal, RowTally::total(sums));
    }
}

// The gains out of the row.  A sum these feed is magnified downstream (a
// return by 1 / (1 - returned), an entry by the blocks above), so its terms
// go in the order of a pass over the states: for a place both gains land
// on, the gain by three wins comes from the lower state, hence first.
void carry_gains(PassContext& pass, const Row& row) {
    if (row.lo > row.hi) {
        return;
    }
    pass.deepest = lesser(pass.deepest, row.lo);
    // One call in a loop, not two calls: carry_gain is then inlined, as
    // the compiler inlines a function called once.
    const bool same = row.m.net[2] == row.m.net[3];
    for (int wins : {same ? 2 : 3, same ? 3 : 2}) {
        carry_gain(pass, row, wins);
    }
}

// The row becomes the row before; the next row is made in the arrays of
// this row's row before, which its arrivals left clean as they read them.
void hand_on(PassContext& pass, const Row& row) {
    std::swap(pass.cur, pass.prev);
    std::swap(pass.time_cur, pass.time_prev);
    pass.prev_lo = row.lo;
    pass.prev_hi = row.hi;
}

// Leaves the window clean for the next pass (the last row's live part is
// all it still holds); returns the lowest place the rows reached.
Index finish_pass(PassContext& pass) {
    if (pass.prev_lo <= pass.prev_hi) {
        std::fill(pass.w.at(pass.prev, pass.prev_lo), pass.w.at(pass.prev, pass.prev_hi) + 1, 0.0);
        if (pass.timed != nullptr) {
            std::fill(pass.w.at(pass.time_prev, pass.prev_lo), pass.w.at(pass.time_prev, pass.prev_hi) + 1, 0.0);
        }
    }
    return pass.deepest;
}

}  // namespace

void BlockPass::run(Index p, Source source, const double* lowered_in, double* lowered_out, Index lowered,
                    Window& w, BlockOutflow& out, const TimedLowered* timed) {
    PassContext pass(g_, p, source, lowered_in, lowered_out, lowered, w, out, timed);
    start_pass(pass, depth_hint_);
    for (int s = pass.first_row; s <= pass.last_row; ++s) {
        checkpoint_.check();
        Row row = begin_row(pass, s);
        if (row.holds_nothing()) {
            if (!starts_later(pass, s)) {
                break;
            }
            continue;
        }
        open_row(pass, row);
        if (pour_ends(pass, row)) {
            break;
        }
        const RowTally tally = sweep_row(pass, row);
        if (timed != nullptr) {
            sweep_time(pass, row);
        }
        tally_row(pass, row, tally);
        find_live(pass, row);
        carry_gains(pass, row);
        hand_on(pass, row);
    }
    depth_hint_ = greater(depth_hint_, p - finish_pass(pass) + 16);
}

}  // namespace varkel::odds
