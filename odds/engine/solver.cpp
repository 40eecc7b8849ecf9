#include "odds/engine/solver.hpp"

#include "odds/engine/arithmetic.hpp"
#include "odds/engine/block_pass.hpp"
#include "odds/engine/costs.hpp"
#include "odds/engine/conservative_block.hpp"
#include "odds/engine/geometry.hpp"
#include "odds/engine/ordered_merge.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace varkel::odds {
namespace {

// What a Conservative solve may leave unaccounted, all blocks together: each
// block iterates to its share, so that with a unit at most entering each,
// the residuals add up to no more than this.
constexpr double conservative_budget = 5e-11;
// A residual per unit entering below this is lost in the rounding of the
// passes themselves.
constexpr double tightest_tolerance = 1e-15;
// Conservative blocks are solved in runs, each block from the lowered
// masses and the reference of the one below: the runs depend on the chain
// alone, so for any thread count the passes and their bits are the same.
constexpr Index shortest_conservative_run = 48;
constexpr Index longest_conservative_run = 256;

// The passes a block makes at most: one in plain mode; in Conservative mode
// passes_bound, or timed_passes_bound with the time channel.
double conservative_passes(bool conservative, bool moments) {
    if (!conservative) {
        return 1.0;
    }
    return static_cast<double>(moments ? timed_passes_bound : passes_bound);
}

struct Worker {
    explicit Worker(bool timed) : window(timed) {}
    Window window;
    std::unique_ptr<BlockPass> pass;
    std::unique_ptr<ConservativeBlock> conservative;
};

// A start inside a block: a pass from it (kept apart from the block's own
// solve, per unit entering at its entry), whose return to the entry is what
// enters the block.
struct StartPass {
    explicit StartPass(bool timed) : window(timed) {}
    Window window;
    BlockOutflow out;
    std::unique_ptr<BlockPass> pass;
    std::unique_ptr<ConservativeBlock> conservative;
};

class Solve final : public OrderedBlocks {
public:
    Solve(const Chain& chain, const SolveOptions& options)
        : chain_(chain), g_(chain), options_(options) {}

    Odds run();

    void prepare(const std::vector<Checkpoint*>& checkpoints, std::int64_t slots) override;
    std::int64_t run_length() const override { return chain_.conservative() ? conservative_run_ : 1; }
    bool reached(std::int64_t p) override { return p == start_block_ || inflow(p).value() >= negligible; }
    void solve(std::int64_t p, int worker, std::int64_t slot) override;
    void settle(std::int64_t p, int worker, std::int64_t slot, bool solved) override;
    void merge(std::int64_t p, std::int64_t slot) override;
    double share_done(std::int64_t next) override {
        const double all = g_.states_bound(first_);
        return all > 0.0 ? (all - g_.states_bound(next)) / all : 1.0;
    }

private:
    Sum& inflow(Index p) { return inflow_[static_cast<std::size_t>(p - first_)]; }
    Sum& inflow_time(Index p) { return inflow_time_[static_cast<std::size_t>(p - first_)]; }
    Sum& best(Index p) { return best_[static_cast<std::size_t>(p - first_)]; }
    Sum& lost(Index p) { return lost_[static_cast<std::size_t>(p - first_)]; }
    void solve_block(Index p, Source source, bool warm, Index blocks_left, BlockOutflow& out, Window& window,
                     BlockPass& pass, ConservativeBlock* conservative);
    // Adds a block's flows per unit entering, `scale` entering in all at
    // spins whose sum (each weighted by its chance) is `scale_time`.
    void add_flows(Index p, double scale, double scale_time, const BlockOutflow& out);
    Odds ended_at_once(Stop stop, Cents balance, Cents peak);

    const Chain& chain_;
    const Geometry g_;
    const SolveOptions& options_;
    Index first_ = 0;  // the first block solved
    Index start_block_ = -1;  // the block of a start inside it, if any
    Source start_{0, 1};
    double tolerance_ = 0.0;
    int threads_ = 1;
    Index conservative_run_ = 1;
    std::vector<Worker> workers_;
    std::vector<BlockOutflow> pool_;  // the solved blocks waiting to be merged
    std::unique_ptr<StartPass> start_pass_;

    std::vector<Sum> inflow_;       // by peak
    std::vector<Sum> inflow_time_;  // by peak: the same weighted by the spin of entry
    std::vector<Sum> best_;         // by peak: the sessions whose best balance it is
    std::vector<Sum> lost_;         // by peak: the money lost on average while it is the best balance
    std::vector<Sum> final_;   // by place
    std::array<Sum, 4> stops_{};
    Sum spins_;
    Sum spins_time_;  // the sum over the states of their visits times the spin of each
    Sum staked_;
    double states_ = 0.0;
    double neglected_ = 0.0;
    double residual_ = 0.0;
    double misplaced_time_ = 0.0;  // neglected and residual mass, weighted by the spin it entered its block
    double residual_time_ = 0.0;   // the time channel's residual, scaled
    double scales_ = 0.0;     // the mass entering the blocks, with their returns
    double sum_terms_ = 0.0;  // the long sums' rounding, scaled
    long long iterations_ = 0;
};

void Solve::prepare(const std::vector<Checkpoint*>& checkpoints, std::int64_t slots) {
    workers_.clear();
    for (std::size_t k = 0; k < checkpoints.size(); ++k) {
        workers_.emplace_back(options_.moments);
    }
    pool_.assign(static_cast<std::size_t>(slots), BlockOutflow{});
    for (std::size_t k = 0; k < checkpoints.size(); ++k) {
        workers_[k].pass = std::make_unique<BlockPass>(g_, *checkpoints[k]);
        if (chain_.conservative()) {
            workers_[k].conservative = std::make_unique<ConservativeBlock>(*workers_[k].pass);
        }
    }
    if (start_block_ >= 0) {
        start_pass_ = std::make_unique<StartPass>(options_.moments);
    }
}

void Solve::solve_block(Index p, Source source, bool warm, Index blocks_left, BlockOutflow& out, Window& window,
                        BlockPass& pass, ConservativeBlock* conservative) {
    out.reset(window);
    if (conservative != nullptr) {
        conservative->solve(p, source, tolerance_, warm, blocks_left, window, out, options_.moments);
        out.residual = conservative->residual();
        out.passes = conservative->passes();
    } else {
        const TimedLowered channel;
        pass.run(p, source, nullptr, nullptr, 0, window, out, options_.moments ? &channel : nullptr);
        out.passes = 1;
    }
    out.keep_ends(window);
}

void Solve::solve(std::int64_t p, int worker, std::int64_t slot) {
    Worker& w = workers_[static_cast<std::size_t>(worker)];
    if (p == start_block_) {
        // The start's own pass, then the block from its entry, on this
        // worker's pass (its checkpoint) with a window of its own.
        StartPass& s = *start_pass_;
        if (!s.conservative && chain_.conservative()) {
            s.conservative = std::make_unique<ConservativeBlock>(*w.pass);
        }
        solve_block(p, start_, false, 1, s.out, s.window, *w.pass, s.conservative.get());
    }
    // A block after the first of its run starts from the one just below it,
    // which the same worker solved last.
    const Index in_run = (p - first_) % run_length();
    const Index blocks_left = lesser(p - in_run + run_length(), g_.last_peak() + 1) - p;
    solve_block(p, Source{p, 1}, in_run > 0, blocks_left, pool_[static_cast<std::size_t>(slot)], w.window, *w.pass,
                w.conservative.get());
}

void Solve::settle(std::int64_t p, int worker, std::int64_t slot, bool solved) {
    if (!solved && inflow(p).value() >= negligible) {
        solve(p, worker, slot);
    }
}

void Solve::add_flows(Index p, double scale, double scale_time, const BlockOutflow& out) {
    if (options_.moments) {
        // A unit entering at spin tau carries tau more to every state's time
        // weight than one entering at 0.
        for (std::size_t k = 1; k < out.entries.size(); ++k) {
            if (out.entries[k] != 0.0 || out.entries_time[k] != 0.0) {
                inflow_time(p + static_cast<Index>(k)).add(scale * out.entries_time[k] + scale_time * out.entries[k]);
            }
        }
        spins_time_.add(scale * out.spins_time + scale_time * out.spins);
        misplaced_time_ += scale_time * (out.neglected + out.residual);
        residual_time_ += scale * out.residual_time;
    }
    for (Index i = out.ends_lo; i <= out.ends_hi; ++i) {
        const double mass = out.end_at(i);
        if (mass != 0.0) {
            final_[static_cast<std::size_t>(i)].add(scale * mass);
        }
    }
    for (std::size_t k = 1; k < out.entries.size(); ++k) {
        if (out.entries[k] != 0.0) {
            inflow(p + static_cast<Index>(k)).add(scale * out.entries[k]);
        }
        if (out.ended_at[k] != 0.0) {
            best(p + static_cast<Index>(k)).add(scale * out.ended_at[k]);
        }
    }
    for (std::size_t k = 0; k < stops_.size(); ++k) {
        if (out.stops[k] != 0.0) {
            stops_[k].add(scale * out.stops[k]);
        }
    }
    best(p).add(scale * out.ended_inside);
    spins_.add(scale * out.spins);
    staked_.add(scale * out.staked);
    lost(p).add(scale * out.lost);
    states_ += out.states;
    neglected_ += scale * out.neglected;
    scales_ += scale;
    sum_terms_ += scale * out.sum_terms;
}

void Solve::merge(std::int64_t p, std::int64_t slot) {
    BlockOutflow& out = pool_[static_cast<std::size_t>(slot)];
    if (p == start_block_) {
        // The start's pass comes in whole (a unit starts there once); what
        // it returns to the entry is what enters the block.
        StartPass& s = *start_pass_;
        add_flows(p, 1.0, 0.0, s.out);
        residual_ += s.out.residual;
        iterations_ += s.out.passes;
        inflow(p).add(s.out.returned);
        if (options_.moments) {
            inflow_time(p).add(s.out.returned_time);
        }
        s.out.clear();
    }
    const double entering = inflow(p).value();
    if (entering < negligible) {
        // Too little reaches this block to change a figure.
        neglected_ += entering;
        if (options_.moments) {
            misplaced_time_ += inflow_time(p).value();
        }
        out.clear();
        return;
    }
    // What comes back to the entry enters again: a geometric series, in
    // the time channel each return later by its own time weight.
    const double back = 1.0 - out.returned;
    const double scale = entering / back;
    const double scale_time =
        options_.moments ? inflow_time(p).value() / back + scale * out.returned_time / back : 0.0;
    add_flows(p, scale, scale_time, out);
    residual_ += scale * out.residual;
    iterations_ += out.passes;
    out.clear();
}

Odds Solve::ended_at_once(Stop stop, Cents balance, Cents peak) {
    Odds odds;
    odds.final_balances.emplace_back(balance, 1.0);
    odds.max_balances.emplace_back(peak, 1.0);
    (stop == Stop::goal ? odds.p_goal : stop == Stop::loss_limit ? odds.p_loss_limit : odds.p_table_limit) = 1.0;
    return odds;
}

// The bytes a solve holds at most, and the share of them each worker adds.
struct Footprint {
    double shared = 0.0;
    double per_worker = 0.0;
};

// The layout a solve's footprint is counted from.
struct Layout {
    double places = 0.0;
    double blocks = 0.0;  // from the first peak solved to the last
    int last_step = 0;
    bool conservative = false;
};

Footprint footprint(const Layout& g, Index run, bool moments) {
    const double places = g.places;
    const double blocks = g.blocks;
    Footprint f;
    // The tables by step, compensated sums by place and by peak, and the
    // results handed back (a pair of floats in a tuple each, about 112
    // bytes).
    f.shared = step_tables_bytes(static_cast<double>(g.last_step) + 2.0) + 16.0 * places + 48.0 * blocks +
               112.0 * (places + 2.0 * blocks);
    // A worker's window: two rows and the ends, over a block's live span
    // with margins (at most three times the places), and the ends of the
    // solved blocks waiting to be merged (four for each worker, and two
    // runs); Conservative mode adds its vectors of lowered mass.
    f.per_worker = (moments ? 5.0 : 3.0) * 8.0 * 3.0 * places + (moments ? 6.0 : 4.0) * 8.0 * places;
    if (g.conservative) {
        // The lowered solve's vectors and a reference's factors: it is
        // built only over at most six shortfalls for each block it serves.
        const double reference = 6.0 * static_cast<double>(run);
        f.shared += 2.0 * static_cast<double>(run) * 8.0 * places;
        f.per_worker += 8.0 * 16.0 * places + 8.0 * reference * reference;
    }
    return f;
}

// A Conservative run serves its reference to about as many blocks as it
// cost passes to build (one for each shortfall that carries mass, some one
// in eight of the first block's width, from the start's peak down to the
// first row's lowest place), and no more, so that the runs spread over the
// cores.
Index run_of(bool conservative, Index first_width) {
    return conservative ? std::clamp(first_width / 8, shortest_conservative_run, longest_conservative_run) : 1;
}

// What a solve from `start` on a geometry at hand holds and visits, as its
// limits are checked, and how it lays its work out.
struct Sizing {
    SolveNeeds needs;
    Footprint footprint;
    double start_workspace = 0.0;  // a start inside its block has a workspace of its own
    Index run = 1;                 // the blocks of a Conservative run
};

Sizing sizing(const Geometry& g, const std::optional<ChainState>& start, bool moments) {
    Sizing s;
    const Chain& chain = g.chain();
    if (chain.stop_at(start ? start->balance : chain.initial(), start ? start->step : 1) != Stop::none) {
        return s;  // the session ends where it is: no work
    }
    const Index first = start ? g.index_of(start->peak) : g.first_peak();
    s.needs.states = states_bound(g, start, moments);
    s.run = run_of(chain.conservative(), first - greater<Index>(g.moves(1).live_from, 0));
    const Layout layout{static_cast<double>(g.places()),
                        static_cast<double>(greater<Index>(g.last_peak() - first + 1, 0)), g.last_step(),
                        chain.conservative()};
    s.footprint = footprint(layout, s.run, moments);
    s.start_workspace = start && inside_its_block(*start) ? s.footprint.per_worker : 0.0;
    // Room for one worker at least; more only where they fit.
    s.needs.memory = s.footprint.shared + s.start_workspace + s.footprint.per_worker;
    return s;
}

Odds Solve::run() {
    const std::optional<ChainState>& start = options_.start;
    const Cents from = start ? start->balance : chain_.initial();
    const Cents peak = start ? start->peak : chain_.initial();
    const int step = start ? start->step : 1;
    const Stop at_start = chain_.stop_at(from, step);
    if (at_start != Stop::none) {
        // The loop never runs: the session ends where it is.
        return ended_at_once(at_start, from, peak);
    }
    first_ = g_.index_of(peak);
    if (start && inside_its_block(*start)) {
        start_block_ = first_;
        start_ = Source{g_.index_of(start->balance), start->step};
    }
    const Index last = g_.last_peak();
    const Index blocks = last - first_ + 1;

    const Sizing size = sizing(g_, start, options_.moments);
    require_within(size.needs, options_.limits);
    conservative_run_ = size.run;
    const Footprint& f = size.footprint;
    const double room = options_.limits.max_memory - f.shared - size.start_workspace;
    threads_ = static_cast<int>(lesser<double>(options_.pace.threads, std::floor(room / f.per_worker)));
    // No more workers than runs of blocks: one more would find none to take.
    const Index runs = ceil_div(blocks, conservative_run_);
    threads_ = lesser<int>(greater(threads_, 1), static_cast<int>(lesser<Index>(runs, 1 << 16)));
    if (!chain_.conservative()) {
        // Nor more than the work feeds: each block merged in order costs
        // every worker a turn.
        const double seconds =
            size.needs.states * (options_.moments ? costs::timed_solve_state : costs::solve_state);
        threads_ = workers_for(threads_, seconds, static_cast<double>(blocks), costs::worker_turn);
    }
    tolerance_ = greater(conservative_budget / static_cast<double>(blocks) / 2.0, tightest_tolerance);

    inflow_.assign(static_cast<std::size_t>(blocks), Sum{});
    inflow_time_.assign(options_.moments ? static_cast<std::size_t>(blocks) : 0, Sum{});
    best_.assign(static_cast<std::size_t>(blocks), Sum{});
    lost_.assign(static_cast<std::size_t>(blocks), Sum{});
    final_.assign(static_cast<std::size_t>(g_.places()), Sum{});
    if (start_block_ < 0) {
        inflow(first_).add(1.0);
    }
    Pace pace = options_.pace;
    pace.threads = threads_;
    run_in_order(*this, first_, last, pace);

    Odds odds;
    odds.p_goal = stops_[static_cast<std::size_t>(Stop::goal)].value();
    odds.p_loss_limit = stops_[static_cast<std::size_t>(Stop::loss_limit)].value();
    odds.p_table_limit = stops_[static_cast<std::size_t>(Stop::table_limit)].value();
    odds.expected_spins = spins_.value();
    odds.expected_staked = staked_.value();
    for (Index p = first_; p <= last; ++p) {
        const double mass = best(p).value();
        if (mass != 0.0) {
            odds.max_balances.emplace_back(g_.balance(p), mass);
        }
        const double lost_there = lost(p).value();
        if (lost_there != 0.0) {
            odds.losses_by_peak.emplace_back(g_.balance(p), lost_there);
        }
    }
    Sum change;
    for (Index i = 0; i < g_.places(); ++i) {
        const double mass = final_[static_cast<std::size_t>(i)].value();
        if (mass != 0.0) {
            change.add(static_cast<double>(g_.balance(i) - from) * mass);
            odds.final_balances.emplace_back(g_.balance(i), mass);
            if (i >= g_.goal_from()) {
                odds.max_balances.emplace_back(g_.balance(i), mass);
            }
        }
    }
    odds.expected_change = change.value() / 100.0;
    odds.states = states_;
    odds.neglected = neglected_;
    odds.residual = residual_;
    odds.iterations = iterations_;
    // Every state's visits carry the rounding of the few operations that
    // formed them, and pass it on to what they lead to: the chain never
    // adds mass, so those errors add up to at most a few roundings per
    // spin played; the long sums add their own.
    const double rounding = unit_roundoff * (16.0 * (odds.expected_spins + scales_ + 1.0) + sum_terms_);
    odds.error_bound = neglected_ + residual_ + rounding;

    // The spins: a unit of mass misplaced (not followed, or left by the
    // residual) changes the expected spins by at most the longest expected
    // session from anywhere, M, and E[T^2] by at most 2 M (tau + M) when it
    // is misplaced at spin tau.  The rounding: every visit's relative error
    // grows by a few roundings a spin along the paths to it, so the error of
    // the spins is within 16 u sum over t of (t + 1) P(T > t), at most
    // 16 u E[T^2], and that of the time weights within 16 u E[T^3] / 3,
    // E[T^3] being at most 3 M E[T] sup E[T^2] <= 6 M^2 E[T].
    const double longest = longest_expected_spins(chain_);
    const double misplaced = neglected_ + residual_;
    const double spins = odds.expected_spins;
    if (options_.moments) {
        odds.expected_spins_squared = 2.0 * spins_time_.value() + spins;
        odds.spins_error_bound =
            misplaced * longest + 16.0 * unit_roundoff * (odds.expected_spins_squared + scales_ + 1.0);
        const double time_error = longest * (misplaced_time_ + residual_time_) + 2.0 * longest * longest * misplaced +
                                  32.0 * unit_roundoff * longest * longest * (spins + 1.0);
        odds.spins_squared_error_bound = 2.0 * time_error + odds.spins_error_bound;
    } else {
        odds.spins_error_bound =
            misplaced * longest + 16.0 * unit_roundoff * (2.0 * longest * spins + scales_ + 1.0);
    }
    // The losses are the visits weighted by each step's expected loss: their
    // error is at most the visits' times the largest of those, and the
    // rounding of the products and of a block's sum over its rows (one a
    // step at most).
    double largest_loss = 0.0;
    double lost_in_all = 0.0;
    for (int k = 1; k <= chain_.last_step(); ++k) {
        largest_loss = greater(largest_loss, std::fabs(g_.moves(k).loss_money));
    }
    for (const auto& peak_loss : odds.losses_by_peak) {
        lost_in_all += std::fabs(peak_loss.second);
    }
    odds.losses_error_bound =
        largest_loss * odds.spins_error_bound +
        (static_cast<double>(chain_.last_step()) + 4.0) * unit_roundoff * lost_in_all;
    return odds;
}

}  // namespace

void require_step_tables(const Settings& settings, const Limits& limits) {
    require_steps(settings);
    const double bytes = step_tables_bytes(step_entries_bound(settings));
    if (bytes > limits.max_memory && bytes > tables_made_to_measure) {
        throw LimitExceeded{Limit::memory, bytes, limits.max_memory, true};
    }
}

SolveNeeds solve_needs(const Chain& chain, const SolveOptions& options) {
    return sizing(Geometry(chain), options.start, options.moments).needs;
}

std::optional<NeedsBound> needs_bound(const Lines& lines, bool moments) {
    NeedsBound bound;
    if (lines.stop_at(lines.initial(), 1) != Stop::none) {
        return bound;  // the session ends where it starts: no work
    }
    const std::optional<CentsShape> shape = cents_shape(lines);
    if (!shape) {
        return std::nullopt;
    }
    const bool conservative = lines.settings().conservative;
    const Index run = run_of(conservative, shape->first_peak - greater<Index>(shape->first_live_from, 0));
    const Layout layout{static_cast<double>(shape->places), static_cast<double>(shape->blocks), shape->last_step,
                        conservative};
    const Footprint f = footprint(layout, run, moments);
    bound.most.memory = f.shared + f.per_worker;
    // Beside the offsets' own slack, a margin for the rounding of the
    // solve's sum of its rows (a relative 2**-53 a step at most) and of
    // the closed form's.
    const double passes = conservative_passes(conservative, moments);
    const double rounding = 1e-9;
    bound.most.states = cents_states(*shape, shape->low_offset) * passes * (1.0 + rounding) + 1.0;
    bound.least_states = cents_states(*shape, shape->high_offset) * passes * (1.0 - rounding);
    return bound;
}

void require_within(const SolveNeeds& needs, const Limits& limits) {
    if (needs.states > limits.max_states) {
        throw LimitExceeded{Limit::states, needs.states, limits.max_states};
    }
    if (needs.memory > limits.max_memory) {
        throw LimitExceeded{Limit::memory, needs.memory, limits.max_memory};
    }
}

double states_bound(const Geometry& g, const std::optional<ChainState>& start, bool moments) {
    const Index first = start ? g.index_of(start->peak) : g.first_peak();
    // A start inside its block adds one solve of that block.
    const double extra = start && inside_its_block(*start) ? g.states_bound(first) - g.states_bound(first + 1) : 0.0;
    return (g.states_bound(first) + extra) * conservative_passes(g.chain().conservative(), moments);
}

double states_bound(const Chain& chain, const std::optional<ChainState>& start, bool moments) {
    return states_bound(Geometry(chain), start, moments);
}

double longest_expected_spins(const Chain& chain) {
    const Geometry g(chain);
    const Cents least_edge = chain.least_edge();
    if (least_edge <= 0) {
        return INFINITY;
    }
    // What a spin loses on average at least, in money.
    const double least_loss = least_edge == INT64_MAX
                                  ? INFINITY
                                  : static_cast<double>(least_edge) / static_cast<double>(chain.pockets()) / 100.0;
    // The balances lie between the lowest a session reaches and the highest
    // peak below the goal line (a spin that passes it ends the session).
    const double range = money_of(g.balance(g.last_peak() + g.widest_gain()) - g.balance(0));
    return range / least_loss + 1.0;
}

Odds solve(const Chain& chain, const SolveOptions& options) {
    Solve solve(chain, options);
    return solve.run();
}

}  // namespace varkel::odds
