#include "odds/engine/season.hpp"

#include "odds/engine/arithmetic.hpp"
#include "odds/engine/fourier.hpp"
#include "odds/engine/pace.hpp"
#include "odds/engine/row_kernels.hpp"
#include "odds/engine/costs.hpp"
#include "odds/engine/threads.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>

namespace varkel::odds {
namespace {

// A tail of the pot in play holding no more than this, at either end, is
// dropped after each session and counted: the mass a random walk keeps far
// out would otherwise widen every later sum without changing a figure.
constexpr double trim_mass = 1e-15;
// Without a count of sessions the season is followed until what is still in
// play could change no chance, nor the expected sessions, by more than this.
constexpr double end_mass = 1e-15;
// The operations of one piece of work a worker takes at a time.
constexpr double piece_operations = 2e5;
// A season of fewer operations runs on one thread: handing sessions of
// microseconds between workers would cost more than it frees.
constexpr double threads_from = 2e7;
// The most points a transform may have.
constexpr int most_transform_log2 = 22;
// A place no pot reaches: the goal's without a pot goal.
constexpr std::int64_t beyond_every_place = INT64_MAX / 4;
// The bytes of one place of the pot handed back to Python: a pair of
// floats in a tuple, and its slot in the tuple of pairs.
constexpr double bytes_per_result = 120.0;

std::atomic<SeasonSums> sums_in_use{SeasonSums::chosen};

double gamma(double n) { return n * unit_roundoff / (1.0 - n * unit_roundoff); }

// The operations of a pair of blocks through a transform of 2**log2
// points: the two transforms, the products with the ends' transform and
// the copies.
double pair_operations(int log2) { return 2.0 * Fourier::operations(log2) + 4.0 * std::ldexp(1.0, log2); }

struct Costs {
    double span = 1.0;   // the ends' places, lowest to highest
    double taps = 1.0;
    double block = 0.0;  // 0: no transform
    double pair = 0.0;
    // The operations of one session whose pot in play covers n places.
    double direct(double n) const { return (n + span - 1.0) * taps; }
    double transformed(double n) const {
        return block > 0.0 ? std::ceil(n / (2.0 * block)) * pair : INFINITY;
    }
    // The transform is taken only where it saves more than half: the sums
    // term by term keep each place's relative accuracy, however small.
    bool transforms(double n) const {
        switch (sums_in_use.load(std::memory_order_relaxed)) {
            case SeasonSums::direct: return false;
            case SeasonSums::transformed: return block > 0.0;
            default: return 2.0 * transformed(n) < direct(n);
        }
    }
    double least(double n) const { return transforms(n) ? transformed(n) : direct(n); }
    // Whether some session's sums could go through the transform.
    bool may_transform() const {
        return block > 0.0 && sums_in_use.load(std::memory_order_relaxed) != SeasonSums::direct;
    }
    // At least least(m) for every m up to n, however the sums are made: by
    // their cost, a session's sums are taken term by term only where that
    // costs no more than twice the transform, and through it only where it
    // costs less than the sums term by term.
    double most(double n) const {
        switch (sums_in_use.load(std::memory_order_relaxed)) {
            case SeasonSums::direct: return direct(n);
            case SeasonSums::transformed: return block > 0.0 ? transformed(n) : direct(n);
            default: return block > 0.0 ? lesser(direct(n), 2.0 * transformed(n)) : direct(n);
        }
    }
};

Costs costs_of(const SeasonPlan& plan) {
    Costs c;
    c.span = static_cast<double>(plan.highest - plan.lowest + 1);
    c.taps = static_cast<double>(plan.offsets.size());
    if (plan.transform_log2 > 0) {
        c.block = static_cast<double>(plan.block);
        c.pair = pair_operations(plan.transform_log2);
    }
    return c;
}

// log sum of w e^{theta d}: the log of the moment generating function of a
// session's change of the pot, in grid steps, each term taken relative to
// that of the change `at` (for theta > 0 the highest keeps every term at
// most 1; for theta < 0 the lowest does).
double log_moment(const SeasonPlan& plan, double theta, std::int64_t at) {
    const double top = theta * static_cast<double>(at);
    Sum sum;
    for (std::size_t t = 0; t < plan.offsets.size(); ++t) {
        const double d = static_cast<double>(plan.lowest + plan.offsets[t]);
        sum.add(plan.weights[t] * std::exp(theta * d - top));
    }
    return top + std::log(sum.value());
}

// The rounding of a computed log moment, generously: what is needed is a
// bound, not the least.
double moment_slack(const SeasonPlan& plan) {
    return 64.0 * unit_roundoff * static_cast<double>(plan.offsets.size() + 8);
}

// Where the pot in play can be after k sessions, a tail of trim_mass / 2 at
// either end aside.  The mass in play at a place is at most what the
// sessions' changes, added up, put there (ruin and the goal only take mass
// away), and by Chernoff P(S_k >= a) <= e^{-theta a} M(theta)^k for every
// theta > 0, P(S_k <= b) <= e^{-theta b} M(theta)^k for every theta < 0.
// The pass cuts the pot in play to these places (beyond them it holds no
// more than its error allows), so the plan's bound on its work holds.
class SeasonReach {
public:
    explicit SeasonReach(const SeasonPlan& plan) : plan_(plan), log_tail_(std::log(trim_mass / 2.0)) {}

    // The thetas of either sign at which the bounds are taken: from 1/4096
    // to 256 over the session's deviation, four to each doubling.
    static void prepare(SeasonPlan& plan) {
        if (!(plan.deviation > 0.0)) {
            return;
        }
        const double slack = moment_slack(plan);
        for (int sign : {1, -1}) {
            for (int k = 0; k <= 80; ++k) {
                const double theta = sign * std::exp2(k / 4.0) / (4096.0 * plan.deviation);
                plan.thetas.push_back(theta);
                plan.log_moments.push_back(log_moment(plan, theta, plan.highest) + slack);
            }
        }
    }

    // The highest and the lowest place the pot in play may hold after k
    // sessions (infinite: no bound).
    double highest(long long k) const { return std::ceil(tightest(k, 0, high_at_)) - 1.0; }
    double lowest(long long k) const { return std::floor(-tightest(k, 1, low_at_)) + 1.0; }

private:
    // The tightest bound of the thetas of one sign (half 0: theta > 0, the
    // least bound above; half 1: theta < 0, the greatest below, negated).
    // For a given k a bound is unimodal in theta (with g the bound's
    // numerator, (theta g' - g)' = theta k L'' >= 0: its slope changes sign
    // once), so the tightest is found by walking from where it was last,
    // k rising by one from each caller.
    double tightest(long long k, std::size_t half, std::size_t& at) const {
        const std::size_t count = plan_.thetas.size() / 2;
        if (count == 0) {
            return INFINITY;
        }
        const std::size_t first = half * count;
        const double sign = half == 0 ? 1.0 : -1.0;
        auto bound = [&](std::size_t i) {
            return sign * ((static_cast<double>(k) * plan_.log_moments[first + i] - log_tail_) / plan_.thetas[first + i]);
        };
        std::size_t i = at;
        double least = bound(i);
        while (i + 1 < count && bound(i + 1) < least) {
            least = bound(++i);
        }
        while (i > 0 && bound(i - 1) < least) {
            least = bound(--i);
        }
        at = i;
        return least;
    }

    const SeasonPlan& plan_;
    double log_tail_;
    // Where the tightest bound of either sign was found last.
    mutable std::size_t high_at_ = 0;
    mutable std::size_t low_at_ = 0;
};

// Without a count of sessions: a number of sessions after which the mass
// still in play is at most `alive`.  Still in play after k sessions, the pot
// has not fallen below the bankroll, so the k sessions' changes add up to
// at least ruin_below; Chernoff's bound makes that at most
// e^{theta x} M(theta)^k for any theta > 0, x = -ruin_below.
double sessions_until(const SeasonPlan& plan, double alive) {
    const double x = static_cast<double>(-plan.ruin_below);
    const double slack = moment_slack(plan);
    auto needed = [&](double theta) {
        const double log_m = log_moment(plan, theta, plan.highest) + slack;
        return log_m < 0.0 ? (std::log(alive) - theta * x) / log_m : INFINITY;
    };
    // The theta where M comes back to 1, or far enough along.
    const double widest = static_cast<double>(greater<std::int64_t>(-plan.lowest, plan.highest));
    double high = 1.0 / greater(widest, 1.0);
    for (int k = 0; k < 200 && log_moment(plan, high, plan.highest) < 0.0; ++k) {
        high *= 2.0;
    }
    // The bound is quasi-convex in theta: its level sets are intervals.
    double low = 0.0;
    const double golden = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = high - golden * (high - low);
    double b = low + golden * (high - low);
    double fa = needed(a);
    double fb = needed(b);
    for (int k = 0; k < 200; ++k) {
        if (fa <= fb) {
            high = b;
            b = a;
            fb = fa;
            a = high - golden * (high - low);
            fa = needed(a);
        } else {
            low = a;
            a = b;
            fa = fb;
            b = low + golden * (high - low);
            fb = needed(b);
        }
    }
    return std::ceil(lesser(fa, fb));
}

}  // namespace

void use_season_sums(SeasonSums sums) { sums_in_use.store(sums, std::memory_order_relaxed); }

namespace {

// The session's ends as the pass takes them: changes of the pot in grid
// steps, with their mass, norm, mean and deviation.
void take_ends(SeasonPlan& plan, const SessionEnds& ends) {
    plan.bankroll = ends.bankroll;
    plan.grid = ends.grid;
    plan.ends_error = ends.error_bound;
    for (const auto& [balance, p] : ends.final_balances) {
        if (p > 0.0) {
            const std::int64_t d = (balance - ends.bankroll) / ends.grid;
            if (plan.offsets.empty()) {
                plan.lowest = d;
            }
            plan.offsets.push_back(d - plan.lowest);
            plan.weights.push_back(p);
            plan.highest = d;
        }
    }
    Sum mass;
    Sum squares;
    Sum moved;
    for (std::size_t t = 0; t < plan.offsets.size(); ++t) {
        const double w = plan.weights[t];
        mass.add(w);
        squares.add(w * w);
        moved.add(w * static_cast<double>(plan.lowest + plan.offsets[t]));
    }
    plan.mass = mass.value();
    plan.norm2 = std::sqrt(squares.value());
    plan.mean = moved.value();
    Sum spread;
    for (std::size_t t = 0; t < plan.offsets.size(); ++t) {
        const double d = static_cast<double>(plan.lowest + plan.offsets[t]) - plan.mean;
        spread.add(plan.weights[t] * d * d);
    }
    plan.deviation = std::sqrt(greater(spread.value(), 0.0));
}

// The plan of the season of `rules`; with `bounding`, a plan never played
// whose work and memory bound those of the season at every pot from
// rules.pot up to `top`: the ruin line of `top` (the lowest place of them
// all), the pot goal's place of rules.pot (the highest), the most sessions
// any of them follows, and each session's sums at the most they could cost
// however they are made.
SeasonPlan plan_of(const SessionEnds& ends, const SeasonRules& rules, const SeasonLimits& limits, Cents top,
                   bool bounding) {
    SeasonPlan plan;
    plan.rules = rules;
    take_ends(plan, ends);
    if (rules.absorbing) {
        plan.ruin_below = ceil_div(ends.bankroll - top, ends.grid);
        plan.goal_from = rules.pot_goal ? ceil_div(*rules.pot_goal - rules.pot, ends.grid) : beyond_every_place;
        plan.ruined_at_once = rules.pot < ends.bankroll;
    } else {
        plan.ruin_below = -beyond_every_place;
        plan.goal_from = beyond_every_place;
    }
    if (rules.sessions) {
        plan.sessions = *rules.sessions;
    } else if (plan.ruined_at_once) {
        plan.sessions = 0;
    } else {
        // The pot falls on average, but for a session that never plays a
        // spin and leaves the pot as it was.
        if (!(plan.mean < 0.0)) {
            throw UnendingSeason{INFINITY};
        }
        // Each unit of mass still in play could yet play at most this many
        // sessions on average: the pot's fall to the lowest it can end at,
        // from below the goal, at the mean's pace.
        const double reach = static_cast<double>(plan.goal_from - 1 - (plan.ruin_below + plan.lowest));
        const double later = reach / -plan.mean + 1.0;
        plan.end_mass = end_mass / greater(later, 1.0);
        double bound = sessions_until(plan, plan.end_mass / 2.0);
        // The bound grows with the pot; one more session covers a rounding
        // of its search that could put a lower pot's a session past it.
        if (bounding) {
            bound += 1.0;
        }
        if (!(bound <= static_cast<double>(season_most_sessions))) {
            throw UnendingSeason{bound};
        }
        plan.sessions = greater(static_cast<long long>(bound), 1LL);
    }
    if (plan.ruined_at_once) {
        plan.memory = 8.0 * static_cast<double>(plan.sessions) + bytes_per_result;
        if (plan.memory > limits.max_memory) {
            throw LimitExceeded{Limit::memory, plan.memory, limits.max_memory};
        }
        return plan;
    }

    // The transform's size: the least operations per place of the pot, a
    // block at least as long as the ends' span.
    const double span = static_cast<double>(plan.highest - plan.lowest + 1);
    double best = INFINITY;
    for (int log2 = 1; log2 <= most_transform_log2; ++log2) {
        const double points = std::ldexp(1.0, log2);
        if (points < 2.0 * span) {
            continue;
        }
        const double block = points - span + 1.0;
        const double per_place = pair_operations(log2) / (2.0 * block);
        if (per_place < best) {
            best = per_place;
            plan.transform_log2 = log2;
            plan.block = static_cast<std::int64_t>(block);
        }
    }
    // The pot in play before session k lies between the most the sessions
    // before could have taken it down and up, within the bankroll and the
    // goal, and within their reach (SeasonReach).
    SeasonReach::prepare(plan);
    const SeasonReach reach(plan);
    const Costs costs = costs_of(plan);
    double widest = 1.0;
    bool transformed = bounding && costs.may_transform();
    const auto ruin = static_cast<double>(plan.ruin_below);
    const auto goal = static_cast<double>(plan.goal_from - 1);
    for (long long k = 1; k <= plan.sessions; ++k) {
        const double played = static_cast<double>(k - 1);
        const double low = greater(greater(ruin, played * static_cast<double>(plan.lowest)), reach.lowest(k - 1));
        const double high = lesser(lesser(goal, played * static_cast<double>(plan.highest)), reach.highest(k - 1));
        const double places = greater(high - low + 1.0, 1.0);
        widest = greater(widest, places);
        plan.operations += bounding ? costs.most(places) : costs.least(places);
        transformed = transformed || costs.transforms(places);
    }
    if (!transformed) {
        plan.transform_log2 = 0;
        plan.block = 0;
    }
    const double ends_places = static_cast<double>(greater<std::int64_t>(-plan.lowest, 0) +
                                                   greater<std::int64_t>(plan.highest, 0) + 2);
    double doubles = 3.0 * (widest + 2.0 * span) + ends_places + 2.0 * static_cast<double>(plan.offsets.size()) +
                     static_cast<double>(plan.sessions);
    if (plan.transform_log2 > 0) {
        const double points = std::ldexp(1.0, plan.transform_log2);
        const double blocks = std::ceil(widest / static_cast<double>(plan.block)) + 1.0;
        doubles += 2.0 * points * (1.0 + static_cast<double>(limits.threads)) +
                   blocks * (static_cast<double>(plan.block) + span) + blocks;
    }
    plan.widest = widest + ends_places;
    plan.memory = 8.0 * doubles + bytes_per_result * plan.widest;
    if (plan.operations > limits.max_operations) {
        throw LimitExceeded{Limit::operations, plan.operations, limits.max_operations};
    }
    if (plan.memory > limits.max_memory) {
        throw LimitExceeded{Limit::memory, plan.memory, limits.max_memory};
    }
    return plan;
}

}  // namespace

SeasonPlan plan_season(const SessionEnds& ends, const SeasonRules& rules, const SeasonLimits& limits) {
    return plan_of(ends, rules, limits, rules.pot, false);
}

SeasonPlan bound_seasons(const SessionEnds& ends, const SeasonRules& rules, Cents top, const SeasonLimits& limits) {
    return plan_of(ends, rules, limits, greater(top, rules.pot), true);
}

SeasonPlan plan_session_ends(const SessionEnds& ends) {
    SeasonPlan plan;
    take_ends(plan, ends);
    return plan;
}

std::int64_t places_for_ruin_at_most(const SeasonPlan& ends, long long sessions, double chance) {
    if (ends.offsets.empty()) {
        return 0;
    }
    const auto n = static_cast<double>(sessions);
    if (!(ends.deviation > 0.0)) {
        // Every session changes the pot by the same steps d: after n of them
        // it is n d from where it started, its lowest if d < 0.
        const double fall = -n * static_cast<double>(ends.lowest);
        return ends.lowest >= 0 ? 0 : static_cast<std::int64_t>(lesser(fall, 9e18));
    }
    // With S_k the sum of k sessions' changes, a pot j steps above the
    // least that holds a bankroll is ruined by session n when S_k <= -(j + 1)
    // for some k <= n.  For theta < 0, e^{theta S_k} / M(theta)^k is a
    // martingale of mean 1; where S_k <= -(j + 1) it is at least
    // e^{-theta (j + 1)} / max(1, M(theta))^n, so by Doob's inequality the
    // chance is at most e^{theta (j + 1)} max(1, M(theta))^n.  That is at
    // most `chance` from j + 1 = (n max(0, log M) - log chance) / -theta on.
    const double slack = moment_slack(ends);
    double least = INFINITY;
    for (int k = 0; k <= 160; ++k) {
        const double theta = -std::exp2(k / 8.0) / (4096.0 * ends.deviation);
        const double log_m = log_moment(ends, theta, ends.lowest) + slack;
        const double places = std::ceil((n * greater(log_m, 0.0) - std::log(chance)) / -theta) - 1.0;
        least = lesser(least, greater(places, 0.0));
    }
    return least < 9e18 ? static_cast<std::int64_t>(least) : INT64_MAX;
}

namespace {

// The pass over the sessions.  The pot in play is held at places low_ ..
// low_ + count_ - 1, with span - 1 zeros either side; a session's sums come
// out at places low_ + lowest .. low_ + count_ - 1 + highest, in pieces that
// workers take in any order, each place written by one piece alone; what
// follows them, in order, is the session's one step taken alone.
class SeasonPass {
public:
    SeasonPass(const SeasonPlan& plan, const Pace& pace);
    Season run();

private:
    struct Workspace {
        std::vector<double> re;
        std::vector<double> im;
    };

    void begin_session();
    void piece(std::int64_t k, Workspace& w);
    bool end_session();
    void gather_blocks();
    void settle_places();
    Season finish();
    void prepare(Workspace& w) const;
    void run_alone();
#if VARKEL_ODDS_THREADS
    void run_together(int threads);
#endif
    double transformed_error(double norm2, double norm1) const;

    const SeasonPlan& plan_;
    const Pace& pace_;
    Costs costs_;
    SeasonReach reach_;
    std::int64_t span_ = 1;
    std::int64_t margin_ = 0;  // span - 1
    std::optional<Fourier> fourier_;
    std::vector<double> ends_re_;  // the transform of the session's ends
    std::vector<double> ends_im_;

    std::vector<double> live_;  // the pot in play, live_[margin_ + m] at place low_ + m
    std::vector<double> next_;
    std::int64_t low_ = 0;
    std::int64_t count_ = 0;
    double alive_ = 1.0;  // its mass

    // This session's sums: out_[i] at place low_ + lowest + i.
    std::vector<double> out_;
    std::int64_t outputs_ = 0;
    bool transform_ = false;
    std::int64_t pieces_ = 0;
    std::int64_t piece_places_ = 0;  // the sums of a piece, term by term
    std::int64_t blocks_ = 0;
    std::vector<double> block_sums_;  // transformed: each block's sums, block + span - 1 each
    std::vector<double> pair_errors_;

    // Where the season ended: below the bankroll (from place ruin_below +
    // lowest) and at the goal (from place goal_from).
    std::vector<double> ruined_;
    std::vector<double> reached_;
    Sum ruin_;
    Sum goal_;
    Sum played_;  // the sessions played, as the mass in play before each
    std::vector<double> ruin_by_session_;
    double error_ = 0.0;
    long long session_ = 0;
    double share_ = 0.0;
};

SeasonPass::SeasonPass(const SeasonPlan& plan, const Pace& pace)
    : plan_(plan), pace_(pace), costs_(costs_of(plan)), reach_(plan) {
    span_ = plan.highest - plan.lowest + 1;
    margin_ = span_ - 1;
    if (plan.transform_log2 > 0) {
        fourier_.emplace(plan.transform_log2);
        const auto points = static_cast<std::size_t>(fourier_->size());
        ends_re_.assign(points, 0.0);
        ends_im_.assign(points, 0.0);
        for (std::size_t t = 0; t < plan.offsets.size(); ++t) {
            ends_re_[static_cast<std::size_t>(plan.offsets[t])] = plan.weights[t];
        }
        fourier_->forward(ends_re_.data(), ends_im_.data());
    }
    if (plan.ruin_below + plan.lowest < plan.ruin_below) {
        ruined_.assign(static_cast<std::size_t>(-plan.lowest), 0.0);
    }
    if (plan.rules.pot_goal && plan.highest > 0) {
        reached_.assign(static_cast<std::size_t>(plan.highest), 0.0);
    }
    live_.assign(static_cast<std::size_t>(2 * margin_ + 1), 0.0);
    live_[static_cast<std::size_t>(margin_)] = 1.0;
    count_ = 1;
    ruin_by_session_.reserve(static_cast<std::size_t>(plan.sessions));
}

void SeasonPass::prepare(Workspace& w) const {
    if (fourier_) {
        w.re.assign(static_cast<std::size_t>(fourier_->size()), 0.0);
        w.im.assign(w.re.size(), 0.0);
    }
}

void SeasonPass::begin_session() {
    const auto n = static_cast<double>(count_);
    outputs_ = count_ + span_ - 1;
    out_.resize(static_cast<std::size_t>(outputs_));
    transform_ = costs_.transforms(n);
    if (transform_) {
        blocks_ = (count_ + plan_.block - 1) / plan_.block;
        pieces_ = (blocks_ + 1) / 2;
        block_sums_.resize(static_cast<std::size_t>(blocks_ * (plan_.block + span_ - 1)));
        pair_errors_.assign(static_cast<std::size_t>(pieces_), 0.0);
    } else {
        const double per_place = costs_.taps;
        piece_places_ = greater<std::int64_t>(16, static_cast<std::int64_t>(piece_operations / per_place) / 16 * 16);
        pieces_ = (outputs_ + piece_places_ - 1) / piece_places_;
    }
}

double SeasonPass::transformed_error(double norm2, double norm1) const {
    // The computed transforms of the pair w (block one in the real part,
    // block two in the imaginary) and of the ends y lie within
    // rho sqrt(M) of their 2-norms; the product adds a complex product's
    // rounding; the transform back its own rho, and the scale by 1 / M is
    // exact.  In the 2-norm, over the pair's sums:
    // rho |w| |y|_1 + (1 + rho) ((rho + sqrt2 gamma_2 (1 + rho)) |w| Y + rho |w|_1 |y|),
    // Y = |y|_1 + rho sqrt(M) |y| bounding the computed transform of y.
    const double rho = fourier_->growth();
    const double root = std::sqrt(static_cast<double>(fourier_->size()));
    const double ends_top = plan_.mass + rho * root * plan_.norm2;
    const double product = rho + std::numbers::sqrt2 * gamma(2.0) * (1.0 + rho);
    return rho * norm2 * plan_.mass + (1.0 + rho) * (product * norm2 * ends_top + rho * norm1 * plan_.norm2);
}

void SeasonPass::piece(std::int64_t k, Workspace& w) {
    const double* pot = live_.data() + margin_;
    if (!transform_) {
        const std::int64_t first = k * piece_places_;
        const std::int64_t n = lesser(piece_places_, outputs_ - first);
        // out[i] = sum over t of w_t pot[i - offset_t]: place low + lowest + i
        // gets each end from the place it moves the pot up from.
        tap_stretch()(out_.data() + first, pot + first, n, plan_.offsets.data(), plan_.weights.data(),
                      static_cast<std::int64_t>(plan_.offsets.size()));
        return;
    }
    // Two blocks of the pot through one transform: one in the real part, one
    // in the imaginary; the ends' transform is real-valued in time, so the
    // product's two parts are the two blocks' sums.
    const std::int64_t block = plan_.block;
    const std::int64_t points = fourier_->size();
    const std::int64_t sums = block + span_ - 1;
    std::fill(w.re.begin(), w.re.end(), 0.0);
    std::fill(w.im.begin(), w.im.end(), 0.0);
    double norm2 = 0.0;
    double norm1 = 0.0;
    std::int64_t lengths[2] = {0, 0};
    for (int half = 0; half < 2; ++half) {
        const std::int64_t b = 2 * k + half;
        if (b >= blocks_) {
            break;
        }
        const std::int64_t from = b * block;
        lengths[half] = lesser(block, count_ - from);
        double* into = half == 0 ? w.re.data() : w.im.data();
        for (std::int64_t i = 0; i < lengths[half]; ++i) {
            const double x = pot[from + i];
            into[i] = x;
            norm2 += x * x;
            norm1 += x;
        }
    }
    fourier_->forward(w.re.data(), w.im.data());
    for (std::int64_t j = 0; j < points; ++j) {
        const double ar = w.re[static_cast<std::size_t>(j)];
        const double ai = w.im[static_cast<std::size_t>(j)];
        const double br = ends_re_[static_cast<std::size_t>(j)];
        const double bi = ends_im_[static_cast<std::size_t>(j)];
        w.re[static_cast<std::size_t>(j)] = ar * br - ai * bi;
        w.im[static_cast<std::size_t>(j)] = ar * bi + ai * br;
    }
    fourier_->backward(w.re.data(), w.im.data());
    const double scale = 1.0 / static_cast<double>(points);
    for (int half = 0; half < 2; ++half) {
        if (lengths[half] == 0) {
            break;
        }
        const double* from = half == 0 ? w.re.data() : w.im.data();
        double* to = block_sums_.data() + (2 * k + half) * sums;
        for (std::int64_t i = 0; i < lengths[half] + span_ - 1; ++i) {
            to[i] = from[i] * scale;
        }
    }
    // The norms' own rounding, a relative few units in the pair's places.
    const double rounded = 1.0 + gamma(static_cast<double>(2 * block + 2));
    pair_errors_[static_cast<std::size_t>(k)] = transformed_error(std::sqrt(norm2 * rounded), norm1 * rounded);
}

// The blocks' sums added place by place, in the blocks' order; then each
// place that the transform's error could hide is set to 0.
void SeasonPass::gather_blocks() {
    const std::int64_t block = plan_.block;
    const std::int64_t sums = block + span_ - 1;
    std::fill(out_.begin(), out_.end(), 0.0);
    for (std::int64_t b = 0; b < blocks_; ++b) {
        const std::int64_t n = lesser(block, count_ - b * block) + span_ - 1;
        const double* from = block_sums_.data() + b * sums;
        double* to = out_.data() + b * block;
        for (std::int64_t i = 0; i < n; ++i) {
            to[i] += from[i];
        }
    }
    // A place takes the sums of two blocks at most, each within its pair's
    // 2-norm bound; in all, each pair's error is within sqrt(2 (block + span))
    // times that bound in the 1-norm.  A place at or below the bound of its
    // error may hold nothing: it is set to 0, at a cost of that bound.
    double largest = 0.0;
    double total = 0.0;
    const double root = std::sqrt(2.0 * static_cast<double>(sums));
    for (const double e : pair_errors_) {
        largest = greater(largest, e);
        total += root * e;
    }
    const double hidden = 2.0 * largest;
    double cleared = 0.0;
    for (double& v : out_) {
        if (v <= hidden) {
            cleared += greater(v, 0.0);
            v = 0.0;
        }
    }
    error_ += (total + cleared) * (1.0 + 4.0 * unit_roundoff);
}

// A place of the reach, held within the places a pot can have.
std::int64_t clamped_place(double place) {
    constexpr auto furthest = static_cast<double>(beyond_every_place);
    return static_cast<std::int64_t>(lesser(greater(place, -furthest), furthest));
}

// The session's sums split where they land: below the bankroll, at the
// goal, or still in play; the pot in play trimmed and moved to next_.
void SeasonPass::settle_places() {
    const std::int64_t first = low_ + plan_.lowest;  // the place of out_[0]
    Sum ruined;
    Sum reached;
    std::int64_t i = 0;
    for (; i < outputs_ && first + i < plan_.ruin_below; ++i) {
        const double v = out_[static_cast<std::size_t>(i)];
        ruined_[static_cast<std::size_t>(first + i - (plan_.ruin_below + plan_.lowest))] += v;
        ruined.add(v);
    }
    std::int64_t end = outputs_;
    while (end > i && first + end - 1 >= plan_.goal_from) {
        --end;
        const double v = out_[static_cast<std::size_t>(end)];
        reached_[static_cast<std::size_t>(first + end - plan_.goal_from)] += v;
        reached.add(v);
    }
    // The tails of what stays in play that hold almost nothing.
    double below = 0.0;
    while (i < end && below + out_[static_cast<std::size_t>(i)] <= trim_mass) {
        below += out_[static_cast<std::size_t>(i++)];
    }
    double above = 0.0;
    while (end > i && above + out_[static_cast<std::size_t>(end - 1)] <= trim_mass) {
        above += out_[static_cast<std::size_t>(--end)];
    }
    // Beyond the reach of the sessions so far, what the sums put is their
    // error alone.
    const std::int64_t lowest = clamped_place(reach_.lowest(session_ + 1));
    const std::int64_t highest = clamped_place(reach_.highest(session_ + 1));
    while (i < end && first + i < lowest) {
        below += out_[static_cast<std::size_t>(i++)];
    }
    while (end > i && first + end - 1 > highest) {
        above += out_[static_cast<std::size_t>(--end)];
    }
    const double trimmed = below + above;
    const std::int64_t n = end - i;
    next_.assign(static_cast<std::size_t>(n + 2 * margin_), 0.0);
    Sum alive;
    for (std::int64_t m = 0; m < n; ++m) {
        const double v = out_[static_cast<std::size_t>(i + m)];
        next_[static_cast<std::size_t>(margin_ + m)] = v;
        alive.add(v);
    }
    live_.swap(next_);
    low_ = first + i;
    count_ = n;
    ruin_.add(ruined.value());
    goal_.add(reached.value());
    // Each place that gathers the pot's end takes one sum a session, each
    // with its rounding.
    error_ += trimmed + unit_roundoff * static_cast<double>(session_ + 2) * (ruined.value() + reached.value());
    alive_ = alive.value();
}

bool SeasonPass::end_session() {
    const double before = alive_;
    if (transform_) {
        gather_blocks();
        // Each place adds at most two blocks' sums.
        error_ += 2.0 * unit_roundoff * before * plan_.mass;
    } else {
        // Every sum of nonnegative terms, each term a product, in order:
        // within gamma(taps + 1) of itself; the sums hold the mass in play
        // times the ends' mass.
        error_ += gamma(costs_.taps + 1.0) * before * plan_.mass;
    }
    // The session's ends carry the solve's error once for every unit of
    // mass that plays it.
    error_ += before * plan_.ends_error;
    played_.add(before);
    settle_places();
    ++session_;
    ruin_by_session_.push_back(ruin_.value());
    const double sessions = static_cast<double>(plan_.sessions);
    share_ = greater(share_, static_cast<double>(session_) / sessions);
    if (!plan_.rules.sessions && alive_ > 0.0) {
        share_ = greater(share_, std::log(alive_) / std::log(plan_.end_mass));
    }
    share_ = lesser(share_, 1.0);
    if (count_ == 0 || session_ >= plan_.sessions) {
        return false;
    }
    if (!plan_.rules.sessions && alive_ <= plan_.end_mass) {
        return false;
    }
    begin_session();
    return true;
}

void SeasonPass::run_alone() {
    Workspace w;
    prepare(w);
    CallerCheckpoint checkpoint(pace_, [this] { return share_; });
    do {
        for (std::int64_t k = 0; k < pieces_; ++k) {
            checkpoint.check();
            piece(k, w);
        }
    } while (end_session());
}

#if VARKEL_ODDS_THREADS
void SeasonPass::run_together(int threads) {
    Crew crew;
    std::int64_t next_piece = 0;
    std::int64_t done = 0;
    bool over = false;
    double share = 0.0;
    auto worker = [&](int) {
        Workspace w;
        prepare(w);
        StopCheckpoint checkpoint(crew.stop);
        std::unique_lock<std::mutex> lock(crew.mutex);
        for (;;) {
            crew.turn.wait(lock, [&] { return crew.stop || over || next_piece < pieces_; });
            if (crew.stop || over) {
                return;
            }
            const std::int64_t k = next_piece++;
            lock.unlock();
            checkpoint.check();
            piece(k, w);
            lock.lock();
            if (++done == pieces_) {
                // The last piece of the session: its one step, alone.
                over = !end_session();
                share = share_;
                next_piece = 0;
                done = 0;
                crew.turn.notify_all();
            }
        }
    };
    if (crew.start(threads, worker) == 0) {
        run_alone();
        return;
    }
    crew.watch(pace_, [&] { return share; });
}
#endif

Season SeasonPass::finish() {
    Season s;
    const Cents pot = plan_.rules.pot;
    auto at = [&](std::int64_t place) { return pot + place * plan_.grid; };
    const std::int64_t ruined_from = plan_.ruin_below + plan_.lowest;
    for (std::size_t k = 0; k < ruined_.size(); ++k) {
        if (ruined_[k] > 0.0) {
            s.pot_distribution.emplace_back(at(ruined_from + static_cast<std::int64_t>(k)), ruined_[k]);
        }
    }
    if (plan_.rules.sessions) {
        for (std::int64_t m = 0; m < count_; ++m) {
            const double v = live_[static_cast<std::size_t>(margin_ + m)];
            if (v > 0.0) {
                s.pot_distribution.emplace_back(at(low_ + m), v);
            }
        }
        // Every session after the pot ran out of play adds no ruin.
        ruin_by_session_.resize(static_cast<std::size_t>(plan_.sessions), ruin_.value());
    } else {
        // What is still in play when the season is followed no further: its
        // end is unknown, and it could yet play sessions, within end_mass.
        error_ += alive_;
    }
    for (std::size_t k = 0; k < reached_.size(); ++k) {
        if (reached_[k] > 0.0) {
            s.pot_distribution.emplace_back(at(plan_.goal_from + static_cast<std::int64_t>(k)), reached_[k]);
        }
    }
    Sum ahead;
    Sum money;
    for (const auto& [cents, p] : s.pot_distribution) {
        if (cents > pot) {
            ahead.add(p);
        }
        money.add(money_of(cents) * p);
    }
    s.p_ruin = ruin_.value();
    s.p_pot_goal = goal_.value();
    s.p_ahead = ahead.value();
    s.expected_pot = money.value();
    s.expected_sessions = played_.value();
    s.ruin_by_session = std::move(ruin_by_session_);
    s.error_bound = error_ * (1.0 + 8.0 * unit_roundoff);
    return s;
}

Season SeasonPass::run() {
    begin_session();
#if VARKEL_ODDS_THREADS
    // Each session shared out costs every worker a turn.
    const int threads = workers_for(pace_.threads, plan_.operations * costs::season_operation,
                                    static_cast<double>(greater<long long>(plan_.sessions, 1)), costs::worker_turn);
    if (plan_.operations >= threads_from && threads > 1) {
        run_together(threads);
        return finish();
    }
#endif
    run_alone();
    return finish();
}

}  // namespace

Season play_season(const SeasonPlan& plan, const Pace& pace) {
    Season s;
    if (plan.ruined_at_once) {
        s.p_ruin = 1.0;
        s.expected_pot = money_of(plan.rules.pot);
        s.pot_distribution.emplace_back(plan.rules.pot, 1.0);
        s.ruin_by_session.assign(static_cast<std::size_t>(plan.rules.sessions ? plan.sessions : 0), 1.0);
    } else {
        SeasonPass pass(plan, pace);
        s = pass.run();
    }
    if (plan.rules.absorbing) {
        s.normal_p_ruin = normal_ruin_at(plan, plan.rules.pot);
    }
    return s;
}

double normal_ruin_at(const SeasonPlan& plan, Cents pot) {
    const double scale = money_of(plan.grid);
    std::optional<double> goal_distance;
    if (plan.rules.pot_goal) {
        goal_distance = money_of(*plan.rules.pot_goal - plan.bankroll);
    }
    return normal_ruin(money_of(pot - plan.bankroll), goal_distance, plan.rules.sessions, plan.mean * scale,
                       plan.deviation * scale);
}

namespace {

// log P(Z <= z) for a standard normal Z, for any z: past where erfc
// underflows, from its asymptotic series.
double log_normal_below(double z) {
    if (z > -35.0) {
        return std::log(0.5 * std::erfc(-z / std::numbers::sqrt2));
    }
    const double t2 = z * z;
    return -0.5 * t2 - std::log(-z * std::sqrt(2.0 * std::numbers::pi)) + std::log1p(-1.0 / t2 + 3.0 / (t2 * t2));
}

}  // namespace

double normal_ruin(double distance, std::optional<double> goal_distance, std::optional<long long> sessions,
                   double mean, double deviation) {
    if (!(distance > 0.0)) {
        return 1.0;
    }
    const double variance = deviation * deviation;
    if (sessions) {
        const double n = static_cast<double>(*sessions);
        if (!(variance > 0.0)) {
            return distance + mean * n <= 0.0 ? 1.0 : 0.0;
        }
        const double spread = deviation * std::sqrt(n);
        const double direct = std::exp(log_normal_below((-distance - mean * n) / spread));
        const double mirrored =
            std::exp(-2.0 * mean * distance / variance + log_normal_below((-distance + mean * n) / spread));
        return lesser(direct + mirrored, 1.0);
    }
    const double goal = goal_distance.value_or(INFINITY);
    if (!(variance > 0.0)) {
        return mean < 0.0 ? 1.0 : 0.0;
    }
    const double c = 2.0 * mean / variance;
    if (c == 0.0) {
        return 1.0 - distance / goal;
    }
    // P(the goal first) = (1 - e^{-c x}) / (1 - e^{-c a}); for c < 0 both
    // exponentials are huge, so their ratio is taken as e^{c (a - x)} times
    // two factors near 1.
    double first = 0.0;
    if (c > 0.0) {
        first = std::expm1(-c * distance) / std::expm1(-c * goal);
    } else {
        first = std::exp(c * (goal - distance)) * (std::expm1(c * distance) / std::expm1(c * goal));
    }
    return greater(lesser(1.0 - first, 1.0), 0.0);
}

}  // namespace varkel::odds
