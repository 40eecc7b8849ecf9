#include "odds/engine/length.hpp"

#include "odds/engine/arithmetic.hpp"
#include "odds/engine/montecarlo.hpp"
#include "odds/engine/solver.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace varkel::odds {
namespace {

using Index = std::int64_t;  // a balance as its place on the grid, 0 at the initial balance

constexpr double unit_roundoff = 0x1p-53;

// Every live state of the blocks from the start's peak up: in block p (the
// peak's index), row s holds the balances from the least that pays step s's
// stake up to the peak.  Those least balances never fall as the step grows,
// so a block's rows are steps 1 .. rows(p), one after another.
class Layout {
public:
    Layout(const Chain& chain, Index first_peak) : chain_(chain), first_peak_(first_peak) {
        last_peak_ = floor_div(chain.goal_line() - 1 - chain.initial(), chain.grid());
        const int steps = chain.last_step();
        least_.assign(static_cast<std::size_t>(steps) + 2, 0);
        before_.assign(static_cast<std::size_t>(steps) + 2, 0);
        for (int s = 1; s <= steps + 1; ++s) {
            least_[static_cast<std::size_t>(s)] = ceil_div(chain.fits_from(s) - chain.initial(), chain.grid());
        }
        for (int s = 1; s <= steps; ++s) {
            before_[static_cast<std::size_t>(s) + 1] = before_[static_cast<std::size_t>(s)] + least(s);
        }
        double size = 0.0;
        for (Index p = first_peak_; p <= last_peak_; ++p) {
            block_start_.push_back(size);
            const int r = rows(p);
            size += static_cast<double>(r) * static_cast<double>(p + 1) -
                    static_cast<double>(before_[static_cast<std::size_t>(r) + 1]);
        }
        size_ = size;
    }

    double size() const { return size_; }
    Index first_peak() const { return first_peak_; }
    Index last_peak() const { return last_peak_; }
    Index least(int step) const { return least_[static_cast<std::size_t>(step)]; }
    int rows(Index p) const {
        const auto first = least_.begin() + 1;
        const auto last = least_.begin() + chain_.last_step() + 1;
        return static_cast<int>(std::upper_bound(first, last, p) - first);
    }
    // Where row s of block p starts, counted so that its balance i sits at
    // start + i.
    std::ptrdiff_t row_origin(Index p, int s) const {
        const double block = block_start_[static_cast<std::size_t>(p - first_peak_)];
        return static_cast<std::ptrdiff_t>(block) + static_cast<std::ptrdiff_t>(s - 1) * (p + 1) -
               static_cast<std::ptrdiff_t>(before_[static_cast<std::size_t>(s)]) - least(s);
    }

private:
    const Chain& chain_;
    Index first_peak_ = 0;
    Index last_peak_ = -1;
    std::vector<Index> least_;   // by step, up to last_step() + 1
    std::vector<Index> before_;  // by step: the sum of least() of the steps before it
    std::vector<double> block_start_;
    double size_ = 0.0;
};

Index index_of(const Chain& chain, Cents balance) { return (balance - chain.initial()) / chain.grid(); }

// The relative rounding error an S(t) of the pass may carry (see Pass), with
// the rounding of 1 - level besides.
double rounding_at(long long t) { return 6.0 * static_cast<double>(t + 1) * unit_roundoff + unit_roundoff; }

// The spin-by-spin pass runs backwards: u_t(x) = P(a session at state x
// plays more than t further spins), u_{t+1}(x) = the sum over the spin's
// four outcomes of their chance times u_t where each leads.  So one pass
// gives every state's survival at once: the start's is the distribution
// asked for, and the largest over all states, theta_t, bounds what the
// spins after the pass can add: from any state the chance of more than
// t further spins is at most theta_t, and theta_{a+b} <= theta_a theta_b.
//
// Every term is a sum of products of nonnegative numbers, so each spin
// adds a relative rounding error of at most 5 units of the last place
// (four products, three additions, the chances themselves rounded): after
// t spins every u_t is within (1 + 5u)^t of its exact value, which the
// ranges reported allow for with 6 u a spin.
class Pass {
public:
    Pass(const Chain& chain, const ChainState& start, const std::vector<double>& levels,
         const std::function<bool()>& interrupted)
        : chain_(chain),
          layout_(chain, index_of(chain, start.peak)),
          levels_(levels),
          interrupted_(interrupted) {
        const Index p = index_of(chain, start.peak);
        start_at_ = static_cast<std::size_t>(layout_.row_origin(p, start.step) + index_of(chain, start.balance));
        moves_.assign(static_cast<std::size_t>(chain.last_step()) + 1, {});
        Index widest = 0;
        for (int s = 1; s <= chain.last_step(); ++s) {
            for (int wins = 0; wins <= 3; ++wins) {
                const Cents paid = wins == 0 ? 0 : chain.payout(s, wins);
                moves_[static_cast<std::size_t>(s)][static_cast<std::size_t>(wins)] =
                    (paid - chain.stake(s)) / chain.grid();
            }
            widest = greater(widest, moves_[static_cast<std::size_t>(s)][3]);
        }
        for (int wins = 0; wins <= 3; ++wins) {
            chance_[static_cast<std::size_t>(wins)] = chain.probability(wins);
        }
        // Past the highest block a gain reaches the goal line: no spin follows.
        const Index blocks = layout_.last_peak() - layout_.first_peak() + 1;
        entries_.assign(static_cast<std::size_t>(blocks + widest) + 1, 0.0);
        if (chain.conservative()) {
            cover_rows();
        }
    }

    std::optional<SpinCount> run(double max_work);

private:
    void cover_rows();
    double spin(const std::vector<double>& from, std::vector<double>& to);
    void row(const std::vector<double>& from, std::vector<double>& to, Index p, int s, int rows, double& largest) const;
    SpinCount figures(long long spins, double tail1, double tail2) const;

    const Chain& chain_;
    Layout layout_;
    const std::vector<double>& levels_;
    const std::function<bool()>& interrupted_;
    std::size_t start_at_ = 0;
    std::vector<std::array<Index, 4>> moves_;  // by step: the balance's move for 0 .. 3 wins
    std::array<double, 4> chance_{};
    std::vector<double> entries_;  // u of block p's entry (its peak, step 1), by p - first_peak
    // Conservative mode: the least step whose stake covers the shortfall of
    // a balance below its block's peak, by block and balance - least(1).
    std::vector<std::vector<int>> cover_;
    std::vector<double> survival_;
    double first_sum_ = 0.0;   // sum of S(t) for the spins passed
    double second_sum_ = 0.0;  // sum of (2t + 1) S(t)
};

void Pass::cover_rows() {
    const int past_last = chain_.last_step() + 1;
    for (Index p = layout_.first_peak(); p <= layout_.last_peak(); ++p) {
        const Cents peak = chain_.initial() + p * chain_.grid();
        std::vector<int>& cover = cover_.emplace_back();
        for (Index j = layout_.least(1); j < p; ++j) {
            cover.push_back(chain_.step_after_gain_below_peak(peak, chain_.initial() + j * chain_.grid(), past_last));
        }
    }
}

// One row of the next spin's survival.  The sum's order is fixed (no win,
// one, two, three) and an outcome that stops the session adds nothing (an
// exact +0), so every way through the row gives the same bits.
void Pass::row(const std::vector<double>& from, std::vector<double>& to, Index p, int s, int rows,
               double& largest) const {
    const std::array<Index, 4>& n = moves_[static_cast<std::size_t>(s)];
    const std::ptrdiff_t same = layout_.row_origin(p, s);
    const bool losses_live = s < rows;
    const std::ptrdiff_t next = losses_live ? layout_.row_origin(p, s + 1) : 0;
    const Index next_lo = losses_live ? layout_.least(s + 1) : 0;
    const Index block = p - layout_.first_peak();
    const std::vector<int>* cover = cover_.empty() ? nullptr : &cover_[static_cast<std::size_t>(block)];
    const Index cover_from = layout_.least(1);
    const double* u = from.data();
    double* out = to.data();
    double top = largest;

    auto any_state = [&](Index i) {
        double x = 0.0;
        if (losses_live) {
            if (i + n[0] >= next_lo) {
                x = chance_[0] * u[next + i + n[0]];
            }
            if (i + n[1] >= next_lo) {
                x += chance_[1] * u[next + i + n[1]];
            }
        }
        for (std::size_t wins = 2; wins <= 3; ++wins) {
            const Index j = i + n[wins];
            double after = 0.0;
            if (j >= p) {
                after = entries_[static_cast<std::size_t>(j - layout_.first_peak())];  // a new peak, or this one again
            } else if (cover == nullptr) {
                after = u[same + j];
            } else {
                const int lowered = (*cover)[static_cast<std::size_t>(j - cover_from)];
                after = u[(lowered < s ? layout_.row_origin(p, lowered) : same) + j];
            }
            x += chance_[wins] * after;
        }
        out[same + i] = x;
        top = greater(top, x);
    };

    const Index lo = layout_.least(s);
    if (cover != nullptr) {
        for (Index i = lo; i <= p; ++i) {
            any_state(i);
        }
        largest = top;
        return;
    }
    // Plain mode, outcome by outcome over the whole row, each a plain
    // stream: from `first` on, a loss lands on the next row; below `inside`,
    // a gain stays below the peak, from it on it reaches an entry.  An
    // outcome adds to every state in the order any_state adds them.
    double* row_out = out + (same + lo);
    const std::size_t length = static_cast<std::size_t>(p - lo + 1);
    auto loss = [&](std::size_t wins, bool first_term) {
        const Index first = losses_live ? std::clamp(next_lo - n[wins], lo, p + 1) : p + 1;
        const auto skipped = static_cast<std::size_t>(first - lo);
        if (first_term) {
            std::fill(row_out, row_out + skipped, 0.0);
        }
        const double chance = chance_[wins];
        const double* landing = u + (next + first + n[wins]);
        double* o = row_out + skipped;
        const std::size_t count = length - skipped;
        if (first_term) {
            for (std::size_t k = 0; k < count; ++k) {
                o[k] = chance * landing[k];
            }
        } else {
            for (std::size_t k = 0; k < count; ++k) {
                o[k] += chance * landing[k];
            }
        }
    };
    auto gain = [&](std::size_t wins) {
        const Index inside = std::clamp(p - n[wins], lo, p + 1);
        const auto below = static_cast<std::size_t>(inside - lo);
        const double chance = chance_[wins];
        const double* landing = u + (same + lo + n[wins]);
        for (std::size_t k = 0; k < below; ++k) {
            row_out[k] += chance * landing[k];
        }
        const double* entry = entries_.data() + (inside + n[wins] - layout_.first_peak());
        double* o = row_out + below;
        const std::size_t count = length - below;
        for (std::size_t k = 0; k < count; ++k) {
            o[k] += chance * entry[k];
        }
    };
    loss(0, true);
    loss(1, false);
    gain(2);
    gain(3);
    // Four maxima side by side: one would wait on each comparison.  The
    // largest is the same whichever way it is found.
    double lanes[4] = {top, top, top, top};
    std::size_t k = 0;
    for (; k + 4 <= length; k += 4) {
        for (std::size_t lane = 0; lane < 4; ++lane) {
            lanes[lane] = greater(lanes[lane], row_out[k + lane]);
        }
    }
    for (; k < length; ++k) {
        lanes[0] = greater(lanes[0], row_out[k]);
    }
    largest = greater(greater(lanes[0], lanes[1]), greater(lanes[2], lanes[3]));
}

// u_{t+1} from u_t; returns theta_{t+1}.
double Pass::spin(const std::vector<double>& from, std::vector<double>& to) {
    for (Index p = layout_.first_peak(); p <= layout_.last_peak(); ++p) {
        entries_[static_cast<std::size_t>(p - layout_.first_peak())] =
            from[static_cast<std::size_t>(layout_.row_origin(p, 1) + p)];
    }
    double largest = 0.0;
    for (Index p = layout_.first_peak(); p <= layout_.last_peak(); ++p) {
        const int rows = layout_.rows(p);
        for (int s = 1; s <= rows; ++s) {
            row(from, to, p, s, rows, largest);
        }
    }
    return largest;
}

std::optional<SpinCount> Pass::run(double max_work) {
    const double states = layout_.size();
    std::vector<double> u(static_cast<std::size_t>(states), 1.0);
    std::vector<double> next(u.size(), 0.0);
    survival_.assign(1, 1.0);
    double theta_sum = 1.0;       // sum of theta_i, i < t (theta_0 = 1)
    double theta_moment = 0.0;    // sum of i theta_i, i < t
    const double check_every = 1 << 22;
    double unchecked = 0.0;
    for (long long t = 1;; ++t) {
        if (states * static_cast<double>(t) > max_work) {
            return std::nullopt;
        }
        unchecked += states;
        if (unchecked >= check_every) {
            unchecked = 0.0;
            if (interrupted_ && interrupted_()) {
                throw Interrupted{};
            }
        }
        const double before = survival_.back();
        first_sum_ += before;
        second_sum_ += static_cast<double>(2 * (t - 1) + 1) * before;
        const double theta = spin(u, next);
        std::swap(u, next);
        const double s = u[start_at_];
        survival_.push_back(s);

        // Every quantile is known once even the largest S(t) the rounding
        // allows lies at or below 1 - level.
        bool levels_settled = true;
        for (double level : levels_) {
            levels_settled = levels_settled && s * (1.0 + rounding_at(t)) <= 1.0 - level;
        }
        if (s == 0.0) {
            return figures(t, 0.0, 0.0);
        }
        if (levels_settled && theta < 1.0) {
            // The tail's share of E[N] and E[N^2], bounded by blocks of t
            // spins: theta_{jt + i} <= theta_t^j theta_i.
            const double g = 1.0 / (1.0 - theta);
            const double rest = theta_sum * g;  // >= the expected spins left from any state
            const double rest_moment = theta_moment * g + static_cast<double>(t) * theta_sum * theta * g * g;
            const double tail1 = s * rest;
            const double tail2 = s * (static_cast<double>(2 * t + 1) * rest + 2.0 * rest_moment);
            if (tail1 <= unit_roundoff * first_sum_ && tail2 <= unit_roundoff * second_sum_) {
                return figures(t, tail1, tail2);
            }
        }
        theta_sum += theta;
        theta_moment += static_cast<double>(t) * theta;
    }
}

SpinCount Pass::figures(long long spins, double tail1, double tail2) const {
    SpinCount count;
    count.exact = true;
    count.states = layout_.size();
    count.survival = survival_;
    const double s = survival_.back();
    const double t = static_cast<double>(spins);
    // The rounding of the pass and of its two sums.
    const double rounding = 8.0 * (t + 2.0) * unit_roundoff;
    const double first_low = (first_sum_ + s) * (1.0 - rounding);
    const double first_high = (first_sum_ + greater(tail1, s)) * (1.0 + rounding);
    const double second_low = (second_sum_ + (2.0 * t + 1.0) * s) * (1.0 - rounding);
    const double second_high = (second_sum_ + greater(tail2, (2.0 * t + 1.0) * s)) * (1.0 + rounding);
    const double mean = first_sum_ + (s + greater(tail1, s)) / 2.0;
    const double second = second_sum_ + ((2.0 * t + 1.0) * s + greater(tail2, (2.0 * t + 1.0) * s)) / 2.0;
    count.mean = {mean, first_low, first_high};
    auto root = [](double v) { return std::sqrt(greater(v, 0.0)); };
    count.deviation = {root(second - mean * mean), root(second_low - first_high * first_high),
                       root((second_high - first_low * first_low) * (1.0 + 4.0 * unit_roundoff))};
    for (double level : levels_) {
        SpinQuantile q{level, -1, -1, -1};
        const double beyond = 1.0 - level;
        for (std::size_t k = 0; k < survival_.size() && q.high < 0; ++k) {
            const auto at = static_cast<long long>(k);
            const double r = rounding_at(at);
            if (q.low < 0 && survival_[k] * (1.0 - r) <= beyond) {
                q.low = at;
            }
            if (q.spins < 0 && survival_[k] <= beyond) {
                q.spins = at;
            }
            if (survival_[k] * (1.0 + r) <= beyond) {
                q.high = at;
            }
        }
        count.quantiles.push_back(q);
    }
    return count;
}

}  // namespace

double length_states(const Chain& chain, const ChainState& start, double cap) {
    if (chain.stop_at(start.balance, start.step) != Stop::none) {
        return 0.0;
    }
    // Each block holds a state at least: a count past the cap stops there,
    // before a table of the blocks is made.
    const Index first = index_of(chain, start.peak);
    const Index blocks = floor_div(chain.goal_line() - 1 - chain.initial(), chain.grid()) - first + 1;
    if (static_cast<double>(blocks) > cap) {
        return static_cast<double>(blocks);
    }
    return Layout(chain, first).size();
}

std::optional<SpinCount> exact_spin_count(const Chain& chain, const ChainState& start,
                                          const std::vector<double>& levels, double max_work,
                                          const std::function<bool()>& interrupted) {
    if (chain.stop_at(start.balance, start.step) != Stop::none) {
        // The session has stopped: it plays no spin.
        SpinCount count;
        count.exact = true;
        count.survival.assign(1, 0.0);
        for (double level : levels) {
            count.quantiles.push_back({level, 0, 0, 0});
        }
        return count;
    }
    const double cap = lesser(max_work, max_pass_states);
    if (length_states(chain, start, cap) > cap) {
        return std::nullopt;
    }
    Pass pass(chain, start, levels, interrupted);
    return pass.run(max_work);
}

SpinCount sampled_spin_count(const Chain& chain, const ChainState& start, const std::vector<double>& levels,
                             long long sessions, std::uint64_t seed, const SampleOptions& options) {
    std::vector<long long> lengths;
    simulate(chain, start, sessions, seed, options, &lengths);
    const double n = static_cast<double>(sessions);
    SpinCount count;
    count.sessions = sessions;
    // Whole counts: the sums stay exact in a double far past any session
    // count that can be played.
    double sum = 0.0;
    for (std::size_t t = 0; t < lengths.size(); ++t) {
        sum += static_cast<double>(t) * static_cast<double>(lengths[t]);
    }
    const double mean = sum / n;
    double second = 0.0;
    double fourth = 0.0;
    for (std::size_t t = 0; t < lengths.size(); ++t) {
        const double d = static_cast<double>(t) - mean;
        second += d * d * static_cast<double>(lengths[t]);
        fourth += d * d * d * d * static_cast<double>(lengths[t]);
    }
    const double variance = sessions > 1 ? second / (n - 1.0) : 0.0;
    const double deviation = std::sqrt(variance);
    constexpr double z = 1.96;
    const double mean_half = z * deviation / std::sqrt(n);
    count.mean = {mean, mean - mean_half, mean + mean_half};
    // The delta method on the sample variance, whose variance is about
    // (m4 - s^4) / n.
    const double m4 = fourth / n;
    const double deviation_half =
        deviation > 0.0 ? z * std::sqrt(greater(m4 - variance * variance, 0.0) / n) / (2.0 * deviation) : 0.0;
    count.deviation = {deviation, greater(deviation - deviation_half, 0.0), deviation + deviation_half};

    std::vector<long long> at_most(lengths.size(), 0);  // sessions of t spins or fewer
    long long running = 0;
    for (std::size_t t = 0; t < lengths.size(); ++t) {
        running += lengths[t];
        at_most[t] = running;
    }
    // The r-th shortest session's spins, r from 1.
    auto ranked = [&](double r) {
        const auto rank = static_cast<long long>(std::clamp(r, 1.0, n));
        return static_cast<long long>(std::lower_bound(at_most.begin(), at_most.end(), rank) - at_most.begin());
    };
    for (double level : levels) {
        // The order statistics whose ranks bound the quantile's rank with 95%
        // confidence, by the normal approximation of the binomial count.
        const double centre = n * level;
        const double spread = z * std::sqrt(n * level * (1.0 - level));
        count.quantiles.push_back(
            {level, ranked(std::ceil(centre)), ranked(std::floor(centre - spread)), ranked(std::ceil(centre + spread) + 1.0)});
    }
    count.survival.reserve(lengths.size());
    for (std::size_t t = 0; t < lengths.size(); ++t) {
        count.survival.push_back(static_cast<double>(sessions - at_most[t]) / n);
    }
    return count;
}

}  // namespace varkel::odds
