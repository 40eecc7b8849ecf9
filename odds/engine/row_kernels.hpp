// The arithmetic of a row of a block (and the season's sums over a
// session's ends), in the vector forms the processor has: two doubles at a
// time with SSE2 (every x86-64), four with AVX2 (chosen once when the
// module runs); elsewhere the same operations one at a time.  Every form
// adds in the same order over the same lanes, so every form and every
// thread count give the same bits.  (Fused multiply-adds were tried: no
// faster here, where the rows stream from the second-level cache, and their
// bits would be their own.)
#pragma once

#include <cstdint>

namespace varkel::odds {

// Below this many expected visits per unit entering its block a state is
// not followed (nor a block that less than this enters).  The tail of a
// long run of losses holds ever less probability at ever more states (the
// step can climb as far as the stake fits, since gains below the peak keep
// it); past this point it cannot change a figure of a double.
inline constexpr double negligible = 1e-30;

// The pass spin by spin (spin_pass.hpp) drops the mass of a state below
// this, and sums what it drops: over the billions of states it moves, that
// comes to far less than the rounding its figures already allow for.
inline constexpr double spin_negligible = 1e-20;

// Sums side by side: one running sum would wait on each addition, and a
// state pruned among live ones is no pattern a branch predictor learns.
inline constexpr int lanes = 4;

// The visits and the states followed of a row, in lanes (the pass spin by
// spin counts no states, and sums the mass it drops).
struct RowTally {
    double visits[lanes] = {};
    double states[lanes] = {};
    double dropped[lanes] = {};

    // The visits of one state, dropped below `negligible`; returns what is kept.
    double follow(double x, int lane) {
        const double kept = x >= negligible ? x : 0.0;
        visits[lane] += kept;
        states[lane] += x >= negligible ? 1.0 : 0.0;
        return kept;
    }
    static double total(const double (&v)[lanes]) { return (v[0] + v[1]) + (v[2] + v[3]); }
};

// The forms of the kernels: one double at a time, two (SSE2), four (AVX2).
enum class RowForm : unsigned char { scalar, sse2, avx2 };

// Whether this processor (and this build) runs `form`.
bool row_form_available(RowForm form);
// The form every kernel below uses: the widest available, unless
// use_row_form chose another.
RowForm row_form();
// Makes every kernel use `form` from its next call on, so that the forms can
// be held against each other; false (and nothing changed) where `form` is
// not available.  Not for use while a solve runs.
bool use_row_form(RowForm form);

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

// sums[lane] += q0 y0[k] + q1 y1[k] for k = 0 .. n - 1: mass that ends, in
// lanes as end_stretch sums it, nothing written.
using EndSum = void (*)(const double* y0, const double* y1, std::int64_t n, double q0, double q1,
                        double (&sums)[lanes]);
EndSum end_sum();

// A source of spin_row: at[j] is its mass at place j, for places lo .. hi;
// it holds nothing elsewhere (and is not read there).
struct SpinTerm {
    const double* at = nullptr;
    std::int64_t lo = 1;
    std::int64_t hi = 0;
};

// One spin of a row, forward in time, over places lo .. hi: out[j] gets
// what was lowered there (term 0), then q0 y0[j] + q1 y1[j] (terms 1 and 2:
// the losses from the row before at the spin before) and c2 x2[j] + c3 x3[j]
// (terms 3 and 4: the gains within the row), added in that order, each
// where it holds; what falls below `spin_negligible` is dropped, into
// tally.dropped, and the rest added to tally.visits (the states are not
// counted).  The places go in
// pieces over which the same terms hold, each piece's places in lanes as
// row_stretch takes a stretch's; `zeros` (as long as the row) is read for a
// term where it holds nothing.
using SpinRow = void (*)(double* out, std::int64_t lo, std::int64_t hi, const SpinTerm (&terms)[5], double q0,
                         double q1, double c2, double c3, const double* zeros, RowTally& tally);
SpinRow spin_row();

// sums[lane] += q0 y0[j] + q1 y1[j] over places lo .. hi (terms 0 and 1,
// each where it holds): the mass that ends there, in pieces and lanes as
// spin_row takes them, nothing written.
using EndRow = void (*)(std::int64_t lo, std::int64_t hi, const SpinTerm (&terms)[2], double q0, double q1,
                        const double* zeros, double (&sums)[lanes]);
EndRow end_row();

// out[i] = sum over t of weights[t] x[i - offsets[t]] for i = 0 .. n - 1,
// the taps added in their order (every form alike, each place's sum its
// own): the season's sums of a session's ends over the pot.  x is read at
// every place the offsets reach.
using TapStretch = void (*)(double* out, const double* x, std::int64_t n, const std::int64_t* offsets,
                            const double* weights, std::int64_t taps);
TapStretch tap_stretch();

}  // namespace varkel::odds
