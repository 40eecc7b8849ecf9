#include "odds/engine/block_pass.hpp"

#include <algorithm>

namespace varkel::odds {
namespace {

// The Windows headers define min and max as macros: these names stay clear.
template <typename T>
constexpr T lesser(T a, T b) { return b < a ? b : a; }
template <typename T>
constexpr T greater(T a, T b) { return a < b ? b : a; }

constexpr Index none_above = INT64_MAX;  // an empty range starts above every place
constexpr Index none_below = INT64_MIN;  // and ends below

// Sums side by side: one running sum would wait on each addition, and a
// state pruned among live ones is no pattern a branch predictor learns.
constexpr int lanes = 4;

struct RowTally {
    double visits[lanes] = {};
    double states[lanes] = {};
    double neglected[lanes] = {};

    // The visits of one state, dropped below `negligible`; returns what is kept.
    double follow(double x, int lane) {
        const double kept = x >= negligible ? x : 0.0;
        visits[lane] += kept;
        neglected[lane] += x - kept;
        states[lane] += x >= negligible ? 1.0 : 0.0;
        return kept;
    }
    static double total(const double (&v)[lanes]) { return (v[0] + v[1]) + (v[2] + v[3]); }
};

// The row's states at n places from x on, none of which a gain from
// another of them reaches (n is at most the least gain): each gets what
// arrives from the row before (q0 y0 + q1 y1: the losses by none and by one
// win), what starts there (x itself), and the gains from below in its own
// row (c2 x2 + c3 x3), all spread over the spins that repeat it.
template <bool Arrivals, bool Spread>
void row_stretch(double* __restrict x, const double* __restrict y0, const double* __restrict y1,
                 const double* __restrict x2, const double* __restrict x3, Index n, double q0, double q1, double c2,
                 double c3, double spread, RowTally& t) {
    Index k = 0;
    for (; k + lanes <= n; k += lanes) {
        for (int l = 0; l < lanes; ++l) {
            double v = x[k + l];
            if constexpr (Arrivals) {
                v = v + q0 * y0[k + l] + q1 * y1[k + l];
            }
            v = v + c2 * x2[k + l] + c3 * x3[k + l];
            if constexpr (Spread) {
                v *= spread;
            }
            x[k + l] = t.follow(v, l);
        }
    }
    for (; k < n; ++k) {
        double v = x[k];
        if constexpr (Arrivals) {
            v = v + q0 * y0[k] + q1 * y1[k];
        }
        v = v + c2 * x2[k] + c3 * x3[k];
        if constexpr (Spread) {
            v *= spread;
        }
        x[k] = t.follow(v, 0);
    }
}

}  // namespace

void Window::place(Index low, Index high) {
    const auto need = static_cast<std::size_t>(high - low);
    if (need > capacity_) {
        for (auto& array : data_) {
            array.assign(need + need / 2, 0.0);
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
    // Half as much again as the side that ran out needs, so that a block
    // reaching ever deeper grows it a few times, not row by row.
    const Index new_base = low < base_ ? low - (base_ - low) / 2 - 16 : base_;
    const Index new_top = high > top() ? high + (high - top()) / 2 + 16 : top();
    const auto size = static_cast<std::size_t>(new_top - new_base);
    for (auto& array : data_) {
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
    ends_lo = none_above;
    ends_hi = none_below;
    stops = {};
    ended_inside = 0.0;
    std::fill(entries.begin(), entries.end(), 0.0);
    std::fill(ended_at.begin(), ended_at.end(), 0.0);
    returned = spins = staked = states = neglected = sum_terms = work = 0.0;
}

Index BlockPass::lowered_span(Index p) const {
    return lesser(g_.moves(g_.last_step() + 1).lowered_within, p);
}

void BlockPass::run(Index p, Source source, const std::vector<double>* lowered_in, std::vector<double>* lowered_out,
                    Window& w, BlockOutflow& out) {
    const Chain& chain = g_.chain();
    const int last_row = g_.last_step() + 1;
    const Index reach = p + g_.widest_gain() + 1;
    w.place(p - depth_hint_, reach);
    if (out.entries.size() < static_cast<std::size_t>(g_.widest_gain()) + 1) {
        out.entries.assign(static_cast<std::size_t>(g_.widest_gain()) + 1, 0.0);
        out.ended_at.assign(out.entries.size(), 0.0);
    }

    // Conservative mode: the lowered mass, by shortfall.  Row s holds the
    // states a lowering leads to whose shortfall lies in
    // (lowered_within(s), lowered_within(s + 1)].
    Index lowered_top = 0;  // the largest shortfall with mass in lowered_in
    if (lowered_in != nullptr) {
        for (Index d = static_cast<Index>(lowered_in->size()) - 1; d >= 1; --d) {
            if ((*lowered_in)[static_cast<std::size_t>(d)] != 0.0) {
                lowered_top = d;
                break;
            }
        }
    }
    const int first_row = lowered_top > 0 ? 1 : source.step;
    const Index goal_from = g_.goal_from();
    const Index new_peak_from = g_.moves(1).live_from;

    auto end_at = [&](Index i, Stop stop, double mass) {
        *w.at(Window::ends, i) += mass;
        out.ends_lo = lesser(out.ends_lo, i);
        out.ends_hi = greater(out.ends_hi, i);
        out.stops[static_cast<std::size_t>(stop)] += mass;
    };
    // A gain to the peak or beyond: back to the entry, the entry of a higher
    // block, or an end there.
    auto leave = [&](Index j, double mass) {
        if (j == p) {
            out.returned += mass;
        } else if (j >= goal_from) {
            end_at(j, Stop::goal, mass);
        } else if (j < new_peak_from) {
            end_at(j, Stop::loss_limit, mass);
            out.ended_at[static_cast<std::size_t>(j - p)] += mass;
        } else {
            out.entries[static_cast<std::size_t>(j - p)] += mass;
        }
    };

    Window::Array cur = Window::row_a;
    Window::Array prev = Window::row_b;
    Index prev_lo = none_above;
    Index prev_hi = none_below;
    Index deepest = p;
    for (int s = first_row; s <= last_row; ++s) {
        checkpoint_.check();
        const StepMoves& m = g_.moves(s);
        const bool arrivals = prev_lo <= prev_hi;
        Index n0 = 0;
        Index n1 = 0;
        double q0 = 0.0;
        double q1 = 0.0;
        Index arr_lo = none_above;
        Index arr_hi = none_below;
        if (arrivals) {
            const StepMoves& before = g_.moves(s - 1);
            n0 = before.net[0];
            n1 = before.net[1];
            q0 = chain.probability(0);
            q1 = chain.probability(1);
            arr_lo = prev_lo + n0;
            arr_hi = prev_hi + n1;
        }
        // What starts in this row: the source, and the lowered mass of its band.
        Index band_lo = none_above;
        Index band_hi = none_below;
        if (lowered_top > 0 && s < last_row) {
            const Index from = m.lowered_within + 1;
            const Index to = lesser(g_.moves(s + 1).lowered_within, lowered_top);
            if (from <= to) {
                band_lo = p - to;
                band_hi = p - from;
            }
        }
        const bool starts_here = s == source.step;
        const Index src_lo = lesser(band_lo, starts_here ? source.place : none_above);
        const Index src_hi = greater(band_hi, starts_here ? source.place : none_below);
        if (!arrivals && src_lo > src_hi) {
            const bool later = (lowered_top > 0 && s < last_row && g_.moves(s + 1).lowered_within < lowered_top) ||
                               source.step > s;
            if (!later) {
                break;
            }
            continue;
        }

        const Index g2 = m.net[2];
        const Index g3 = m.net[3];
        const Index spread_reach = n1 - n0;
        const Index low = lesser(arrivals ? arr_lo - spread_reach : none_above, src_lo) - g3;
        const Index high = greater(reach, arrivals ? prev_hi + spread_reach + 1 : reach);
        w.cover(low, high);
        double* const row = w.at(cur, w.base());
        const double* const before = w.at(prev, w.base());
        auto at = [&](Index i) { return static_cast<std::size_t>(i - w.base()); };
        auto arriving = [&](Index i) { return q0 * before[at(i - n0)] + q1 * before[at(i - n1)]; };

        if (starts_here) {
            row[at(source.place)] += 1.0;
        }
        for (Index i = band_lo; i <= band_hi; ++i) {
            row[at(i)] += (*lowered_in)[static_cast<std::size_t>(p - i)];
        }

        // Arrivals below the fits threshold end at the loss limit; at a step
        // the table refuses (or past the last), every arrival ends.
        auto pour = [&](Index from, Index to, Stop stop) {
            if (from > to) {
                return;
            }
            double sums[lanes] = {};
            Index i = from;
            for (; i + lanes <= to + 1; i += lanes) {
                for (int l = 0; l < lanes; ++l) {
                    const double mass = arriving(i + l);
                    *w.at(Window::ends, i + l) += mass;
                    sums[l] += mass;
                }
            }
            for (; i <= to; ++i) {
                const double mass = arriving(i);
                *w.at(Window::ends, i) += mass;
                sums[0] += mass;
            }
            const double total = (sums[0] + sums[1]) + (sums[2] + sums[3]);
            out.stops[static_cast<std::size_t>(stop)] += total;
            out.ended_inside += total;
            out.sum_terms += static_cast<double>(to - from + 1) * total;
            out.ends_lo = lesser(out.ends_lo, from);
            out.ends_hi = greater(out.ends_hi, to);
        };
        if (arrivals) {
            pour(arr_lo, lesser(arr_hi, m.live_from - 1), Stop::loss_limit);
            deepest = lesser(deepest, arr_lo);
            if (m.above != Stop::none) {
                pour(greater(arr_lo, m.live_from), arr_hi, m.above);
            }
        }
        if (m.above != Stop::none || s == last_row) {
            if (arrivals) {
                std::fill(w.at(prev, prev_lo), w.at(prev, prev_hi) + 1, 0.0);
            }
            prev_lo = none_above;
            prev_hi = none_below;
            break;
        }

        // The row's live states: with the gains of the row below the
        // lowering threshold t (the peak in plain mode), without above it.
        RowTally tally;
        const Index t = p - m.lowered_within;
        const Index row_lo = greater(m.live_from, lesser(arrivals ? arr_lo : none_above, src_lo));
        const Index top_in = greater(arrivals ? arr_hi : none_below, src_hi);
        Index last_live = none_below;
        Index computed_to = row_lo - 1;  // the highest place computed
        {
            const bool spread = m.keep < 1.0;
            double c2 = chain.probability(2);
            double c3 = chain.probability(3);
            Index r2 = g2;
            Index r3 = g3;
            if (r2 == 0) {  // a gain of 0 is summed in `keep`
                c2 = 0.0;
                r2 = r3;
            }
            if (r3 == 0) {
                c3 = 0.0;
            }
            const Index stretch = r2 > 0 ? r2 : none_above / 4;
            const Index arrivals_to = lesser(t, arrivals ? arr_hi + 1 : row_lo);
            for (Index a = row_lo; a < t;) {
                const Index b = lesser(lesser(a + stretch, t), a < arrivals_to ? arrivals_to : t);
                const Index n = b - a;
                double* x = row + at(a);
                // With no gain at all, x2 and x3 read the row below: zeros times zero.
                const double* x2 = r2 > 0 ? x - r2 : before + at(a);
                const double* x3 = r3 > 0 ? x - r3 : before + at(a);
                if (a < arrivals_to) {
                    const double* y0 = before + at(a - n0);
                    const double* y1 = before + at(a - n1);
                    if (spread) {
                        row_stretch<true, true>(x, y0, y1, x2, x3, n, q0, q1, c2, c3, 1.0 / m.keep, tally);
                    } else {
                        row_stretch<true, false>(x, y0, y1, x2, x3, n, q0, q1, c2, c3, 1.0, tally);
                    }
                } else if (spread) {
                    row_stretch<false, true>(x, x, x, x2, x3, n, 0.0, 0.0, c2, c3, 1.0 / m.keep, tally);
                } else {
                    row_stretch<false, false>(x, x, x, x2, x3, n, 0.0, 0.0, c2, c3, 1.0, tally);
                }
                for (Index i = b - 1; i >= a; --i) {
                    if (row[at(i)] != 0.0) {
                        last_live = greater(last_live, i);
                        break;
                    }
                }
                computed_to = b - 1;
                a = b;
                // Past what arrives and starts, the row holds only what its
                // gains carry up: nothing once a gain's reach holds nothing.
                if (a > top_in && (r3 == 0 || last_live < a - r3)) {
                    break;
                }
            }
            // At or above t a gain leaves the row (lowered, or out of the
            // block): those states hold what arrives and starts, no more.
            for (Index i = greater(row_lo, t); i <= top_in; ++i) {
                double v = row[at(i)];
                if (arrivals && i >= arr_lo && i <= arr_hi) {
                    v = v + arriving(i);
                }
                row[at(i)] = tally.follow(v, 0);
                computed_to = greater(computed_to, i);
            }
        }
        if (arrivals) {
            std::fill(w.at(prev, prev_lo), w.at(prev, prev_hi) + 1, 0.0);
        }
        out.work += static_cast<double>(greater<Index>(computed_to - row_lo + 1, 0));
        const double visits = RowTally::total(tally.visits);
        out.spins += visits;
        out.staked += visits * m.stake_money;
        out.states += RowTally::total(tally.states);
        out.neglected += RowTally::total(tally.neglected);

        // The live part, for the gains out of the row and the next row.
        Index lo = row_lo;
        Index hi = computed_to;
        while (lo <= hi && row[at(lo)] == 0.0) {
            ++lo;
        }
        while (hi >= lo && row[at(hi)] == 0.0) {
            --hi;
        }
        if (lo <= hi) {
            deepest = lesser(deepest, lo);
            // Gains that reach t or beyond: out of the block, or lowered.
            const bool same = g2 == g3;
            for (Index i = greater(lo, t - g3); i <= hi; ++i) {
                const double x = row[at(i)];
                if (x == 0.0) {
                    continue;
                }
                for (int wins : {same ? 2 : 3, same ? 3 : 2}) {
                    const Index j = i + m.net[static_cast<std::size_t>(wins)];
                    if (j < t) {
                        continue;  // within the row, summed above
                    }
                    const double mass = x * chain.probability(wins);
                    if (j >= p) {
                        leave(j, mass);
                    } else {
                        (*lowered_out)[static_cast<std::size_t>(p - j)] += mass;
                    }
                }
            }
        }
        std::swap(cur, prev);
        prev_lo = lo;
        prev_hi = hi;
    }
    if (prev_lo <= prev_hi) {
        std::fill(w.at(prev, prev_lo), w.at(prev, prev_hi) + 1, 0.0);
    }
    depth_hint_ = greater(depth_hint_, p - deepest + 16);
}

}  // namespace varkel::odds
