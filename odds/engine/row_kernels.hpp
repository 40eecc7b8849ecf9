// The arithmetic of a row of a block, in the vector forms the processor
// has: two doubles at a time with SSE2 (every x86-64), four with AVX2
// (chosen once when the module runs); elsewhere the same operations one at
// a time.  Every form adds in the same order over the same lanes, so every
// form and every thread count give the same bits.  (Fused multiply-adds
// were tried: no faster here, where the rows stream from the second-level
// cache, and their bits would be their own.)
#pragma once

#include <cstdint>

namespace varkel::odds {

// Below this many expected visits per unit entering its block a state is
// not followed (nor a block that less than this enters).  The tail of a
// long run of losses holds ever less probability at ever more states (the
// step can climb as far as the stake fits, since gains below the peak keep
// it); past this point it cannot change a figure of a double.
inline constexpr double negligible = 1e-30;

// Sums side by side: one running sum would wait on each addition, and a
// state pruned among live ones is no pattern a branch predictor learns.
inline constexpr int lanes = 4;

// The visits and the states followed of a row, in lanes.
struct RowTally {
    double visits[lanes] = {};
    double states[lanes] = {};

    // The visits of one state, dropped below `negligible`; returns what is kept.
    double follow(double x, int lane) {
        const double kept = x >= negligible ? x : 0.0;
        visits[lane] += kept;
        states[lane] += x >= negligible ? 1.0 : 0.0;
        return kept;
    }
    static double total(const double (&v)[lanes]) { return (v[0] + v[1]) + (v[2] + v[3]); }
};

// The row's states at n places from x on, none of which a gain from
// another of them reaches (n is at most the least gain): each gets what
// starts there (x itself, with `sources`), what arrives from the row
// before (q0 y0 + q1 y1: the losses by none and by one win, with
// `arrivals`), and the gains from below in its own row (c2 x2 + c3 x3), all
// spread over the spins that repeat it (times `spread`, with `spread`);
// then what falls below `negligible` is dropped, and the rest tallied.
// Places k, k + 1, k + 2, k + 3 of each four go to lanes 0 to 3, the rest
// to lane 0.  With arrivals, each y1[k] is cleared once read: y0 runs ahead
// of y1 over the same row, so the row before is left clean for its next use
// without a pass of its own.
using RowStretch = void (*)(double* x, const double* y0, double* y1, const double* x2, const double* x3,
                            std::int64_t n, double q0, double q1, double c2, double c3, double spread, RowTally& tally);
RowStretch row_stretch(bool sources, bool arrivals, bool spread);

// Mass that ends where it lands: ends[k] += q0 y0[k] + q1 y1[k] (the
// arrivals by the two losses, or a gain's share of a row), the masses
// summed in lanes as the rows' visits are.  With `clear`, each y1[k] is
// cleared once read, as row_stretch does.
using EndStretch = void (*)(double* ends, const double* y0, double* y1, std::int64_t n, double q0, double q1,
                            bool clear, double (&sums)[lanes]);
EndStretch end_stretch();

// to[k] += chance * from[k]: the gains of a stretch of the row that leave it.
void add_scaled(double* to, const double* from, std::int64_t n, double chance);

}  // namespace varkel::odds
