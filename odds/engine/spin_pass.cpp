#include "odds/engine/spin_pass.hpp"

#include "odds/engine/arithmetic.hpp"
#include "odds/engine/row_kernels.hpp"
#include "odds/engine/threads.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

namespace varkel::odds {
namespace {

// The spins a block takes at a time: long enough that its rows are read from
// memory once for many spins, short enough that the pass stops soon after
// the last level is settled.  A run ends at the spin expected to settle it
// (short runs follow), or sooner where the mass still playing, falling at
// the rate of the run two before it (complete when it starts, on any number
// of threads), would reach the level first.
constexpr long long longest_run = 128;
constexpr long long shortest_run = 4;
constexpr long long closing_run = 8;  // past the spin expected to settle the last level
// On several workers the runs are short, and the first band may be many of
// them ahead of the last: a band takes a run once the band below it has, so
// the runs under way at once are what the workers share, and a few long
// ones would leave most of them waiting.  Past the spin expected to settle
// the last level the first band keeps at most two runs ahead, so that
// little is moved past the pass's end.
constexpr long long pipelined_run = 16;
// Bands of blocks per worker: enough that a free worker finds one whose turn
// has come.
constexpr int bands_per_worker = 4;
// The pass's figures go on this many spins past the one that settles the
// last level, whatever its runs: they, and where the pass ends, are the
// same on any number of threads.
constexpr long long closing_spins = 8;

// How a pass on `threads` workers lays its runs out: the longest, and how
// many runs the first band may be ahead of the last (the runs under way at
// once, less one, less the one a worker may be finishing).
struct RunPlan {
    long long longest = longest_run;
    long long ahead = 2;
    long long records() const { return ahead + 2; }
    // The spins whose entries are pending at once, at most.
    long long slots() const { return (ahead + 1) * longest + 1; }
};

RunPlan run_plan(int threads) {
    if (threads <= 1) {
        return RunPlan{};
    }
    return RunPlan{pipelined_run, 2 * static_cast<long long>(threads) + 2};
}

// A row's live stretch, places lo .. hi.
struct Stretch {
    Index lo = 1;
    Index hi = 0;
    bool empty() const { return lo > hi; }
    void widen(Index a, Index b) {
        if (empty()) {
            lo = a;
            hi = b;
        } else {
            lo = lesser(lo, a);
            hi = greater(hi, b);
        }
    }
};

// A block's mass between runs: its live rows' stretches, back to back.
struct Packed {
    std::vector<int> rows;
    std::vector<Stretch> stretches;
    std::vector<double> values;
};

// What one block adds to one spin's figures.
struct SpinTally {
    double live = 0.0;
    double ended = 0.0;
    double dropped = 0.0;  // the mass dropped (each state's below spin_negligible)
    double work = 0.0;
};

// A run of spins, t0 + 1 .. t0 + length, and its figures by spin (index k
// for t0 + k), each summed block by block in ascending order.
struct Run {
    long long t0 = 0;
    long long length = 0;
    std::vector<Sum> live;
    std::vector<Sum> ended;
    std::vector<double> dropped;
    std::vector<double> work;
};

// A worker's rows of one block, at spin t (`now`) and t + 1 (`next`).  Only
// the live stretches are read, so nothing outside them is ever cleared.
struct Workspace {
    std::vector<double> now;
    std::vector<double> next;
    std::vector<Index> offset;  // by row: where its place live_from sits
    std::vector<Stretch> live_now;
    std::vector<Stretch> live_next;
    // Conservative: the mass lowered in this spin, by place below the peak
    // (each place's shortfall decides its row), zero outside `lowered_at`.
    std::vector<double> lowered;
    Stretch lowered_at;
    std::vector<double> zeros;  // read where a term has nothing to give
};

// The blocks split into bands of about equal states, one per worker: band
// k takes a run once band k - 1 has, so that every sum of a spin adds the
// blocks in ascending order however many bands there are.
class SpinPass {
public:
    SpinPass(const Geometry& g, const ChainState& start, const SpinPassOptions& options);
    SpinPassResult run();

private:
    int rows_of(Index p) const { return rows_[static_cast<std::size_t>(p - first_)]; }
    Index live_from(int s) const { return g_.moves(s).live_from; }
    double* entries_at(long long t) {
        return entries_.data() + static_cast<std::size_t>(t % slots_) * static_cast<std::size_t>(blocks_);
    }
    Run& run_record(long long r) { return runs_[static_cast<std::size_t>(r % plan_.records())]; }
    void prepare(Workspace& w) const;
    void unpack(Index p, Workspace& w);
    void pack(Index p, Workspace& w);
    void step(Index p, long long t, Workspace& w, SpinTally& tally);
    // Sets up run r (the first band, once the runs before `complete` are:
    // their figures appended).
    void start_run(long long r, long long complete);
    // Band k's blocks through run r; false when the run was given up
    // (a run before it was the last).
    bool run_band(int k, long long r, Workspace& w, Checkpoint& checkpoint);
    // Once the last band has taken run r: its figures appended; whether the
    // pass goes on.
    bool end_run(long long r);
    void split_bands(int count);
    void run_alone();
#if VARKEL_ODDS_THREADS
    void run_together(int threads);
#endif

    const Geometry& g_;
    const Chain& chain_;
    const SpinPassOptions& options_;
    int threads_ = 1;
    RunPlan plan_;
    Index first_ = 0;
    Index last_ = 0;
    Index blocks_ = 0;
    std::vector<int> rows_;       // by block
    Index lowered_span_ = 0;      // Conservative: the widest shortfall a lowering covers
    std::vector<Packed> packed_;  // by block
    std::vector<double> entries_; // by spin (a ring of slots_) and block
    long long slots_ = 1;
    std::vector<Index> band_from_;  // by band: its first block; then last_ + 1
    std::vector<Run> runs_;         // a ring of plan_.records()
#if VARKEL_ODDS_THREADS
    std::atomic<long long> last_run_{LLONG_MAX};  // the last run whose figures count, once known
#else
    long long last_run_ = LLONG_MAX;
#endif

    SpinPassResult result_;
    long long settled_at_ = -1;  // the spin that settled the last level, once one has
    Sum at_most_;
    Sum dropped_;
    double share_ = 0.0;
};

SpinPass::SpinPass(const Geometry& g, const ChainState& start, const SpinPassOptions& options)
    : g_(g), chain_(g.chain()), options_(options) {
    first_ = g.index_of(start.peak);
    last_ = g.last_peak();
    blocks_ = last_ - first_ + 1;
#if VARKEL_ODDS_THREADS
    threads_ = static_cast<int>(lesser<Index>(greater(options.pace.threads, 1), blocks_));
#endif
    plan_ = run_plan(threads_);
    slots_ = plan_.slots();
    const int steps = g.last_step();
    rows_.resize(static_cast<std::size_t>(blocks_));
    int rows = 0;
    for (Index p = first_; p <= last_; ++p) {
        while (rows < steps && live_from(rows + 1) <= p) {
            ++rows;
        }
        rows_[static_cast<std::size_t>(p - first_)] = rows;
    }
    if (chain_.conservative()) {
        lowered_span_ = g.moves(steps + 1).lowered_within;
    }
    packed_.resize(static_cast<std::size_t>(blocks_));
    entries_.assign(static_cast<std::size_t>(slots_) * static_cast<std::size_t>(blocks_), 0.0);
    runs_.resize(static_cast<std::size_t>(plan_.records()));
    for (Run& run : runs_) {
        run.live.resize(static_cast<std::size_t>(plan_.longest) + 1);
        run.ended.resize(run.live.size());
        run.dropped.resize(run.live.size());
        run.work.resize(run.live.size());
    }
    Packed& home = packed_.front();
    home.rows.push_back(start.step);
    const Index place = g.index_of(start.balance);
    home.stretches.push_back({place, place});
    home.values.push_back(1.0);
}

void SpinPass::prepare(Workspace& w) const {
    // The highest block holds the most states: every row as wide as it gets.
    const int rows = rows_.back();
    std::size_t size = 0;
    for (int s = 1; s <= rows; ++s) {
        size += static_cast<std::size_t>(last_ - live_from(s) + 1);
    }
    w.now.assign(size, 0.0);
    w.next.assign(size, 0.0);
    w.offset.assign(static_cast<std::size_t>(g_.last_step()) + 2, 0);
    w.live_now.assign(static_cast<std::size_t>(g_.last_step()) + 2, Stretch{});
    w.live_next.assign(w.live_now.size(), Stretch{});
    const auto widest = static_cast<std::size_t>(g_.places()) + 1;
    w.zeros.assign(widest, 0.0);
    if (lowered_span_ > 0) {
        w.lowered.assign(static_cast<std::size_t>(lowered_span_) + 1, 0.0);
    }
}

void SpinPass::unpack(Index p, Workspace& w) {
    const int rows = rows_of(p);
    Index at = 0;
    for (int s = 1; s <= rows; ++s) {
        w.offset[static_cast<std::size_t>(s)] = at;
        at += p - live_from(s) + 1;
    }
    Packed& block = packed_[static_cast<std::size_t>(p - first_)];
    std::size_t k = 0;
    for (std::size_t r = 0; r < block.rows.size(); ++r) {
        const int s = block.rows[r];
        const Stretch st = block.stretches[r];
        double* row = w.now.data() + w.offset[static_cast<std::size_t>(s)] - live_from(s);
        const auto n = static_cast<std::size_t>(st.hi - st.lo + 1);
        std::copy(block.values.begin() + static_cast<std::ptrdiff_t>(k),
                  block.values.begin() + static_cast<std::ptrdiff_t>(k + n), row + st.lo);
        k += n;
        w.live_now[static_cast<std::size_t>(s)] = st;
    }
}

void SpinPass::pack(Index p, Workspace& w) {
    const int rows = rows_of(p);
    Packed& block = packed_[static_cast<std::size_t>(p - first_)];
    block.rows.clear();
    block.stretches.clear();
    block.values.clear();
    for (int s = 1; s <= rows; ++s) {
        Stretch& st = w.live_now[static_cast<std::size_t>(s)];
        if (st.empty()) {
            continue;
        }
        double* row = w.now.data() + w.offset[static_cast<std::size_t>(s)] - live_from(s);
        block.rows.push_back(s);
        block.stretches.push_back(st);
        block.values.insert(block.values.end(), row + st.lo, row + st.hi + 1);
        std::fill(row + st.lo, row + st.hi + 1, 0.0);
        st = Stretch{};
    }
}

Stretch clipped(Index lo, Index hi, Index floor, Index ceiling) { return {greater(lo, floor), lesser(hi, ceiling)}; }

// One spin of block p: its mass at t, in w.now, moved to t + 1 in w.next;
// what leaves the block goes to the entries of spin t + 1 or ends.  The
// rows go from the deepest up: a row's lowered gains land in the rows above
// it, whose turn is still to come, and each row's mass at t is read for its
// exits, its own gains and the row below's losses while it is in cache.
void SpinPass::step(Index p, long long t, Workspace& w, SpinTally& tally) {
    const int rows = rows_of(p);
    const Index goal_from = g_.goal_from();
    const Index new_peak_from = live_from(1);
    double* const enter = entries_at(t + 1);
    auto now_row = [&](int s) { return w.now.data() + w.offset[static_cast<std::size_t>(s)] - live_from(s); };
    auto next_row = [&](int s) { return w.next.data() + w.offset[static_cast<std::size_t>(s)] - live_from(s); };
    const double* const zero = w.zeros.data();
    const double q0 = chain_.probability(0);
    const double q1 = chain_.probability(1);
    const double c2 = chain_.probability(2);
    const double c3 = chain_.probability(3);
    double ends[lanes] = {};
    // Conservative: lowered[j - lowered_base] is the mass lowered to place j
    // (row s takes the shortfalls in (lowered_within(s), lowered_within(s + 1)]).
    const Index lowered_base = p - static_cast<Index>(w.lowered.size());

    // The gains of row s that leave it: lowered (Conservative), back to the
    // entry, to a new peak, to the goal.
    auto exits = [&](int s, const Stretch a) {
        const StepMoves& m = g_.moves(s);
        const Index stays_below = p - m.lowered_within;
        const double* row = now_row(s);
        for (int wins = 2; wins <= 3; ++wins) {
            const Index gain = m.net[static_cast<std::size_t>(wins)];
            const double chance = chain_.probability(wins);
            const Index lowered_from = greater(a.lo, stays_below - gain);
            const Index lowered_to = lesser(a.hi, p - 1 - gain);
            if (lowered_from <= lowered_to) {
                add_scaled(w.lowered.data() + (lowered_from + gain - lowered_base), row + lowered_from,
                           lowered_to - lowered_from + 1, chance);
                w.lowered_at.widen(lowered_from + gain, lowered_to + gain);
            }
            if (p - gain >= a.lo && p - gain <= a.hi) {
                enter[p - first_] += chance * row[p - gain];
            }
            // A new peak where the stake no longer fits ends there.
            const Index above = greater(a.lo, p + 1 - gain);
            const Index loss_to = lesser(a.hi, lesser(last_, new_peak_from - 1) - gain);
            if (above <= loss_to) {
                end_sum()(row + above, zero, loss_to - above + 1, chance, 0.0, ends);
            }
            const Index entering = greater(above, new_peak_from - gain);
            const Index entering_to = lesser(a.hi, last_ - gain);
            if (entering <= entering_to) {
                add_scaled(enter + (entering + gain - first_), row + entering, entering_to - entering + 1, chance);
            }
        }
        // To the goal: by three wins from goal3 on, by two as well from
        // goal2 on (two wins never gain more than three), in one sweep.
        const Index goal3 = greater(a.lo, goal_from - m.net[3]);
        const Index goal2 = greater(a.lo, goal_from - m.net[2]);
        if (goal3 <= a.hi) {
            const Index three_only = lesser(goal2, a.hi + 1);
            if (goal3 < three_only) {
                end_sum()(row + goal3, zero, three_only - goal3, c3, 0.0, ends);
            }
            if (goal2 <= a.hi) {
                end_sum()(row + goal2, row + goal2, a.hi - goal2 + 1, c3, c2, ends);
            }
        }
    };

    for (int s = rows + 1; s >= 1; --s) {
        const Stretch a = s <= rows ? w.live_now[static_cast<std::size_t>(s)] : Stretch{};
        if (!a.empty()) {
            tally.work += static_cast<double>(a.hi - a.lo + 1);
            exits(s, a);
        }
        // What arrives from the row before (two losses) lands at these places.
        Stretch up;
        Index n0 = 0;
        Index n1 = 0;
        const double* before = nullptr;
        if (s >= 2) {
            up = w.live_now[static_cast<std::size_t>(s - 1)];
            n0 = g_.moves(s - 1).net[0];
            n1 = g_.moves(s - 1).net[1];
            before = now_row(s - 1);
        }
        const SpinTerm loss0 = up.empty() ? SpinTerm{} : SpinTerm{before - n0, up.lo + n0, up.hi + n0};
        const SpinTerm loss1 = up.empty() ? SpinTerm{} : SpinTerm{before - n1, up.lo + n1, up.hi + n1};
        // Below the row's fits threshold (and past the last row) the losses end.
        const Index floor = s <= rows ? live_from(s) : p + 1;
        if (!up.empty() && up.lo + n0 < floor) {
            const SpinTerm losses[2] = {loss0, loss1};
            end_row()(up.lo + n0, lesser(up.hi + n1, floor - 1), losses, q0, q1, zero, ends);
        }
        if (s > rows) {
            continue;
        }
        // The row's own gains that keep it, and what was lowered into it.
        const StepMoves& m = g_.moves(s);
        const Index stays_below = p - m.lowered_within;
        const Index g2 = m.net[2];
        const Index g3 = m.net[3];
        const Stretch gain2 = a.empty() ? Stretch{} : clipped(a.lo + g2, a.hi + g2, floor, stays_below - 1);
        const Stretch gain3 = a.empty() ? Stretch{} : clipped(a.lo + g3, a.hi + g3, floor, stays_below - 1);
        Stretch lowered;
        if (!w.lowered_at.empty() && s < g_.last_step()) {
            lowered = clipped(p - g_.moves(s + 1).lowered_within, stays_below - 1, w.lowered_at.lo, w.lowered_at.hi);
        }
        Stretch out = lowered;
        if (!up.empty()) {
            const Stretch arrive = clipped(up.lo + n0, up.hi + n1, floor, p);
            if (!arrive.empty()) {
                out.widen(arrive.lo, arrive.hi);
            }
        }
        for (const Stretch& gain : {gain2, gain3}) {
            if (!gain.empty()) {
                out.widen(gain.lo, gain.hi);
            }
        }
        if (out.empty()) {
            continue;
        }
        double* x = next_row(s);
        const double* here = now_row(s);
        const double* lowered_at = lowered.empty() ? nullptr : w.lowered.data() - lowered_base;
        const SpinTerm terms[5] = {{lowered_at, lowered.lo, lowered.hi}, loss0, loss1,
                                   {here - g2, gain2.lo, gain2.hi}, {here - g3, gain3.lo, gain3.hi}};
        RowTally row_tally;
        spin_row()(x, out.lo, out.hi, terms, q0, q1, c2, c3, zero, row_tally);
        tally.live += RowTally::total(row_tally.visits);
        tally.dropped += RowTally::total(row_tally.dropped);
        while (out.lo <= out.hi && x[out.lo] == 0.0) {
            ++out.lo;
        }
        while (out.hi >= out.lo && x[out.hi] == 0.0) {
            --out.hi;
        }
        w.live_next[static_cast<std::size_t>(s)] = out.empty() ? Stretch{} : out;
    }
    if (!w.lowered_at.empty()) {
        std::fill(w.lowered.begin() + (w.lowered_at.lo - lowered_base),
                  w.lowered.begin() + (w.lowered_at.hi - lowered_base) + 1, 0.0);
        w.lowered_at = Stretch{};
    }

    // The entry: what came back to the peak and what came up from below.
    double& entering = enter[p - first_];
    if (entering != 0.0) {
        double* row = next_row(1);
        Stretch& live = w.live_next[1];
        // Row 1 keeps nothing at its peak (a gain there is a new entry):
        // the places between its stretch and the peak hold nothing.
        if (live.empty()) {
            live = {p, p};
        } else {
            std::fill(row + live.hi + 1, row + p, 0.0);
            live.hi = p;
        }
        row[p] = entering;
        tally.live += entering;
        entering = 0.0;
    }
    tally.ended += RowTally::total(ends);
    for (int s = 1; s <= rows; ++s) {
        w.live_now[static_cast<std::size_t>(s)] = w.live_next[static_cast<std::size_t>(s)];
        w.live_next[static_cast<std::size_t>(s)] = Stretch{};
    }
    std::swap(w.now, w.next);
}

#if VARKEL_ODDS_THREADS
bool past_last(const std::atomic<long long>& last, long long r) { return last.load(std::memory_order_relaxed) < r; }
#else
bool past_last(long long last, long long r) { return last < r; }
#endif

void SpinPass::start_run(long long r, long long complete) {
    Run& run = run_record(r);
    const Run& before = run_record(r - 1);
    run.t0 = r == 0 ? 0 : before.t0 + before.length;
    // Long runs up to the spin expected to settle the last level, short
    // ones past it; and none longer than the spins left at the rate the
    // mass still playing fell over the last run whose figures are in.
    const auto expected = static_cast<long long>(std::ceil(options_.expected_end));
    long long length = run.t0 + shortest_run <= expected ? lesser(expected - run.t0, plan_.longest) : closing_run;
    if (complete >= 1) {
        const Run& measured = run_record(complete - 1);
        const long long known = measured.t0 + measured.length;
        const double now = result_.survival[static_cast<std::size_t>(known)];
        const double then = result_.survival[static_cast<std::size_t>(measured.t0)];
        if (now < then && now > 0.0) {
            const double rate = std::log(now / then) / static_cast<double>(known - measured.t0);
            const double left = std::log((1.0 - options_.until) / now) / rate - static_cast<double>(run.t0 - known);
            if (left < static_cast<double>(length)) {
                length = static_cast<long long>(std::ceil(greater(left, 0.0))) + 1;
            }
        }
    }
    run.length = greater(length, shortest_run);
    for (long long k = 0; k <= run.length; ++k) {
        const auto at = static_cast<std::size_t>(k);
        run.live[at] = Sum{};
        run.ended[at] = Sum{};
        run.dropped[at] = 0.0;
        run.work[at] = 0.0;
    }
}

bool SpinPass::run_band(int k, long long r, Workspace& w, Checkpoint& checkpoint) {
    Run& run = run_record(r);
    for (Index p = band_from_[static_cast<std::size_t>(k)]; p < band_from_[static_cast<std::size_t>(k) + 1]; ++p) {
        if (past_last(last_run_, r)) {
            return false;
        }
        unpack(p, w);
        for (long long j = 0; j < run.length; ++j) {
            checkpoint.check();
            SpinTally tally;
            step(p, run.t0 + j, w, tally);
            const auto at = static_cast<std::size_t>(j + 1);
            run.live[at].add(tally.live);
            run.ended[at].add(tally.ended);
            run.dropped[at] += tally.dropped;
            run.work[at] += tally.work;
        }
        pack(p, w);
    }
    return true;
}

bool SpinPass::end_run(long long r) {
    const Run& run = run_record(r);
    bool goes_on = true;
    for (long long k = 1; k <= run.length && goes_on; ++k) {
        const auto at = static_cast<std::size_t>(k);
        const long long t = run.t0 + k;
        at_most_.add(run.ended[at].value());
        dropped_.add(run.dropped[at]);
        result_.work += run.work[at];
        result_.held = greater(result_.held, run.work[at]);
        const double survival = run.live[at].value();
        result_.at_most.push_back(at_most_.value());
        result_.survival.push_back(survival);
        // Each mass dropped carries its rounding as the rest do, and their
        // sum its own: well within a share of a thousandth.
        result_.dropped.push_back(dropped_.value() * 1.001);
        if (settled_at_ < 0 && result_.at_most.back() * (1.0 - spin_pass_rounding(t)) >= options_.until) {
            settled_at_ = t;
        }
        // The pass ends a few spins past the one that settled the last
        // level, or where nothing plays on; before that, past its work.
        if (survival == 0.0 || (settled_at_ >= 0 && t >= settled_at_ + closing_spins)) {
            result_.finished = true;
            goes_on = false;
        } else if (settled_at_ < 0 && result_.work > options_.max_work) {
            goes_on = false;
        }
    }
    // Either end may come first; the share never falls.
    const double settling = lesser(result_.at_most.back() / options_.until, 1.0);
    const double spending = lesser(result_.work / options_.max_work, 1.0) * options_.limit_share;
    share_ = greater(share_, greater(settling, spending));
    result_.share = share_;
    return goes_on;
}

void SpinPass::split_bands(int count) {
    // By the states each block can hold (its rows from their fits
    // thresholds to its peak).
    std::vector<double> weight(static_cast<std::size_t>(blocks_));
    double total = 0.0;
    for (Index p = first_; p <= last_; ++p) {
        double states = 0.0;
        for (int s = 1; s <= rows_of(p); ++s) {
            states += static_cast<double>(p - live_from(s) + 1);
        }
        weight[static_cast<std::size_t>(p - first_)] = states;
        total += states;
    }
    band_from_.assign(1, first_);
    double sum = 0.0;
    for (Index p = first_; p <= last_ && static_cast<int>(band_from_.size()) < count; ++p) {
        sum += weight[static_cast<std::size_t>(p - first_)];
        if (sum >= total * static_cast<double>(band_from_.size()) / count && p < last_) {
            band_from_.push_back(p + 1);
        }
    }
    band_from_.push_back(last_ + 1);
}

void SpinPass::run_alone() {
    split_bands(1);
    Workspace w;
    prepare(w);
    // Asked between spins of a block.
    CallerCheckpoint checkpoint(options_.pace, [this] { return share_; });
    for (long long r = 0;; ++r) {
        start_run(r, r);
        run_band(0, r, w, checkpoint);
        if (!end_run(r)) {
            return;
        }
    }
}

#if VARKEL_ODDS_THREADS
void SpinPass::run_together(int threads) {
    // More bands than workers, each taken by whichever worker is free once
    // its turn has come: the mass starts in the lowest blocks and spreads
    // upwards, so no fixed split keeps the workers equally busy.
    split_bands(threads * bands_per_worker);
    const int bands = static_cast<int>(band_from_.size()) - 1;
    Crew crew;
    std::atomic<bool>& stop = crew.stop;
    std::mutex& mutex = crew.mutex;
    std::condition_variable& turn = crew.turn;
    std::vector<long long> finished(static_cast<std::size_t>(bands), 0);  // runs each band has taken
    std::vector<char> taken(static_cast<std::size_t>(bands), 0);          // a worker is at the band
    double share = 0.0;

    // With the lock held: whether band k may take its next run.  The first
    // band keeps at most plan_.ahead runs ahead of the last, two past the
    // spin expected to settle the last level; every other band follows the
    // one below it.
    const auto expected = static_cast<long long>(std::ceil(options_.expected_end));
    auto ready = [&](int k) {
        const long long r = finished[static_cast<std::size_t>(k)];
        if (taken[static_cast<std::size_t>(k)] != 0 || past_last(last_run_, r)) {
            return false;
        }
        if (k > 0) {
            return finished[static_cast<std::size_t>(k) - 1] > r;
        }
        const long long t0 = r == 0 ? 0 : run_record(r - 1).t0 + run_record(r - 1).length;
        return finished.back() >= r - (t0 < expected ? plan_.ahead : 2) + 1;
    };
    // The band to take: the one furthest behind, the lowest of those.
    auto next_band = [&] {
        int best = -1;
        for (int k = 0; k < bands; ++k) {
            if (ready(k) && (best < 0 || finished[static_cast<std::size_t>(k)] <
                                             finished[static_cast<std::size_t>(best)])) {
                best = k;
            }
        }
        return best;
    };
    auto worker = [&](int) {
        Workspace w;
        prepare(w);
        StopCheckpoint checkpoint(stop);
        for (;;) {
            int k = -1;
            long long r = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                turn.wait(lock, [&] {
                    return stop || last_run_.load() != LLONG_MAX || (k = next_band()) >= 0;
                });
                if (stop || last_run_.load() != LLONG_MAX) {
                    break;
                }
                r = finished[static_cast<std::size_t>(k)];
                taken[static_cast<std::size_t>(k)] = 1;
                if (k == 0) {
                    start_run(r, finished.back());
                }
            }
            const bool whole = run_band(k, r, w, checkpoint);
            std::lock_guard<std::mutex> lock(mutex);
            taken[static_cast<std::size_t>(k)] = 0;
            if (whole) {
                finished[static_cast<std::size_t>(k)] = r + 1;
                if (k == bands - 1 && !end_run(r)) {
                    last_run_.store(r);
                }
                share = share_;
            }
            turn.notify_all();
        }
    };

    // A thread the system cannot start leaves its bands to the others; with
    // none started, the calling thread does it all.
    if (crew.start(threads, worker) == 0) {
        run_alone();
        return;
    }
    crew.watch(options_.pace, [&] { return share; });
}
#endif

SpinPassResult SpinPass::run() {
    result_.at_most.push_back(0.0);
    result_.survival.push_back(1.0);
    result_.dropped.push_back(0.0);
#if VARKEL_ODDS_THREADS
    if (threads_ > 1) {
        run_together(threads_);
        return result_;
    }
#endif
    run_alone();
    return result_;
}

}  // namespace

double spin_pass_rounding(long long t) { return 16.0 * static_cast<double>(t + 1) * unit_roundoff; }

double spin_pass_memory(const Geometry& g, Index first, int threads) {
    // Every state once, packed, and two copies of the highest block per worker.
    const double states = g.states_bound(first);
    const Index last = g.last_peak();
    double widest = 0.0;
    for (int s = 1; s <= g.last_step(); ++s) {
        const Index from = g.moves(s).live_from;
        if (from <= last) {
            widest += static_cast<double>(last - from + 1);
        }
    }
    const double blocks = static_cast<double>(greater<Index>(last - first + 1, 0));
    const double slots = static_cast<double>(run_plan(threads).slots());
    return 8.0 * states + 16.0 * widest * static_cast<double>(threads) + 8.0 * slots * blocks +
           16.0 * static_cast<double>(g.places()) * static_cast<double>(threads);
}

SpinPassResult run_spin_pass(const Geometry& g, const ChainState& start, const SpinPassOptions& options) {
    SpinPass pass(g, start, options);
    return pass.run();
}

}  // namespace varkel::odds
