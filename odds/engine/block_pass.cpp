#include "odds/engine/block_pass.hpp"

#include "odds/engine/arithmetic.hpp"
#include "odds/engine/row_kernels.hpp"

#include <algorithm>

namespace varkel::odds {
namespace {

constexpr Index none_above = INT64_MAX;  // an empty range starts above every place
constexpr Index none_below = INT64_MIN;  // and ends below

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
    // Grown by half again at least, so that blocks reaching ever deeper
    // grow it a few times, not row by row.
    const Index slack = static_cast<Index>(capacity_ / 2) + 64;
    const Index new_base = low < base_ ? low - greater((base_ - low) / 2, slack) : base_;
    const Index new_top = high > top() ? high + greater((high - top()) / 2, slack) : top();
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
    returned = spins = staked = states = neglected = sum_terms = residual = 0.0;
    passes = 0;
}

Index BlockPass::lowered_span(Index p) const {
    return lesser(g_.moves(g_.last_step() + 1).lowered_within, p);
}

void BlockPass::run(Index p, Source source, const double* lowered_in, double* lowered_out, Index lowered,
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
        for (Index d = lowered; d >= 1; --d) {
            if (lowered_in[d - 1] != 0.0) {
                lowered_top = d;
                break;
            }
        }
    }
    const int first_row = lowered_top > 0 ? 1 : source.step;
    const Index goal_from = g_.goal_from();
    const Index new_peak_from = g_.moves(1).live_from;

    // What ended at places from .. to, in all `total`, by `stop`.
    auto ended = [&](Index from, Index to, Stop stop, double total) {
        out.stops[static_cast<std::size_t>(stop)] += total;
        out.sum_terms += static_cast<double>(to - from + 1) * total;
        out.ends_lo = lesser(out.ends_lo, from);
        out.ends_hi = greater(out.ends_hi, to);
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
        double* const before = w.at(prev, w.base());
        auto at = [&](Index i) { return static_cast<std::size_t>(i - w.base()); };
        // What arrives at place i from the row before; the row before is
        // cleared as it is read, its place i - n1 last (the loss by one win
        // moves the least), every place of it exactly once.
        auto arriving = [&](Index i) {
            const double mass = q0 * before[at(i - n0)] + q1 * before[at(i - n1)];
            before[at(i - n1)] = 0.0;
            return mass;
        };

        if (starts_here) {
            row[at(source.place)] += 1.0;
        }
        for (Index i = band_lo; i <= band_hi; ++i) {
            row[at(i)] += lowered_in[p - i - 1];
        }

        // Arrivals below the fits threshold end at the loss limit; at a step
        // the table refuses (or past the last), every arrival ends.
        auto pour = [&](Index from, Index to, Stop stop) {
            if (from > to) {
                return;
            }
            double sums[lanes] = {};
            end_stretch()(w.at(Window::ends, from), before + at(from - n0), before + at(from - n1), to - from + 1,
                          q0, q1, true, sums);
            const double total = RowTally::total(sums);
            ended(from, to, stop, total);
            out.ended_inside += total;
        };
        if (arrivals) {
            pour(arr_lo, lesser(arr_hi, m.live_from - 1), Stop::loss_limit);
            deepest = lesser(deepest, arr_lo);
            if (m.above != Stop::none) {
                pour(greater(arr_lo, m.live_from), arr_hi, m.above);
            }
        }
        if (m.above != Stop::none || s == last_row) {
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
            const double spread_by = spread ? 1.0 / m.keep : 1.0;
            // Only the first row and the rows the lowered masses start in hold
            // anything before their own sums.
            const bool sources = src_lo <= src_hi;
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
                    double* y1 = before + at(a - n1);
                    row_stretch(sources, true, spread)(x, y0, y1, x2, x3, n, q0, q1, c2, c3, spread_by, tally);
                } else {
                    row_stretch(sources, false, spread)(x, before, before, x2, x3, n, 0.0, 0.0, c2, c3, spread_by,
                                                        tally);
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
        const double visits = RowTally::total(tally.visits);
        out.spins += visits;
        out.staked += visits * m.stake_money;
        // What the row dropped: each place not followed held less than
        // `negligible` (a bound: places that held nothing count too).
        const double followed = RowTally::total(tally.states);
        out.states += followed;
        out.neglected += (static_cast<double>(computed_to - row_lo + 1) - followed) * negligible;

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
            // Gains that reach t or beyond, by the stretch of places they
            // land in: lowered below the peak, back at the peak, the entries
            // of higher blocks, the goal.
            const bool same = g2 == g3;
            for (int wins : {same ? 2 : 3, same ? 3 : 2}) {
                const Index g = m.net[static_cast<std::size_t>(wins)];
                const double chance = chain.probability(wins);
                const Index from = greater(lo, t - g);
                for (Index i = from; i <= lesser(hi, p - g - 1); ++i) {
                    lowered_out[p - i - g - 1] += row[at(i)] * chance;
                }
                if (p - g >= from && p - g <= hi) {
                    out.returned += row[at(p - g)] * chance;
                }
                const Index above = greater(from, p - g + 1);
                const Index below_goal = lesser(hi, goal_from - g - 1);
                // A new peak where the stake no longer fits ends there.
                for (Index i = above; i <= lesser(below_goal, new_peak_from - g - 1); ++i) {
                    const double mass = row[at(i)] * chance;
                    *w.at(Window::ends, i + g) += mass;
                    out.ended_at[static_cast<std::size_t>(i + g - p)] += mass;
                    ended(i + g, i + g, Stop::loss_limit, mass);
                }
                const Index first_entry = greater(above, new_peak_from - g);
                if (first_entry <= below_goal) {
                    add_scaled(out.entries.data() + (first_entry + g - p), row + at(first_entry),
                               below_goal - first_entry + 1, chance);
                }
                const Index goal_first = greater(from, goal_from - g);
                if (goal_first <= hi) {
                    double sums[lanes] = {};
                    end_stretch()(w.at(Window::ends, goal_first + g), row + at(goal_first), row + at(goal_first),
                                  hi - goal_first + 1, chance, 0.0, false, sums);
                    ended(goal_first + g, hi + g, Stop::goal, RowTally::total(sums));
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
