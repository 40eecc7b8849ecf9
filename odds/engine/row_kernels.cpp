/*
 * Computes rows of doubles as weighted sums of other rows in three forms, plain C++, SSE2 and
 * AVX2, with running totals kept in four lanes. Callers get their kernels through one atomic
 * pointer to the table of the form in use, set on first use to the widest form the processor can
 * run, or by use_row_form. The row walks cut a range into pieces over which the same terms hold,
 * hand each piece to a stretch kernel and put zeros in place of an absent term. Floating-point
 * sums depend on their order, so the forms share one order of additions and one assignment of
 * places to lanes, and a change to one has to be made in the others. Totals are added to what the
 * caller's tally or sums already hold.
 */
#include "odds/engine/row_kernels.hpp"

#include <atomic>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
// With this set to 1 the SSE2 and AVX2 forms are both compiled, whatever the processor at hand;
// which of them runs is settled at run time.
#define VARKEL_ODDS_X86 1
#include <immintrin.h>
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
// This compiler takes AVX2 intrinsics in any function, so no attribute is needed.
#define VARKEL_ODDS_TARGET(features)
#else
// Turns the features on for one function only. The rest of the file stays at the baseline
// instruction set, so the program still starts on a processor without AVX2.
#define VARKEL_ODDS_TARGET(features) __attribute__((target(features)))
#endif
#else
#define VARKEL_ODDS_X86 0
#endif

namespace varkel::odds {
namespace {

using Index = std::int64_t;

// One place, as every form does the places past the last four.
template <bool Sources, bool Arrivals, bool Spread>
inline double one_place(const double* x, const double* y0, double* y1, const double* x2, const double* x3, Index k,
                        double q0, double q1, double c2, double c3, double spread) {
    // The order of the additions is fixed: source, q0 term, q1 term, c2 term, c3 term, then the
    // factor. The vector loops repeat it, so a place comes out the same whether it falls in a full
    // four or in the tail.
    double v = 0.0;
    if constexpr (Sources) {
        v = x[k];
        if constexpr (Arrivals) {
            v = v + q0 * y0[k] + q1 * y1[k];
        }
    } else if constexpr (Arrivals) {
        v = q0 * y0[k] + q1 * y1[k];
    }
    if constexpr (Arrivals) {
        // An arrival is used up by being read: y1 is zeroed at this place once its value is in v,
        // while y0 is left as it was. Clearing before the read would lose the mass.
        y1[k] = 0.0;
    }
    v = v + c2 * x2[k] + c3 * x3[k];
    if constexpr (Spread) {
        // The factor scales the whole sum, the source included, and comes before the caller
        // compares the place with its threshold.
        v *= spread;
    }
    return v;
}

// One place of a spin forward, as every form adds it.
template <bool Sources>
inline double one_spin_place(const double* src, const double* y0, const double* y1, const double* x2,
                             const double* x3, Index k, double q0, double q1, double c2, double c3) {
    // Unlike one_place, this leaves y1 untouched and reads its source from a row of its own
    // instead of from the row being written.
    double v = 0.0;
    if constexpr (Sources) {
        v = src[k] + q0 * y0[k];
    } else {
        v = q0 * y0[k];
    }
    return v + q1 * y1[k] + c2 * x2[k] + c3 * x3[k];
}

// Places lo .. hi cut where any of `terms` starts or stops holding, piece
// by piece in order, with bit k of a piece's mask set where term k holds.
template <std::size_t N>
class PieceWalk {
public:
    // Holds a reference to the caller's array, which must outlive the walk. Both lo and hi are
    // included, and hi + 1 must still fit an Index.
    PieceWalk(Index lo, Index hi, const SpinTerm (&terms)[N]) : at_(lo), hi_(hi), terms_(terms) {}

    // The next piece; false when none is left.
    bool next(Index& from, Index& to, unsigned& holds) {
        // For example, with lo 0, hi 9, term 0 on 2 .. 5 and term 1 on 0 .. 3, the pieces are 0 ..
        // 1 (mask 2), 2 .. 3 (mask 3), 4 .. 5 (mask 1) and 6 .. 9 (mask 0). A range with lo above
        // hi gives no piece at all.
        if (at_ > hi_) {
            return false;
        }
        // One past the piece's last place. It starts at the end of the range and is only lowered,
        // each time to a value above at_, so a piece has at least one place and the walk ends.
        Index end = hi_ + 1;
        unsigned mask = 0;
        for (std::size_t t = 0; t < N; ++t) {
            const SpinTerm& term = terms_[t];
            // A term with lo above hi is empty. Without this test an empty term whose lo lies
            // ahead would cut a piece there for nothing.
            if (term.lo > term.hi) {
                continue;
            }
            if (term.lo > at_) {
                // A term still ahead does not hold yet, but the piece must stop just before it
                // begins.
                end = term.lo < end ? term.lo : end;
            } else if (term.hi >= at_) {
                // A term that holds now ends the piece after its own last place. A term already
                // passed matches neither branch and has no more say.
                end = term.hi + 1 < end ? term.hi + 1 : end;
                mask |= 1u << t;
            }
        }
        from = at_;
        // The piece's last place is included, so its length is to - from + 1.
        to = end - 1;
        holds = mask;
        at_ = end;
        return true;
    }

private:
    Index at_;
    const Index hi_;
    const SpinTerm (&terms_)[N];
};

// Term t's places from `at` on, or the zeros where it holds nothing.
template <std::size_t N>
inline const double* term_at(const SpinTerm (&terms)[N], unsigned holds, std::size_t t, Index at,
                             const double* zeros) {
    // A term's pointer is indexed by the place itself, not by the distance from its lo, hence the
    // offset by `at`. The zeros are read from their start for each piece, so that row must be at
    // least as long as the longest piece in which a term is absent.
    return (holds & (1u << t)) != 0 ? terms[t].at + at : zeros;
}

// A spin stretch and an end sum of some form, for the walks below.
using SpinStretchOf = void (*)(double*, const double*, const double*, const double*, const double*, const double*,
                               Index, double, double, double, double, RowTally&);
using EndSumOf = void (*)(const double*, const double*, Index, double, double, double (&)[lanes]);

// A row of the spin pass walked in pieces of the same holdings, each piece
// handed to the form's stretch (with or without the sources).
template <SpinStretchOf WithSources, SpinStretchOf WithoutSources>
void spin_row_in_pieces(double* out, Index lo, Index hi, const SpinTerm (&terms)[5], double q0, double q1, double c2,
                        double c3, const double* zeros, RowTally& tally) {
    // Each stretch starts counting lanes afresh, so a piece's first place lands in lane 0 wherever
    // it lies in the row. Where the cuts fall therefore affects the rounding of the totals, and
    // the forms agree because they all walk with PieceWalk.
    PieceWalk<5> walk(lo, hi, terms);
    Index a = 0;
    Index b = 0;
    unsigned holds = 0;
    while (walk.next(a, b, holds)) {
        // Bit 0 is the source row; bits 1 to 4 are y0, y1, x2 and x3, in the order they are handed
        // on. Only the source has a variant without it, the other absent terms being multiplied
        // out as zeros.
        const auto stretch = (holds & 1u) != 0 ? WithSources : WithoutSources;
        // A piece where no term holds is run as well: it writes zeros to out, so that all of lo ..
        // hi is filled and nothing from an earlier use of the row is left there.
        stretch(out + a, term_at(terms, holds, 0, a, zeros), term_at(terms, holds, 1, a, zeros),
                term_at(terms, holds, 2, a, zeros), term_at(terms, holds, 3, a, zeros),
                term_at(terms, holds, 4, a, zeros), b - a + 1, q0, q1, c2, c3, tally);
    }
}

// The ends of a row walked the same way, each piece summed by the form.
template <EndSumOf Sum>
inline void end_row_in_pieces(Index lo, Index hi, const SpinTerm (&terms)[2], double q0, double q1,
                              const double* zeros, double (&sums)[lanes]) {
    // Here bit 0 is y0 and bit 1 is y1. The sums carry over from piece to piece and are not
    // cleared at the start.
    PieceWalk<2> walk(lo, hi, terms);
    Index a = 0;
    Index b = 0;
    unsigned holds = 0;
    while (walk.next(a, b, holds)) {
        Sum(term_at(terms, holds, 0, a, zeros), term_at(terms, holds, 1, a, zeros), b - a + 1, q0, q1, sums);
    }
}

// One double at a time, in the lanes the vector forms use.
template <bool Sources, bool Arrivals, bool Spread>
void row_stretch_scalar(double* __restrict x, const double* y0, double* y1, const double* __restrict x2,
                        const double* __restrict x3, Index n, double q0, double q1, double c2, double c3,
                        double spread, RowTally& t) {
    // With n = 10, places 0 .. 7 go to lanes 0 .. 3 twice over, and places 8 and 9 both go to lane
    // 0.
    Index k = 0;
    for (; k + lanes <= n; k += lanes) {
        for (int l = 0; l < lanes; ++l) {
            // The row is updated in place: x is the source when Sources is set and the result in
            // either case. x2 and x3 must not overlap it, as __restrict promises the compiler.
            x[k + l] = t.follow(one_place<Sources, Arrivals, Spread>(x, y0, y1, x2, x3, k + l, q0, q1, c2, c3, spread),
                                l);
        }
    }
    for (; k < n; ++k) {
        x[k] = t.follow(one_place<Sources, Arrivals, Spread>(x, y0, y1, x2, x3, k, q0, q1, c2, c3, spread), 0);
    }
}

// Moves the arrivals of a stretch into `ends`, adding to what is there, and adds the same mass to
// the lanes. No threshold applies, so even the smallest mass is counted.
void end_stretch_scalar(double* __restrict ends, const double* y0, double* y1, Index n, double q0, double q1,
                        bool clear, double (&sums)[lanes]) {
    Index k = 0;
    for (; k + lanes <= n; k += lanes) {
        for (int l = 0; l < lanes; ++l) {
            // Taken before y1 is cleared, and used for both additions below so that the row and
            // the sums see the same rounded value.
            const double mass = q0 * y0[k + l] + q1 * y1[k + l];
            if (clear) {
                y1[k + l] = 0.0;
            }
            ends[k + l] += mass;
            sums[l] += mass;
        }
    }
    for (; k < n; ++k) {
        const double mass = q0 * y0[k] + q1 * y1[k];
        if (clear) {
            y1[k] = 0.0;
        }
        ends[k] += mass;
        sums[0] += mass;
    }
}

// The mass of one place of a spin, dropped below `spin_negligible`: what is
// kept and what is dropped each added to its lane.
inline double keep(double x, double& kept_lane, double& dropped_lane) {
    // A place equal to the threshold is kept. A NaN fails the comparison and goes to the dropped
    // sum, just as the masks of the vector forms treat it.
    const bool kept = x >= spin_negligible;
    // Both lanes are added to either way, with 0.0 in the one that does not apply, which is what
    // the masked vector additions do. Kept and dropped together account for the whole mass.
    kept_lane += kept ? x : 0.0;
    dropped_lane += kept ? 0.0 : x;
    return kept ? x : 0.0;
}

// The spin kernels and end_sum keep two sums of four lanes side by side
// (places k .. k + 3 of each eight in the first, k + 4 .. k + 7 in the
// second; a last four in the first, the rest in its lane 0), added into the
// caller's four lanes at the end: one chain of sums would wait on each
// addition.  Every form takes the same places into the same sums.
template <bool Sources>
void spin_stretch_scalar(double* __restrict out, const double* src, const double* y0, const double* y1,
                         const double* x2, const double* x3, Index n, double q0, double q1, double c2, double c3,
                         RowTally& t) {
    // With n = 23, places 0 .. 3 and 8 .. 11 go to the first sum, 4 .. 7 and 12 .. 15 to the
    // second, 16 .. 19 to the first again, and 20 .. 22 all to lane 0 of the first.
    double first[lanes] = {};
    double second[lanes] = {};
    double lost_first[lanes] = {};
    double lost_second[lanes] = {};
    Index k = 0;
    for (; k + 2 * lanes <= n; k += 2 * lanes) {
        for (int l = 0; l < lanes; ++l) {
            out[k + l] = keep(one_spin_place<Sources>(src, y0, y1, x2, x3, k + l, q0, q1, c2, c3), first[l],
                              lost_first[l]);
        }
        for (int l = 0; l < lanes; ++l) {
            out[k + lanes + l] = keep(one_spin_place<Sources>(src, y0, y1, x2, x3, k + lanes + l, q0, q1, c2, c3),
                                      second[l], lost_second[l]);
        }
    }
    // Fewer than eight places are left here, so at most one more four fits.
    if (k + lanes <= n) {
        for (int l = 0; l < lanes; ++l) {
            out[k + l] = keep(one_spin_place<Sources>(src, y0, y1, x2, x3, k + l, q0, q1, c2, c3), first[l],
                              lost_first[l]);
        }
        k += lanes;
    }
    for (; k < n; ++k) {
        out[k] = keep(one_spin_place<Sources>(src, y0, y1, x2, x3, k, q0, q1, c2, c3), first[0], lost_first[0]);
    }
    for (int l = 0; l < lanes; ++l) {
        // The two sums are added to each other before the tally is touched. Adding them to the
        // tally one after the other could round differently from the vector forms.
        t.visits[l] += first[l] + second[l];
        t.dropped[l] += lost_first[l] + lost_second[l];
    }
}

// Place by place: every form makes the same one product and one sum.
void add_scaled_scalar(double* __restrict to, const double* __restrict from, Index n, double chance) {
    // No place depends on another and no total is kept, so the width of the step cannot change the
    // result.
    for (Index k = 0; k < n; ++k) {
        to[k] += chance * from[k];
    }
}

// Gives the same total as end_stretch_scalar but only reads its rows. Its places are grouped in
// eights rather than fours, so the last bits of the two totals may differ.
void end_sum_scalar(const double* y0, const double* y1, Index n, double q0, double q1, double (&sums)[lanes]) {
    double first[lanes] = {};
    double second[lanes] = {};
    Index k = 0;
    for (; k + 2 * lanes <= n; k += 2 * lanes) {
        for (int l = 0; l < lanes; ++l) {
            first[l] += q0 * y0[k + l] + q1 * y1[k + l];
        }
        for (int l = 0; l < lanes; ++l) {
            second[l] += q0 * y0[k + lanes + l] + q1 * y1[k + lanes + l];
        }
    }
    if (k + lanes <= n) {
        for (int l = 0; l < lanes; ++l) {
            first[l] += q0 * y0[k + l] + q1 * y1[k + l];
        }
        k += lanes;
    }
    for (; k < n; ++k) {
        first[0] += q0 * y0[k] + q1 * y1[k];
    }
    for (int l = 0; l < lanes; ++l) {
        sums[l] += first[l] + second[l];
    }
}

// One place of a sum over taps, as every form adds it: the taps in order.
inline double tap_place(const double* x, Index i, const Index* offsets, const double* weights, Index taps) {
    // With offsets {0, 3} and weights {0.5, 0.25}, place 5 is 0.5 * x[5] + 0.25 * x[2]. An offset
    // larger than i reads before x, so the caller must have valid doubles there. With no taps the
    // place is 0.
    double sum = 0.0;
    for (Index t = 0; t < taps; ++t) {
        sum = sum + weights[t] * x[i - offsets[t]];
    }
    return sum;
}

// Writes n weighted sums of shifted copies of x. The out row is overwritten, not added to, and
// must not overlap the part of x that is read, since later places would then see results instead
// of inputs.
void tap_stretch_scalar(double* __restrict out, const double* x, Index n, const Index* offsets, const double* weights,
                        Index taps) {
    Index i = 0;
    // Four places side by side, each its own sum.
    for (; i + 4 <= n; i += 4) {
        double s0 = 0.0;
        double s1 = 0.0;
        double s2 = 0.0;
        double s3 = 0.0;
        for (Index t = 0; t < taps; ++t) {
            // Points at what this tap reads for place i, so from[1] to from[3] are what it reads
            // for the next three places.
            const double* from = x + i - offsets[t];
            const double w = weights[t];
            s0 = s0 + w * from[0];
            s1 = s1 + w * from[1];
            s2 = s2 + w * from[2];
            s3 = s3 + w * from[3];
        }
        out[i] = s0;
        out[i + 1] = s1;
        out[i + 2] = s2;
        out[i + 3] = s3;
    }
    for (; i < n; ++i) {
        out[i] = tap_place(x, i, offsets, weights, taps);
    }
}

// Fixes the walk to the scalar stretches. The terms are the source, y0, y1, x2 and x3, in that
// order.
void spin_row_scalar(double* out, Index lo, Index hi, const SpinTerm (&terms)[5], double q0, double q1, double c2,
                   double c3, const double* zeros, RowTally& tally) {
    spin_row_in_pieces<&spin_stretch_scalar<true>, &spin_stretch_scalar<false>>(out, lo, hi, terms, q0, q1, c2, c3,
                                                                               zeros, tally);
}

// The terms are y0 and y1, in that order.
void end_row_scalar(Index lo, Index hi, const SpinTerm (&terms)[2], double q0, double q1, const double* zeros,
                  double (&sums)[lanes]) {
    end_row_in_pieces<&end_sum_scalar>(lo, hi, terms, q0, q1, zeros, sums);
}

#if VARKEL_ODDS_X86
// Two doubles at a time (every x86-64 has SSE2): lanes 0 and 1, then 2 and 3.
template <bool Sources, bool Arrivals, bool Spread>
void row_stretch_sse2(double* __restrict x, const double* y0, double* y1, const double* __restrict x2,
                      const double* __restrict x3, Index n, double q0, double q1, double c2, double c3,
                      double spread, RowTally& t) {
    Index k = 0;
    const __m128d q0v = _mm_set1_pd(q0);
    const __m128d q1v = _mm_set1_pd(q1);
    const __m128d c2v = _mm_set1_pd(c2);
    const __m128d c3v = _mm_set1_pd(c3);
    const __m128d spreadv = _mm_set1_pd(spread);
    const __m128d least = _mm_set1_pd(negligible);
    const __m128d one = _mm_set1_pd(1.0);
    // Pair 0 carries lanes 0 and 1, pair 1 lanes 2 and 3. Starting from the tally's own values
    // adds each place straight onto them, one at a time.
    __m128d visits[2] = {_mm_loadu_pd(t.visits), _mm_loadu_pd(t.visits + 2)};
    __m128d states[2] = {_mm_loadu_pd(t.states), _mm_loadu_pd(t.states + 2)};
    for (; k + lanes <= n; k += lanes) {
        for (int h = 0; h < 2; ++h) {
            const Index at = k + 2 * h;
            // Starting from zero covers the variant with neither sources nor arrivals, where the
            // c2 term is the first one added.
            __m128d v = _mm_setzero_pd();
            if constexpr (Sources) {
                v = _mm_loadu_pd(x + at);
                if constexpr (Arrivals) {
                    v = _mm_add_pd(v, _mm_mul_pd(q0v, _mm_loadu_pd(y0 + at)));
                    v = _mm_add_pd(v, _mm_mul_pd(q1v, _mm_loadu_pd(y1 + at)));
                }
            } else if constexpr (Arrivals) {
                v = _mm_add_pd(_mm_mul_pd(q0v, _mm_loadu_pd(y0 + at)), _mm_mul_pd(q1v, _mm_loadu_pd(y1 + at)));
            }
            if constexpr (Arrivals) {
                // Must follow the load of y1 above, or these two arrivals would be lost.
                _mm_storeu_pd(y1 + at, _mm_setzero_pd());
            }
            v = _mm_add_pd(v, _mm_mul_pd(c2v, _mm_loadu_pd(x2 + at)));
            v = _mm_add_pd(v, _mm_mul_pd(c3v, _mm_loadu_pd(x3 + at)));
            if constexpr (Spread) {
                v = _mm_mul_pd(v, spreadv);
            }
            // The comparison gives all ones or all zeros for each lane. Masking v with it keeps or
            // zeroes the place, and masking 1.0 adds one to the count or nothing.
            const __m128d followed = _mm_cmpge_pd(v, least);
            const __m128d kept = _mm_and_pd(followed, v);
            _mm_storeu_pd(x + at, kept);
            visits[h] = _mm_add_pd(visits[h], kept);
            states[h] = _mm_add_pd(states[h], _mm_and_pd(followed, one));
        }
    }
    // The lanes go back to the tally before the tail runs, because the tail counts into the tally
    // itself. Storing them afterwards would overwrite what the tail had added.
    _mm_storeu_pd(t.visits, visits[0]);
    _mm_storeu_pd(t.visits + 2, visits[1]);
    _mm_storeu_pd(t.states, states[0]);
    _mm_storeu_pd(t.states + 2, states[1]);
    for (; k < n; ++k) {
        x[k] = t.follow(one_place<Sources, Arrivals, Spread>(x, y0, y1, x2, x3, k, q0, q1, c2, c3, spread), 0);
    }
}

void end_stretch_sse2(double* __restrict ends, const double* y0, double* y1, Index n, double q0, double q1,
                      bool clear, double (&sums)[lanes]) {
    Index k = 0;
    const __m128d q0v = _mm_set1_pd(q0);
    const __m128d q1v = _mm_set1_pd(q1);
    // Continues from the caller's sums, two lanes to a register.
    __m128d total[2] = {_mm_loadu_pd(sums), _mm_loadu_pd(sums + 2)};
    for (; k + lanes <= n; k += lanes) {
        for (int h = 0; h < 2; ++h) {
            const Index at = k + 2 * h;
            const __m128d mass =
                _mm_add_pd(_mm_mul_pd(q0v, _mm_loadu_pd(y0 + at)), _mm_mul_pd(q1v, _mm_loadu_pd(y1 + at)));
            if (clear) {
                _mm_storeu_pd(y1 + at, _mm_setzero_pd());
            }
            _mm_storeu_pd(ends + at, _mm_add_pd(_mm_loadu_pd(ends + at), mass));
            total[h] = _mm_add_pd(total[h], mass);
        }
    }
    // Stored before the tail, which adds straight into sums[0]; a later store would wipe out those
    // additions.
    _mm_storeu_pd(sums, total[0]);
    _mm_storeu_pd(sums + 2, total[1]);
    for (; k < n; ++k) {
        const double mass = q0 * y0[k] + q1 * y1[k];
        if (clear) {
            y1[k] = 0.0;
        }
        ends[k] += mass;
        sums[0] += mass;
    }
}

// The mass of two places of a spin, before it is dropped or kept.
template <bool Sources>
inline __m128d spin_pair(const double* src, const double* y0, const double* y1, const double* x2, const double* x3,
                         __m128d q0, __m128d q1, __m128d c2, __m128d c3) {
    // The product is made first and the source added to it below. Addition gives the same result
    // either way round, so this still matches src + q0 * y0 in the scalar form.
    __m128d v = _mm_mul_pd(q0, _mm_loadu_pd(y0));
    if constexpr (Sources) {
        v = _mm_add_pd(_mm_loadu_pd(src), v);
    }
    v = _mm_add_pd(v, _mm_mul_pd(q1, _mm_loadu_pd(y1)));
    v = _mm_add_pd(v, _mm_mul_pd(c2, _mm_loadu_pd(x2)));
    return _mm_add_pd(v, _mm_mul_pd(c3, _mm_loadu_pd(x3)));
}

// The SSE2 counterpart of spin_stretch_scalar, with each four handled as two pairs.
template <bool Sources>
void spin_stretch_sse2(double* __restrict out, const double* src, const double* y0, const double* y1,
                       const double* x2, const double* x3, Index n, double q0, double q1, double c2, double c3,
                       RowTally& t) {
    const __m128d q0v = _mm_set1_pd(q0);
    const __m128d q1v = _mm_set1_pd(q1);
    const __m128d c2v = _mm_set1_pd(c2);
    const __m128d c3v = _mm_set1_pd(c3);
    const __m128d least = _mm_set1_pd(spin_negligible);
    // Kept and dropped, each in a first and a second four (two pairs each).
    __m128d sums[2][2][2] = {};
    // `half` picks the first or second four of an eight, and `h` the pair within it: 0 for lanes 0
    // and 1, 1 for lanes 2 and 3. Places k + 6 and k + 7 are thus half 1, h 1.
    auto pair = [&](Index at, int half, int h) {
        // src is offset even when Sources is off and it is never read, so the caller still passes
        // a real row for it.
        const __m128d v = spin_pair<Sources>(src + at, y0 + at, y1 + at, x2 + at, x3 + at, q0v, q1v, c2v, c3v);
        const __m128d followed = _mm_cmpge_pd(v, least);
        const __m128d kept = _mm_and_pd(followed, v);
        _mm_storeu_pd(out + at, kept);
        sums[0][half][h] = _mm_add_pd(sums[0][half][h], kept);
        // The inverted mask picks out exactly the places that were stored as zero, so the dropped
        // mass is added up at its full value.
        sums[1][half][h] = _mm_add_pd(sums[1][half][h], _mm_andnot_pd(followed, v));
    };
    Index k = 0;
    for (; k + 2 * lanes <= n; k += 2 * lanes) {
        pair(k, 0, 0);
        pair(k + 2, 0, 1);
        pair(k + 4, 1, 0);
        pair(k + 6, 1, 1);
    }
    if (k + lanes <= n) {
        pair(k, 0, 0);
        pair(k + 2, 0, 1);
        k += lanes;
    }
    // The tail goes on from lane 0 of the first sums, as the scalar form does with first[0].
    // Starting a separate sum here would change the order of the additions.
    double kept_lane = _mm_cvtsd_f64(sums[0][0][0]);
    double dropped_lane = _mm_cvtsd_f64(sums[1][0][0]);
    for (; k < n; ++k) {
        out[k] = keep(one_spin_place<Sources>(src, y0, y1, x2, x3, k, q0, q1, c2, c3), kept_lane, dropped_lane);
    }
    // Puts lane 0 back and leaves lane 1, the upper half of the pair, as it was.
    sums[0][0][0] = _mm_move_sd(sums[0][0][0], _mm_set_sd(kept_lane));
    sums[1][0][0] = _mm_move_sd(sums[1][0][0], _mm_set_sd(dropped_lane));
    for (int h = 0; h < 2; ++h) {
        // First and second are joined before the caller's lanes are added, the same grouping as in
        // the scalar form.
        _mm_storeu_pd(t.visits + 2 * h,
                      _mm_add_pd(_mm_loadu_pd(t.visits + 2 * h), _mm_add_pd(sums[0][0][h], sums[0][1][h])));
        _mm_storeu_pd(t.dropped + 2 * h,
                      _mm_add_pd(_mm_loadu_pd(t.dropped + 2 * h), _mm_add_pd(sums[1][0][h], sums[1][1][h])));
    }
}

// Works in steps of two places and leaves at most one for the scalar loop.
void add_scaled_sse2(double* __restrict to, const double* __restrict from, Index n, double chance) {
    Index k = 0;
    const __m128d c = _mm_set1_pd(chance);
    for (; k + 2 <= n; k += 2) {
        _mm_storeu_pd(to + k, _mm_add_pd(_mm_loadu_pd(to + k), _mm_mul_pd(c, _mm_loadu_pd(from + k))));
    }
    for (; k < n; ++k) {
        to[k] += chance * from[k];
    }
}

void end_sum_sse2(const double* y0, const double* y1, Index n, double q0, double q1, double (&sums)[lanes]) {
    const __m128d q0v = _mm_set1_pd(q0);
    const __m128d q1v = _mm_set1_pd(q1);
    __m128d first[2] = {_mm_setzero_pd(), _mm_setzero_pd()};
    __m128d second[2] = {_mm_setzero_pd(), _mm_setzero_pd()};
    // The two products are added together before they join the sum, as in the scalar form; adding
    // them to the sum singly would round differently.
    auto pair = [&](Index at, __m128d& sum) {
        sum = _mm_add_pd(sum, _mm_add_pd(_mm_mul_pd(q0v, _mm_loadu_pd(y0 + at)),
                                         _mm_mul_pd(q1v, _mm_loadu_pd(y1 + at))));
    };
    Index k = 0;
    for (; k + 2 * lanes <= n; k += 2 * lanes) {
        pair(k, first[0]);
        pair(k + 2, first[1]);
        pair(k + 4, second[0]);
        pair(k + 6, second[1]);
    }
    if (k + lanes <= n) {
        pair(k, first[0]);
        pair(k + 2, first[1]);
        k += lanes;
    }
    // The tail carries on lane 0 of the first sum in a scalar, to be put back below.
    double lane = _mm_cvtsd_f64(first[0]);
    for (; k < n; ++k) {
        lane += q0 * y0[k] + q1 * y1[k];
    }
    first[0] = _mm_move_sd(first[0], _mm_set_sd(lane));
    _mm_storeu_pd(sums, _mm_add_pd(_mm_loadu_pd(sums), _mm_add_pd(first[0], second[0])));
    _mm_storeu_pd(sums + 2, _mm_add_pd(_mm_loadu_pd(sums + 2), _mm_add_pd(first[1], second[1])));
}

// Sixteen places at a time, in eight pairs: a sum waits on the one before
// it, and eight of them side by side keep the adder busy.
void tap_stretch_sse2(double* __restrict out, const double* x, Index n, const Index* offsets, const double* weights,
                      Index taps) {
    Index i = 0;
    // Rows shorter than sixteen, and the rest of longer ones, go through tap_place. It takes the
    // taps in the same order, so where the blocks end does not show in the results.
    for (; i + 16 <= n; i += 16) {
        __m128d s[8];
        for (__m128d& v : s) {
            v = _mm_setzero_pd();
        }
        for (Index t = 0; t < taps; ++t) {
            const double* from = x + i - offsets[t];
            const __m128d w = _mm_set1_pd(weights[t]);
            for (int k = 0; k < 8; ++k) {
                // Pair k covers places i + 2k and i + 2k + 1, so the eight pairs read from[0] to
                // from[15].
                s[k] = _mm_add_pd(s[k], _mm_mul_pd(w, _mm_loadu_pd(from + 2 * k)));
            }
        }
        for (int k = 0; k < 8; ++k) {
            _mm_storeu_pd(out + i + 2 * k, s[k]);
        }
    }
    for (; i < n; ++i) {
        out[i] = tap_place(x, i, offsets, weights, taps);
    }
}

// Goes through the generic walk: SSE2 is part of the baseline here, so these stretches need no
// target attribute.
void spin_row_sse2(double* out, Index lo, Index hi, const SpinTerm (&terms)[5], double q0, double q1, double c2,
                   double c3, const double* zeros, RowTally& tally) {
    spin_row_in_pieces<&spin_stretch_sse2<true>, &spin_stretch_sse2<false>>(out, lo, hi, terms, q0, q1, c2, c3,
                                                                               zeros, tally);
}

void end_row_sse2(Index lo, Index hi, const SpinTerm (&terms)[2], double q0, double q1, const double* zeros,
                  double (&sums)[lanes]) {
    end_row_in_pieces<&end_sum_sse2>(lo, hi, terms, q0, q1, zeros, sums);
}

// Four doubles at a time: lanes 0 to 3 are the four places.
VARKEL_ODDS_TARGET("avx2")
inline __m256d times_plus(__m256d a, __m256d b, __m256d sum) { return _mm256_add_pd(sum, _mm256_mul_pd(a, b)); }

// The four lanes fit in one register, so there is no inner loop over pairs. The order of additions
// is that of one_place.
template <bool Sources, bool Arrivals, bool Spread>
VARKEL_ODDS_TARGET("avx2")
void row_stretch_avx2(double* __restrict x, const double* y0, double* y1, const double* __restrict x2,
                      const double* __restrict x3, Index n, double q0, double q1, double c2, double c3,
                      double spread, RowTally& t) {
    Index k = 0;
    const __m256d q0v = _mm256_set1_pd(q0);
    const __m256d q1v = _mm256_set1_pd(q1);
    const __m256d c2v = _mm256_set1_pd(c2);
    const __m256d c3v = _mm256_set1_pd(c3);
    const __m256d spreadv = _mm256_set1_pd(spread);
    const __m256d least = _mm256_set1_pd(negligible);
    const __m256d one = _mm256_set1_pd(1.0);
    __m256d visits = _mm256_loadu_pd(t.visits);
    __m256d states = _mm256_loadu_pd(t.states);
    for (; k + lanes <= n; k += lanes) {
        __m256d v;
        if constexpr (Sources) {
            v = _mm256_loadu_pd(x + k);
            if constexpr (Arrivals) {
                // times_plus rounds the product and then the sum, as the scalar code does. A fused
                // multiply-add would round once and give different last bits.
                v = times_plus(q0v, _mm256_loadu_pd(y0 + k), v);
                v = times_plus(q1v, _mm256_loadu_pd(y1 + k), v);
            }
            v = times_plus(c2v, _mm256_loadu_pd(x2 + k), v);
        } else if constexpr (Arrivals) {
            v = _mm256_mul_pd(q0v, _mm256_loadu_pd(y0 + k));
            v = times_plus(q1v, _mm256_loadu_pd(y1 + k), v);
            v = times_plus(c2v, _mm256_loadu_pd(x2 + k), v);
        } else {
            // With neither sources nor arrivals the c2 product starts the sum directly, which
            // comes to the same value as adding it to zero.
            v = _mm256_mul_pd(c2v, _mm256_loadu_pd(x2 + k));
        }
        if constexpr (Arrivals) {
            // Only after y1 has been loaded, as in the other forms.
            _mm256_storeu_pd(y1 + k, _mm256_setzero_pd());
        }
        v = times_plus(c3v, _mm256_loadu_pd(x3 + k), v);
        if constexpr (Spread) {
            v = _mm256_mul_pd(v, spreadv);
        }
        // An ordered comparison: it is false for a NaN, as >= is in plain C++.
        const __m256d followed = _mm256_cmp_pd(v, least, _CMP_GE_OS);
        const __m256d kept = _mm256_and_pd(followed, v);
        _mm256_storeu_pd(x + k, kept);
        visits = _mm256_add_pd(visits, kept);
        states = _mm256_add_pd(states, _mm256_and_pd(followed, one));
    }
    // As in the SSE2 form, the tally must be up to date in memory before the tail adds to it.
    _mm256_storeu_pd(t.visits, visits);
    _mm256_storeu_pd(t.states, states);
    for (; k < n; ++k) {
        const double v = one_place<Sources, Arrivals, Spread>(x, y0, y1, x2, x3, k, q0, q1, c2, c3, spread);
        x[k] = t.follow(v, 0);
    }
}

// Walks in single fours like the other end stretches, not in eights like end_sum_avx2, since the
// forms of one kernel must group their places alike.
VARKEL_ODDS_TARGET("avx2")
void end_stretch_avx2(double* __restrict ends, const double* y0, double* y1, Index n, double q0, double q1,
                      bool clear, double (&sums)[lanes]) {
    Index k = 0;
    const __m256d q0v = _mm256_set1_pd(q0);
    const __m256d q1v = _mm256_set1_pd(q1);
    __m256d total = _mm256_loadu_pd(sums);
    for (; k + lanes <= n; k += lanes) {
        const __m256d mass =
            _mm256_add_pd(_mm256_mul_pd(q0v, _mm256_loadu_pd(y0 + k)), _mm256_mul_pd(q1v, _mm256_loadu_pd(y1 + k)));
        if (clear) {
            _mm256_storeu_pd(y1 + k, _mm256_setzero_pd());
        }
        _mm256_storeu_pd(ends + k, _mm256_add_pd(_mm256_loadu_pd(ends + k), mass));
        total = _mm256_add_pd(total, mass);
    }
    // Written back first, so that the tail adds to the finished sums[0].
    _mm256_storeu_pd(sums, total);
    for (; k < n; ++k) {
        const double mass = q0 * y0[k] + q1 * y1[k];
        if (clear) {
            y1[k] = 0.0;
        }
        ends[k] += mass;
        sums[0] += mass;
    }
}

// Four places of one_spin_place at once, with no threshold applied; keep_four does that
// afterwards.
template <bool Sources>
VARKEL_ODDS_TARGET("avx2")
inline __m256d spin_four(const double* src, const double* y0, const double* y1, const double* x2, const double* x3,
                         __m256d q0, __m256d q1, __m256d c2, __m256d c3) {
    __m256d v = _mm256_mul_pd(q0, _mm256_loadu_pd(y0));
    if constexpr (Sources) {
        v = _mm256_add_pd(_mm256_loadu_pd(src), v);
    }
    v = times_plus(q1, _mm256_loadu_pd(y1), v);
    v = times_plus(c2, _mm256_loadu_pd(x2), v);
    return times_plus(c3, _mm256_loadu_pd(x3), v);
}

// Four places of a spin stored, what is kept and what is dropped added to
// their sums.
VARKEL_ODDS_TARGET("avx2")
inline void keep_four(double* out, __m256d v, __m256d least, __m256d& kept_sum, __m256d& dropped_sum) {
    // The vector counterpart of keep: the mask splits v into a part that is stored and summed and
    // a part that is only summed.
    const __m256d followed = _mm256_cmp_pd(v, least, _CMP_GE_OS);
    const __m256d kept = _mm256_and_pd(followed, v);
    _mm256_storeu_pd(out, kept);
    kept_sum = _mm256_add_pd(kept_sum, kept);
    dropped_sum = _mm256_add_pd(dropped_sum, _mm256_andnot_pd(followed, v));
}

// Uses one register for each of the four sums, kept and dropped, first and second.
template <bool Sources>
VARKEL_ODDS_TARGET("avx2")
void spin_stretch_avx2(double* __restrict out, const double* src, const double* y0, const double* y1,
                       const double* x2, const double* x3, Index n, double q0, double q1, double c2, double c3,
                       RowTally& t) {
    const __m256d q0v = _mm256_set1_pd(q0);
    const __m256d q1v = _mm256_set1_pd(q1);
    const __m256d c2v = _mm256_set1_pd(c2);
    const __m256d c3v = _mm256_set1_pd(c3);
    const __m256d least = _mm256_set1_pd(spin_negligible);
    __m256d first = _mm256_setzero_pd();
    __m256d second = _mm256_setzero_pd();
    __m256d lost_first = _mm256_setzero_pd();
    __m256d lost_second = _mm256_setzero_pd();
    Index k = 0;
    for (; k + 2 * lanes <= n; k += 2 * lanes) {
        // Both fours are worked out before either is stored, which is sound only because out does
        // not overlap the rows being read.
        const __m256d a = spin_four<Sources>(src + k, y0 + k, y1 + k, x2 + k, x3 + k, q0v, q1v, c2v, c3v);
        const __m256d b = spin_four<Sources>(src + k + lanes, y0 + k + lanes, y1 + k + lanes, x2 + k + lanes,
                                             x3 + k + lanes, q0v, q1v, c2v, c3v);
        keep_four(out + k, a, least, first, lost_first);
        keep_four(out + k + lanes, b, least, second, lost_second);
    }
    if (k + lanes <= n) {
        keep_four(out + k, spin_four<Sources>(src + k, y0 + k, y1 + k, x2 + k, x3 + k, q0v, q1v, c2v, c3v), least,
                  first, lost_first);
        k += lanes;
    }
    // The last places into lane 0, kept in registers: a lane written to
    // memory and read back as part of the vector would stall the load.
    double kept_lane = _mm256_cvtsd_f64(first);
    double dropped_lane = _mm256_cvtsd_f64(lost_first);
    for (; k < n; ++k) {
        out[k] = keep(one_spin_place<Sources>(src, y0, y1, x2, x3, k, q0, q1, c2, c3), kept_lane, dropped_lane);
    }
    // A blend mask of 1 takes lane 0 alone from the new value. The upper half of the widened
    // register is undefined after the cast, and the blend never picks from it.
    first = _mm256_blend_pd(first, _mm256_castpd128_pd256(_mm_set_sd(kept_lane)), 1);
    lost_first = _mm256_blend_pd(lost_first, _mm256_castpd128_pd256(_mm_set_sd(dropped_lane)), 1);
    // Same grouping as the scalar form: first plus second, and then the tally.
    _mm256_storeu_pd(t.visits, _mm256_add_pd(_mm256_loadu_pd(t.visits), _mm256_add_pd(first, second)));
    _mm256_storeu_pd(t.dropped, _mm256_add_pd(_mm256_loadu_pd(t.dropped), _mm256_add_pd(lost_first, lost_second)));
}

// Leaves at most three places for the scalar loop.
VARKEL_ODDS_TARGET("avx2")
void add_scaled_avx2(double* __restrict to, const double* __restrict from, Index n, double chance) {
    Index k = 0;
    const __m256d c = _mm256_set1_pd(chance);
    for (; k + 4 <= n; k += 4) {
        _mm256_storeu_pd(to + k, times_plus(c, _mm256_loadu_pd(from + k), _mm256_loadu_pd(to + k)));
    }
    for (; k < n; ++k) {
        to[k] += chance * from[k];
    }
}

// The mass of four places as one vector, both products added before the caller puts it into a sum.
VARKEL_ODDS_TARGET("avx2")
inline __m256d end_four(const double* y0, const double* y1, __m256d q0, __m256d q1) {
    return _mm256_add_pd(_mm256_mul_pd(q0, _mm256_loadu_pd(y0)), _mm256_mul_pd(q1, _mm256_loadu_pd(y1)));
}

// AVX2 form of end_sum_scalar, with the first and second fours of each eight in a register each.
VARKEL_ODDS_TARGET("avx2")
void end_sum_avx2(const double* y0, const double* y1, Index n, double q0, double q1, double (&sums)[lanes]) {
    const __m256d q0v = _mm256_set1_pd(q0);
    const __m256d q1v = _mm256_set1_pd(q1);
    __m256d first = _mm256_setzero_pd();
    __m256d second = _mm256_setzero_pd();
    Index k = 0;
    for (; k + 2 * lanes <= n; k += 2 * lanes) {
        first = _mm256_add_pd(first, end_four(y0 + k, y1 + k, q0v, q1v));
        second = _mm256_add_pd(second, end_four(y0 + k + lanes, y1 + k + lanes, q0v, q1v));
    }
    if (k + lanes <= n) {
        first = _mm256_add_pd(first, end_four(y0 + k, y1 + k, q0v, q1v));
        k += lanes;
    }
    // Lane 0 is taken out for the tail, so that its places are added after the fours and in order.
    double lane = _mm256_cvtsd_f64(first);
    for (; k < n; ++k) {
        lane += q0 * y0[k] + q1 * y1[k];
    }
    // Returns the carried lane to the vector and keeps lanes 1 to 3.
    first = _mm256_blend_pd(first, _mm256_castpd128_pd256(_mm_set_sd(lane)), 1);
    _mm256_storeu_pd(sums, _mm256_add_pd(_mm256_loadu_pd(sums), _mm256_add_pd(first, second)));
}

// Thirty-two places at a time, in eight fours: each tap's weight is loaded
// once for all of them, and the sums stay in registers, enough of them side
// by side that the adder never waits on one.
VARKEL_ODDS_TARGET("avx2")
void tap_stretch_avx2(double* __restrict out, const double* x, Index n, const Index* offsets, const double* weights,
                      Index taps) {
    Index i = 0;
    // Up to 31 places can be left for tap_place. With n = 70 the loop fills places 0 .. 63 and
    // leaves six.
    for (; i + 32 <= n; i += 32) {
        __m256d s0 = _mm256_setzero_pd();
        __m256d s1 = s0;
        __m256d s2 = s0;
        __m256d s3 = s0;
        __m256d s4 = s0;
        __m256d s5 = s0;
        __m256d s6 = s0;
        __m256d s7 = s0;
        for (Index t = 0; t < taps; ++t) {
            const double* from = x + i - offsets[t];
            // Eight sums, the weight and a product in the making fit within the sixteen vector
            // registers of x86-64. A wider block would push sums out to memory.
            const __m256d w = _mm256_broadcast_sd(weights + t);
            s0 = times_plus(w, _mm256_loadu_pd(from), s0);
            s1 = times_plus(w, _mm256_loadu_pd(from + 4), s1);
            s2 = times_plus(w, _mm256_loadu_pd(from + 8), s2);
            s3 = times_plus(w, _mm256_loadu_pd(from + 12), s3);
            s4 = times_plus(w, _mm256_loadu_pd(from + 16), s4);
            s5 = times_plus(w, _mm256_loadu_pd(from + 20), s5);
            s6 = times_plus(w, _mm256_loadu_pd(from + 24), s6);
            s7 = times_plus(w, _mm256_loadu_pd(from + 28), s7);
        }
        _mm256_storeu_pd(out + i, s0);
        _mm256_storeu_pd(out + i + 4, s1);
        _mm256_storeu_pd(out + i + 8, s2);
        _mm256_storeu_pd(out + i + 12, s3);
        _mm256_storeu_pd(out + i + 16, s4);
        _mm256_storeu_pd(out + i + 20, s5);
        _mm256_storeu_pd(out + i + 24, s6);
        _mm256_storeu_pd(out + i + 28, s7);
    }
    for (; i < n; ++i) {
        out[i] = tap_place(x, i, offsets, weights, taps);
    }
}

// Repeats the walk of spin_row_in_pieces with direct calls, for the reason given at end_row_avx2.
// A change to the order of the terms there must be made here as well.
VARKEL_ODDS_TARGET("avx2")
void spin_row_avx2(double* out, Index lo, Index hi, const SpinTerm (&terms)[5], double q0, double q1, double c2,
                   double c3, const double* zeros, RowTally& tally) {
    PieceWalk<5> walk(lo, hi, terms);
    Index a = 0;
    Index b = 0;
    unsigned holds = 0;
    while (walk.next(a, b, holds)) {
        const Index n = b - a + 1;
        const double* y0 = term_at(terms, holds, 1, a, zeros);
        const double* y1 = term_at(terms, holds, 2, a, zeros);
        const double* x2 = term_at(terms, holds, 3, a, zeros);
        const double* x3 = term_at(terms, holds, 4, a, zeros);
        if ((holds & 1u) != 0) {
            spin_stretch_avx2<true>(out + a, terms[0].at + a, y0, y1, x2, x3, n, q0, q1, c2, c3, tally);
        } else {
            // The source pointer is not read in this variant, but the stretch still does
            // arithmetic on it, so it gets the zeros.
            spin_stretch_avx2<false>(out + a, zeros, y0, y1, x2, x3, n, q0, q1, c2, c3, tally);
        }
    }
}

// Walked here rather than by end_row_in_pieces: a function compiled for
// AVX2 may take the AVX2 sum inline, a generic walk may not.
VARKEL_ODDS_TARGET("avx2")
void end_row_avx2(Index lo, Index hi, const SpinTerm (&terms)[2], double q0, double q1, const double* zeros,
                  double (&sums)[lanes]) {
    PieceWalk<2> walk(lo, hi, terms);
    Index a = 0;
    Index b = 0;
    unsigned holds = 0;
    while (walk.next(a, b, holds)) {
        end_sum_avx2(term_at(terms, holds, 0, a, zeros), term_at(terms, holds, 1, a, zeros), b - a + 1, q0, q1,
                     sums);
    }
}

// Tells whether AVX2 instructions can run here. That takes support from the operating system as
// well as the processor, since the system has to save the wide registers when it switches threads.
bool avx2_here() {
#if defined(_MSC_VER) && !defined(__clang__)
    int info[4] = {};
    __cpuid(info, 0);
    // Leaf 0 reports the highest leaf there is. Leaf 7, which holds the AVX2 bit, may be asked for
    // only if it exists.
    if (info[0] < 7) {
        return false;
    }
    __cpuid(info, 1);
    // Bit 27 says that the system has enabled xgetbv, which faults otherwise, so it must be tested
    // first and && must stop there. The mask 6 then asks for both the SSE and the AVX register
    // state to be saved.
    const bool os_saves_ymm = (info[2] & (1 << 27)) != 0 && (_xgetbv(0) & 6) == 6;
    __cpuidex(info, 7, 0);
    // The array holds eax, ebx, ecx and edx in that order, and AVX2 is bit 5 of ebx.
    return os_saves_ymm && (info[1] & (1 << 5)) != 0;
#else
    // The builtin takes the operating system's support into account too.
    return __builtin_cpu_supports("avx2");
#endif
}

bool has_avx2() {
    // Asked once and remembered. Initialisation of a local static is thread-safe, so first calls
    // from several threads do no harm.
    static const bool avx2 = avx2_here();
    return avx2;
}
#endif

// Every variant of every kernel, by form.
struct Forms {
    RowStretch row[8];  // by sources * 4 + arrivals * 2 + spread
    EndStretch end;
    EndSum end_sum;
    void (*add)(double*, const double*, Index, double);
    SpinRow spin_row;
    EndRow end_row;
    TapStretch taps;
};

// Builds the table of one form by pasting its name onto each kernel's. The entries are matched by
// position, so they must stay in the order of the fields of Forms, and the eight row variants must
// count up in binary from all false to all true.
#define VARKEL_ODDS_FORMS(form)                                                                              \
    Forms {                                                                                                  \
        {&row_stretch_##form<false, false, false>, &row_stretch_##form<false, false, true>,                  \
         &row_stretch_##form<false, true, false>, &row_stretch_##form<false, true, true>,                    \
         &row_stretch_##form<true, false, false>, &row_stretch_##form<true, false, true>,                    \
         &row_stretch_##form<true, true, false>, &row_stretch_##form<true, true, true>},                     \
            &end_stretch_##form, &end_sum_##form, &add_scaled_##form, &spin_row_##form, &end_row_##form,    \
            &tap_stretch_##form                                                                              \
    }

// One table for each form. Their addresses also identify the forms: row_form compares against
// them.
const Forms scalar_forms = VARKEL_ODDS_FORMS(scalar);
#if VARKEL_ODDS_X86
const Forms sse2_forms = VARKEL_ODDS_FORMS(sse2);
const Forms avx2_forms = VARKEL_ODDS_FORMS(avx2);
#endif
#undef VARKEL_ODDS_FORMS

// On x86 the fallback is SSE2, never scalar, so there the scalar form runs only when use_row_form
// asks for it.
RowForm widest_form() {
#if VARKEL_ODDS_X86
    return has_avx2() ? RowForm::avx2 : RowForm::sse2;
#else
    return RowForm::scalar;
#endif
}

// The form in use; a relaxed load per call, the kernels' own work being rows long.
std::atomic<const Forms*> in_use{nullptr};

// Does not check that the processor can run the form; callers do that first. A form this build
// does not have falls through to the scalar table.
const Forms& forms_of(RowForm form) {
    switch (form) {
#if VARKEL_ODDS_X86
        case RowForm::avx2: return avx2_forms;
        case RowForm::sse2: return sse2_forms;
#endif
        default: return scalar_forms;
    }
}

const Forms& forms() {
    // Relaxed order is enough because the tables are constant and nothing else is published
    // through the pointer. Threads that find it empty together work out the same widest form and
    // store the same address.
    const Forms* f = in_use.load(std::memory_order_relaxed);
    if (f == nullptr) {
        f = &forms_of(widest_form());
        in_use.store(f, std::memory_order_relaxed);
    }
    return *f;
}

}  // namespace

// True only for a form that is both compiled in and able to run on this processor.
bool row_form_available(RowForm form) {
    switch (form) {
        case RowForm::scalar: return true;
#if VARKEL_ODDS_X86
        case RowForm::sse2: return true;
        case RowForm::avx2: return has_avx2();
#endif
        default: return false;
    }
}

RowForm row_form() {
    // Goes through forms(), so asking before any kernel has been used settles the form instead of
    // reporting none.
    const Forms* f = &forms();
#if VARKEL_ODDS_X86
    if (f == &avx2_forms) {
        return RowForm::avx2;
    }
    if (f == &sse2_forms) {
        return RowForm::sse2;
    }
#endif
    return RowForm::scalar;
}

bool use_row_form(RowForm form) {
    // Checked before anything is stored: a refused form leaves the current one in use, and an AVX2
    // table on a processor without AVX2 would end in an illegal instruction.
    if (!row_form_available(form)) {
        return false;
    }
    // Takes effect for pointers fetched from now on. One that a caller already holds keeps running
    // its old form.
    in_use.store(&forms_of(form), std::memory_order_relaxed);
    return true;
}

RowStretch row_stretch(bool sources, bool arrivals, bool spread) {
    // With sources and spread but no arrivals the index is 4 + 0 + 1 = 5, the <true, false, true>
    // variant.
    return forms().row[(sources ? 4 : 0) + (arrivals ? 2 : 0) + (spread ? 1 : 0)];
}

// The pointer may be fetched once and used for many rows, which spares the atomic load on each.
EndStretch end_stretch() { return forms().end; }

EndSum end_sum() { return forms().end_sum; }

SpinRow spin_row() { return forms().spin_row; }

EndRow end_row() { return forms().end_row; }

// Looks the form up on every call, unlike the kernels handed out as pointers, so a switch of form
// takes effect at the next call.
void add_scaled(double* to, const double* from, std::int64_t n, double chance) { forms().add(to, from, n, chance); }

TapStretch tap_stretch() { return forms().taps; }

}  // namespace varkel::odds
