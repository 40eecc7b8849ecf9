#include "odds/engine/solver.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>

// A C++ library built without threads (MinGW's win32 thread model before
// GCC 13) has no std::thread: there every solve runs on the calling thread.
#if defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
#define VARKEL_ODDS_TWO_THREADS 0
#else
#define VARKEL_ODDS_TWO_THREADS 1
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#endif

namespace varkel::odds {
namespace {

using Index = std::int64_t;  // a balance as its place on the grid

// An empty range of indices starts above every index and ends below.
constexpr Index no_index_above = INT64_MAX;
constexpr Index no_index_below = INT64_MIN;

// The Windows headers define min and max as macros: these names stay clear.
template <typename T>
constexpr T lesser(T a, T b) { return b < a ? b : a; }
template <typename T>
constexpr T greater(T a, T b) { return a < b ? b : a; }

Cents floor_div(Cents a, Cents b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// to[k] += chance * from[k] for k < n; the two never overlap (two rows).
void add_scaled(double* to, const double* from, Index n, double chance) {
    for (Index k = 0; k < n; ++k) {
        to[k] += chance * from[k];
    }
}

// The most grid steps the balances may span: each of the few arrays over
// them then holds at most 80 MB.
constexpr Index grid_span_limit = 10'000'000;

// A step's moves on the grid.
struct StepMoves {
    double stake_money = 0.0;
    std::array<Index, 4> net{};  // balance change for 0 .. 3 wins
    // 1 - the chance that a gain leaves the balance where it was (a stake so
    // small that rounding pays back exactly the stake): those spins repeat
    // the state, so the mass that stays is summed in closed form.
    double keep = 1.0;
};

// Where the mass of one block goes, per unit of probability entering it.
struct BlockOutflow {
    std::vector<double> final_balance;  // by grid index; [lo, hi] touched
    Index lo = no_index_above;
    Index hi = no_index_below;
    std::vector<double> entries;  // mass entering higher peaks, by index above this peak
    std::array<double, 4> ends{};  // by Stop
    double spins = 0.0;
    double staked = 0.0;
    double returned = 0.0;  // back to the block's own entry (a reset at the peak)
    double states = 0.0;
    double neglected = 0.0;

    void clear() {
        if (lo <= hi) {
            std::fill(final_balance.begin() + lo, final_balance.begin() + hi + 1, 0.0);
        }
        lo = no_index_above;
        hi = no_index_below;
        std::fill(entries.begin(), entries.end(), 0.0);
        ends = {};
        spins = staked = returned = states = neglected = 0.0;
    }
};

// What solving one block needs for itself: plain mode solves blocks on two
// threads, each with its own.
struct Workspace {
    BlockOutflow out;
    std::vector<double> row, next_row;
};

class Solver {
public:
    Solver(const Chain& chain, double max_states, const std::function<bool()>& interrupted)
        : chain_(chain), max_states_(max_states), interrupted_(interrupted), grid_(chain.grid()) {}

    Odds run();

private:
    Cents balance(Index i) const { return origin_ + i * grid_; }
    // The grid index of the least balance on the grid at or above `c`.
    Index index_at_or_above(Cents c) const { return -floor_div(origin_ - c, grid_); }

    void set_up();
    void check_interrupt() const {
        if (interrupted_ && interrupted_()) {
            throw Interrupted{};
        }
    }

    static void end(BlockOutflow& out, Index i, Stop stop, double mass) {
        out.final_balance[static_cast<std::size_t>(i)] += mass;
        out.lo = lesser(out.lo, i);
        out.hi = greater(out.hi, i);
        out.ends[static_cast<std::size_t>(stop)] += mass;
    }
    // A gain at or above the peak `p`: a new peak (the entry of a higher
    // block) or the reset of this one.
    void to_peak(BlockOutflow& out, Index p, Index j, double mass) const {
        if (j == p) {
            out.returned += mass;
            return;
        }
        const Stop stop = chain_.stop_at(balance(j), 1);
        if (stop != Stop::none) {
            end(out, j, stop, mass);
        } else {
            out.entries[static_cast<std::size_t>(j - p)] += mass;
        }
    }
    // Whether a live state with these visits (per unit entering the block)
    // is followed; if not, what it holds is counted as neglected.
    static bool followed(BlockOutflow& out, double visits) {
        if (visits >= negligible) {
            return true;
        }
        out.neglected += visits;
        return false;
    }
    // Counts a live state's visits (already summed) into the block's figures.
    void visit(BlockOutflow& out, int step, double visits) const {
        out.states += 1.0;
        out.spins += visits;
        out.staked += visits * moves_[static_cast<std::size_t>(step)].stake_money;
    }

    void solve_block(Index p, Workspace& w);
    void plain_block(Index p, Workspace& w) const;
    void gain_row(double* r, Index lo, Index& hi, Index p, const StepMoves& m, BlockOutflow& out) const;
    void leave_block(const double* r, Index lo, Index hi, Index p, const StepMoves& m, BlockOutflow& out) const;
    void shift_losses(double* to, double* from, Index first, Index last, const StepMoves& m) const;
    void pour_into_ends(Workspace& w, Index first, Index last, Index shift, double chance, Stop stop) const;
    double conservative_block(Index p);
    void merge(Index p, BlockOutflow& out);
#if VARKEL_ODDS_TWO_THREADS
    void solve_on_two_threads();
#endif

    const Chain& chain_;
    const double max_states_;
    const std::function<bool()>& interrupted_;
    const Cents grid_;
    Cents origin_ = 0;       // the balance of grid index 0: no session goes below it
    Index first_peak_ = 0;   // the start's index
    Index last_peak_ = -1;   // the highest index below the goal line
    std::vector<StepMoves> moves_;
    std::vector<double> inflow_;  // by peak index - first_peak_
    std::vector<double> final_;   // by grid index
    std::vector<double> best_;    // by grid index: where the best balance ends
    Workspace main_;
    BlockOutflow& out_ = main_.out;
    // Conservative mode: the whole block.
    std::vector<double> forward_, back_, back_next_;
    Odds odds_;
};

void Solver::set_up() {
    // A live state pays its stake above the floor, and a spin loses at most
    // the stake: no balance goes below the least such difference.
    const Cents initial = chain_.initial();
    Cents lowest = initial;
    for (int step = 1; step <= chain_.last_step(); ++step) {
        lowest = lesser(lowest, chain_.fits_from(step) - chain_.stake(step));
    }
    origin_ = initial - (initial - lowest + grid_ - 1) / grid_ * grid_;
    first_peak_ = (initial - origin_) / grid_;
    last_peak_ = floor_div(chain_.goal_line() - 1 - origin_, grid_);

    Index widest_gain = 0;
    moves_.assign(static_cast<std::size_t>(chain_.last_step()) + 1, {});
    for (int step = 1; step <= chain_.last_step(); ++step) {
        StepMoves& m = moves_[static_cast<std::size_t>(step)];
        m.stake_money = static_cast<double>(chain_.stake(step)) / 100.0;
        for (int wins = 0; wins <= 3; ++wins) {
            const Cents change = (wins == 0 ? 0 : chain_.payout(step, wins)) - chain_.stake(step);
            m.net[static_cast<std::size_t>(wins)] = change / grid_;
            if (wins >= 2 && change == 0) {
                m.keep -= chain_.probability(wins);
            }
        }
        widest_gain = greater(widest_gain, m.net[3]);
    }
    const Index top = greater(first_peak_, last_peak_ + widest_gain);
    // The solve holds a few arrays over the whole span of balances.
    if (top >= grid_span_limit) {
        throw TooLarge{"span", static_cast<double>(top) + 1};
    }
    final_.assign(static_cast<std::size_t>(top) + 1, 0.0);
    best_.assign(final_.size(), 0.0);
    out_.final_balance.assign(final_.size(), 0.0);
    out_.entries.assign(static_cast<std::size_t>(widest_gain) + 1, 0.0);
    inflow_.assign(static_cast<std::size_t>(greater<Index>(last_peak_ - first_peak_ + 1, 0)), 0.0);
}

// Plain mode.  The peak never falls, and inside a block of equal peak a spin
// either raises the step (a loss: the balance falls) or keeps it (a gain
// below the peak: the balance rises), so with steps ascending and balances
// ascending every state comes after all that lead to it, except the block's
// entry, which the reset at the peak leads back to.  One pass from a unit of
// probability at the entry gives every flow out of the block and the share
// that comes back; all flows are then that pass scaled by 1 / (1 - back).
void Solver::plain_block(Index p, Workspace& w) const {
    BlockOutflow& out = w.out;
    w.row[static_cast<std::size_t>(p)] = 1.0;
    Index lo = p;
    Index hi = p;
    for (int step = 1; lo <= hi; ++step) {
        const StepMoves& m = moves_[static_cast<std::size_t>(step)];
        gain_row(w.row.data(), lo, hi, p, m, out);
        // Deep in a block most of a row is negligible and so zero by now:
        // the losses and the next rows need only its live part, and a row
        // with none ends the block early.
        while (lo <= hi && w.row[static_cast<std::size_t>(lo)] == 0.0) {
            ++lo;
        }
        while (hi >= lo && w.row[static_cast<std::size_t>(hi)] == 0.0) {
            --hi;
        }
        if (lo > hi) {
            break;
        }

        // The losses: one shift of the whole row each.  Below the next
        // step's fits threshold a session ends at the loss limit; above it
        // it plays on, unless the table refuses the next step.
        const int next = step + 1;
        const Index live_from = greater(index_at_or_above(chain_.fits_from(next)), lo + m.net[0]);
        const Stop above = chain_.stop_at(balance(live_from), next);
        Index next_lo = no_index_above;
        Index next_hi = no_index_below;
        std::array<Index, 2> split{};
        for (int wins = 0; wins <= 1; ++wins) {
            const Index shift = m.net[static_cast<std::size_t>(wins)];
            const double chance = chain_.probability(wins);
            split[static_cast<std::size_t>(wins)] = std::clamp(live_from - shift, lo, hi + 1);
            const Index from = split[static_cast<std::size_t>(wins)];
            pour_into_ends(w, lo, from, shift, chance, Stop::loss_limit);
            if (above != Stop::none) {
                pour_into_ends(w, from, hi + 1, shift, chance, above);
            } else if (from <= hi) {
                next_lo = lesser(next_lo, from + shift);
                next_hi = greater(next_hi, hi + shift);
            }
        }
        // A loss by 1 win moves less than one by none, so it keeps more
        // states alive: those that both keep alive move in one pass, which
        // also clears them from the row.
        Index cleared = hi + 1;
        if (above == Stop::none) {
            add_scaled(w.next_row.data() + split[1] + m.net[1], w.row.data() + split[1], split[0] - split[1],
                       chain_.probability(1));
            shift_losses(w.next_row.data(), w.row.data(), split[0], hi + 1, m);
            cleared = split[0];
        }
        std::fill(w.row.begin() + lo, w.row.begin() + cleared, 0.0);
        std::swap(w.row, w.next_row);
        lo = next_lo;
        hi = next_hi;
    }
    // Clear what the rows gathered past the peak.
    const auto past_peak = static_cast<std::ptrdiff_t>(p);
    const auto reach = static_cast<std::ptrdiff_t>(out.entries.size());
    std::fill(w.row.begin() + past_peak, w.row.begin() + past_peak + reach, 0.0);
    std::fill(w.next_row.begin() + past_peak, w.next_row.begin() + past_peak + reach, 0.0);
}

// The gains of the row's states below the peak that reach the peak or
// beyond: returns, entries of higher blocks and goals.  Each sum gets its
// terms in the order a pass over the states, gains by 2 wins then 3, adds
// them: a return is magnified by 1 / (1 - returned) and an entry by the
// blocks above, so a sum taken in another order drifts visibly.  For one
// balance the gain by 3 wins comes from the lower state, hence first.
void Solver::leave_block(const double* r, Index lo, Index hi, Index p, const StepMoves& m, BlockOutflow& out) const {
    const Index goal_from = index_at_or_above(chain_.goal_line());
    const bool same = m.net[2] == m.net[3];
    for (int wins : {same ? 2 : 3, same ? 3 : 2}) {
        const Index net = m.net[static_cast<std::size_t>(wins)];
        const double chance = chain_.probability(wins);
        const Index first = greater(lo, p - net);
        if (net == 0 || first > hi) {
            continue;
        }
        if (first == p - net) {
            out.returned += r[first] * chance;
        }
        const Index below_goal = lesser(hi + 1, goal_from - net);
        double* entries = out.entries.data();
        for (Index k = greater(first, p - net + 1); k < below_goal; ++k) {
            entries[k + net - p] += r[k] * chance;
        }
        double* finals = out.final_balance.data() + net;
        const Index goal_first = greater(first, goal_from - net);
        for (Index k = goal_first; k <= hi; ++k) {
            finals[k] += r[k] * chance;
        }
        if (goal_first <= hi) {
            out.lo = lesser(out.lo, goal_first + net);
            out.hi = greater(out.hi, hi + net);
        }
    }
    // The goals' total, in the pass's own order.
    double goals = out.ends[static_cast<std::size_t>(Stop::goal)];
    for (Index k = greater(lo, goal_from - m.net[3]); k <= hi; ++k) {
        for (int wins = 2; wins <= 3; ++wins) {
            if (k + m.net[static_cast<std::size_t>(wins)] >= goal_from) {
                goals += r[k] * chain_.probability(wins);
            }
        }
    }
    out.ends[static_cast<std::size_t>(Stop::goal)] = goals;
}

// One row's gains and visits.  Below the peak a gain keeps the step and
// raises the balance by `two` or `three` grid steps, so in a stretch of `two`
// states none feeds another: each stretch is a loop without a carried
// dependency.  It also adds the gains that reach the peak or beyond to the
// row past the peak, where they are never read: those leave the block and
// are taken once more, state by state.  A state may stand at the peak (the
// entry, or after a loss that moves nothing).  The row is left holding each
// state's visits (zero where dropped as negligible).
void Solver::gain_row(double* r, Index lo, Index& hi, Index p, const StepMoves& m, BlockOutflow& out) const {
    // A state at the peak sees no gain that keeps it there (that is a
    // return), so its visits are not spread.
    const bool at_peak = hi >= p;
    const double peak_visits = at_peak ? r[p] : 0.0;
    if (at_peak) {
        r[p] = 0.0;
        hi = p - 1;
    }
    const double spread = 1.0 / m.keep;
    Index two = m.net[2];
    const Index three = m.net[3];
    double p2 = chain_.probability(2);
    const double p3 = three == 0 ? 0.0 : chain_.probability(3);
    if (two == 0) {
        // A gain of 0 is already summed in `keep`.
        two = three;
        p2 = 0.0;
    }
    const Index stretch = two > 0 ? two : hi - lo + 1;
    for (Index a = lo; a <= hi;) {
        const Index b = lesser(a + stretch, hi + 1);
        for (Index i = a; i < b; ++i) {
            const double x = r[i] * spread;
            r[i] = x;
            const double followed_x = x >= negligible ? x : 0.0;
            r[i + two] += p2 * followed_x;
            r[i + three] += p3 * followed_x;
        }
        hi = lesser(p - 1, greater(hi, b - 1 + three));
        a = b;
    }
    // Four sums side by side, branch-free: one running sum would wait on
    // each addition, and a zero or a negligible state among live ones is no
    // pattern a branch predictor learns.  The count is exact in a double.
    constexpr int lanes = 4;
    double visits[lanes] = {};
    double neglected[lanes] = {};
    double states[lanes] = {};
    auto tally = [&](int k, Index at) {
        const double x = r[at];
        const double kept = x >= negligible ? x : 0.0;
        visits[k] += kept;
        neglected[k] += x - kept;
        states[k] += x >= negligible ? 1.0 : 0.0;
        r[at] = kept;
    };
    Index i = lo;
    for (; i + lanes <= hi + 1; i += lanes) {
        for (int k = 0; k < lanes; ++k) {
            tally(k, i + k);
        }
    }
    for (; i <= hi; ++i) {
        tally(0, i);
    }
    leave_block(r, lo, hi, p, m, out);
    r[p] = 0.0;
    if (at_peak) {
        hi = p;
        if (followed(out, peak_visits)) {
            r[p] = peak_visits;
            visits[0] += peak_visits;
            states[0] += 1.0;
            for (int wins = 2; wins <= 3; ++wins) {
                to_peak(out, p, p + m.net[static_cast<std::size_t>(wins)], peak_visits * chain_.probability(wins));
            }
        }
    }
    const double row_visits = (visits[0] + visits[1]) + (visits[2] + visits[3]);
    out.neglected += (neglected[0] + neglected[1]) + (neglected[2] + neglected[3]);
    out.states += (states[0] + states[1]) + (states[2] + states[3]);
    out.spins += row_visits;
    out.staked += row_visits * m.stake_money;
}

// The states [first, last) of the current row, moved by both losses to the
// next row and cleared.  A balance there gets the loss by 1 win first,
// where two passes gave it the loss by none first: from zero, a + b and
// b + a are the same double.
void Solver::shift_losses(double* to, double* from, Index first, Index last, const StepMoves& m) const {
    const Index none = m.net[0];
    const Index one = m.net[1];
    const double p0 = chain_.probability(0);
    const double p1 = chain_.probability(1);
    for (Index i = first; i < last; ++i) {
        const double x = from[i];
        to[i + none] += p0 * x;
        to[i + one] += p1 * x;
        from[i] = 0.0;
    }
}

// The states [first, last) of the current row, each moved by `shift` with
// this chance, all ending the session with `stop`.
void Solver::pour_into_ends(Workspace& w, Index first, Index last, Index shift, double chance, Stop stop) const {
    BlockOutflow& out = w.out;
    if (first >= last) {
        return;
    }
    double* to = out.final_balance.data() + shift;
    const double* from = w.row.data();
    // Side by side sums: one running sum would wait on each addition.
    double sums[4] = {};
    Index i = first;
    for (; i + 4 <= last; i += 4) {
        for (int k = 0; k < 4; ++k) {
            const double mass = chance * from[i + k];
            to[i + k] += mass;
            sums[k] += mass;
        }
    }
    for (; i < last; ++i) {
        const double mass = chance * from[i];
        to[i] += mass;
        sums[0] += mass;
    }
    const double total = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    out.ends[static_cast<std::size_t>(stop)] += total;
    out.lo = lesser(out.lo, first + shift);
    out.hi = greater(out.hi, last - 1 + shift);
}

// Conservative mode.  A gain below the peak may lower the step, which leads
// back to earlier rows: the block has cycles.  Its visits solve
// x = e + x Q; each sweep visits the states in the plain order, so every
// move the plain mode has is taken within the sweep, and the moves that
// lower the step feed the next sweep (Gauss-Seidel on those alone).  The
// sweeps stop when the mass those moves carry changes by at most the
// tolerance (L1, per unit entering the block), which is then the residual of
// the equations the last sweep solved.  Returns that residual.
double Solver::conservative_block(Index p) {
    // Row s holds the balances from its fits threshold up to the peak.
    std::vector<Index> row_start(1, 0);
    std::vector<std::size_t> offset(1, 0);
    std::size_t size = 0;
    int rows = 0;
    for (int step = 1; step <= chain_.last_step(); ++step) {
        const Index first = greater<Index>(index_at_or_above(chain_.fits_from(step)), 0);
        if (first > p) {
            break;
        }
        row_start.push_back(first);
        offset.push_back(size);
        size += static_cast<std::size_t>(p - first + 1);
        rows = step;
    }
    auto at = [&](int step, Index i) { return offset[static_cast<std::size_t>(step)] + static_cast<std::size_t>(i - row_start[static_cast<std::size_t>(step)]); };
    forward_.assign(size, 0.0);
    back_.assign(size, 0.0);
    back_next_.assign(size, 0.0);
    const Cents peak = balance(p);

    double residual = 0.0;
    for (long long sweep = 1;; ++sweep) {
        check_interrupt();
        out_.clear();
        std::fill(forward_.begin(), forward_.end(), 0.0);
        std::fill(back_next_.begin(), back_next_.end(), 0.0);
        forward_[at(1, p)] = 1.0;
        for (int step = 1; step <= rows; ++step) {
            const StepMoves& m = moves_[static_cast<std::size_t>(step)];
            for (Index i = row_start[static_cast<std::size_t>(step)]; i <= p; ++i) {
                const std::size_t here = at(step, i);
                double x = forward_[here] + back_[here];
                if (x == 0.0) {
                    continue;
                }
                // A gain that pays back exactly the stake repeats the state
                // unless it lowers the step.
                if (i < p && m.keep < 1.0 && chain_.step_after_gain_below_peak(peak, balance(i), step) == step) {
                    x /= m.keep;
                }
                if (!followed(out_, x)) {
                    continue;
                }
                visit(out_, step, x);
                for (int wins = 0; wins <= 1; ++wins) {
                    const Index j = i + m.net[static_cast<std::size_t>(wins)];
                    const double mass = x * chain_.probability(wins);
                    const Stop stop = chain_.stop_at(balance(j), step + 1);
                    if (stop != Stop::none) {
                        end(out_, j, stop, mass);
                    } else {
                        forward_[at(step + 1, j)] += mass;
                    }
                }
                for (int wins = 2; wins <= 3; ++wins) {
                    const Index j = i + m.net[static_cast<std::size_t>(wins)];
                    const double mass = x * chain_.probability(wins);
                    if (j >= p) {
                        to_peak(out_, p, j, mass);
                        continue;
                    }
                    const int lowered = chain_.step_after_gain_below_peak(peak, balance(j), step);
                    if (lowered != step) {
                        back_next_[at(lowered, j)] += mass;
                    } else if (j != i) {
                        forward_[at(step, j)] += mass;
                    }
                }
            }
        }
        residual = 0.0;
        for (std::size_t k = 0; k < size; ++k) {
            residual += std::fabs(back_next_[k] - back_[k]);
        }
        std::swap(back_, back_next_);
        ++odds_.sweeps;
        if (residual <= conservative_tolerance) {
            return residual;
        }
        if (sweep >= 1'000'000) {
            throw TooLarge{"sweeps", static_cast<double>(sweep)};
        }
    }
}

// Adds a solved block's flows, scaled by the probability that enters it and
// by the returns to its entry; a block that too little reaches is dropped.
// Blocks are merged in ascending order, so all that enters a block is known.
void Solver::merge(Index p, BlockOutflow& out) {
    const double entering = inflow_[static_cast<std::size_t>(p - first_peak_)];
    if (entering < negligible) {
        odds_.neglected += entering;
        out.clear();
        return;
    }
    const double scale = entering / (1.0 - out.returned);
    // A session that ends inside the block never rose above its peak; one
    // that ends above it did so by the gain that ended it (at the goal).
    double ends_below_peak = 0.0;
    for (Index i = out.lo; i <= out.hi; ++i) {
        const double mass = scale * out.final_balance[static_cast<std::size_t>(i)];
        final_[static_cast<std::size_t>(i)] += mass;
        if (i <= p) {
            ends_below_peak += mass;
        } else {
            best_[static_cast<std::size_t>(i)] += mass;
        }
    }
    best_[static_cast<std::size_t>(p)] += ends_below_peak;
    for (std::size_t k = 1; k < out.entries.size(); ++k) {
        if (out.entries[k] != 0.0) {
            inflow_[static_cast<std::size_t>(p - first_peak_) + k] += scale * out.entries[k];
        }
    }
    odds_.p_goal += scale * out.ends[static_cast<std::size_t>(Stop::goal)];
    odds_.p_loss_limit += scale * out.ends[static_cast<std::size_t>(Stop::loss_limit)];
    odds_.p_table_limit += scale * out.ends[static_cast<std::size_t>(Stop::table_limit)];
    odds_.expected_spins += scale * out.spins;
    odds_.expected_staked += scale * out.staked;
    odds_.states += out.states;
    odds_.neglected += scale * out.neglected;
    out.clear();
    if (odds_.states > max_states_) {
        throw TooLarge{"states", odds_.states};
    }
}

// One block per unit entering it, whatever enters it: so a block can be
// solved before the blocks below it are merged.
void Solver::solve_block(Index p, Workspace& w) {
    const Stop stop = chain_.stop_at(balance(p), 1);
    if (stop != Stop::none) {
        end(w.out, p, stop, 1.0);
    } else if (chain_.conservative()) {
        odds_.residual = greater(odds_.residual, conservative_block(p));
    } else {
        plain_block(p, w);
    }
}

#if VARKEL_ODDS_TWO_THREADS
// Plain mode on two threads: each solves every other block, and merges it
// once all blocks below are merged, while the other thread solves its next.
// Only this thread (which holds the interpreter) is asked about interrupts.
void Solver::solve_on_two_threads() {
    Workspace second;
    second.out.final_balance.assign(out_.final_balance.size(), 0.0);
    second.out.entries.assign(out_.entries.size(), 0.0);
    second.row.assign(main_.row.size(), 0.0);
    second.next_row.assign(main_.row.size(), 0.0);

    std::mutex mutex;
    std::condition_variable turn;
    Index next_to_merge = first_peak_;
    bool stopped = false;
    std::exception_ptr failure;

    auto work = [&](Workspace& w, Index first, bool asks) {
        try {
            for (Index p = first; p <= last_peak_; p += 2) {
                if (asks) {
                    check_interrupt();
                }
                {
                    // A block that nothing reaches yet may stay out of reach:
                    // that is known once all blocks below are merged.
                    std::unique_lock<std::mutex> lock(mutex);
                    auto entering = [&] { return inflow_[static_cast<std::size_t>(p - first_peak_)]; };
                    if (entering() < negligible) {
                        turn.wait(lock, [&] { return stopped || next_to_merge == p; });
                        if (stopped) {
                            return;
                        }
                        if (entering() < negligible) {
                            merge(p, w.out);  // drops it
                            ++next_to_merge;
                            turn.notify_all();
                            continue;
                        }
                    }
                }
                solve_block(p, w);
                std::unique_lock<std::mutex> lock(mutex);
                turn.wait(lock, [&] { return stopped || next_to_merge == p; });
                if (stopped) {
                    return;
                }
                merge(p, w.out);
                ++next_to_merge;
                turn.notify_all();
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!failure) {
                failure = std::current_exception();
            }
            stopped = true;
            turn.notify_all();
        }
    };
    std::thread other(work, std::ref(second), first_peak_ + 1, false);
    work(main_, first_peak_, true);
    other.join();
    if (failure) {
        std::rethrow_exception(failure);
    }
}
#endif

Odds Solver::run() {
    const Stop at_start = chain_.stop_at(chain_.initial(), 1);
    if (at_start != Stop::none) {
        // The loop never runs: the session ends where it started.
        odds_.final_balances.emplace_back(chain_.initial(), 1.0);
        odds_.max_balances.emplace_back(chain_.initial(), 1.0);
        (at_start == Stop::goal ? odds_.p_goal : at_start == Stop::loss_limit ? odds_.p_loss_limit
                                                                              : odds_.p_table_limit) = 1.0;
        return odds_;
    }
    set_up();
    if (!chain_.conservative()) {
        // Past the peak, the rows gather the gains that leave a block.
        main_.row.assign(final_.size(), 0.0);
        main_.next_row.assign(main_.row.size(), 0.0);
    }
    inflow_[0] = 1.0;
    // Mass only flows to higher peaks: each block is merged once, with all
    // that enters it already known.  Two threads pay off on many blocks.
#if VARKEL_ODDS_TWO_THREADS
    const bool two_threads =
        !chain_.conservative() && last_peak_ - first_peak_ >= 64 && std::thread::hardware_concurrency() > 1;
#else
    const bool two_threads = false;
#endif
    if (two_threads) {
#if VARKEL_ODDS_TWO_THREADS
        solve_on_two_threads();
#endif
    } else {
        for (Index p = first_peak_; p <= last_peak_; ++p) {
            if (inflow_[static_cast<std::size_t>(p - first_peak_)] < negligible) {
                merge(p, out_);  // drops it
                continue;
            }
            check_interrupt();
            solve_block(p, main_);
            merge(p, out_);
        }
    }
    for (std::size_t i = 0; i < final_.size(); ++i) {
        if (final_[i] != 0.0) {
            odds_.final_balances.emplace_back(balance(static_cast<Index>(i)), final_[i]);
        }
        if (best_[i] != 0.0) {
            odds_.max_balances.emplace_back(balance(static_cast<Index>(i)), best_[i]);
        }
    }
    return odds_;
}

}  // namespace

Odds solve(const Chain& chain, double max_states, const std::function<bool()>& interrupted) {
    Solver solver(chain, max_states, interrupted);
    return solver.run();
}

}  // namespace varkel::odds
