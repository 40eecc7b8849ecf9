#include "odds/engine/row_kernels.hpp"

#include <atomic>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#define VARKEL_ODDS_X86 1
#include <immintrin.h>
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#define VARKEL_ODDS_TARGET(features)
#else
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
        y1[k] = 0.0;
    }
    v = v + c2 * x2[k] + c3 * x3[k];
    if constexpr (Spread) {
        v *= spread;
    }
    return v;
}

// One place of a spin forward, as every form adds it.
template <bool Sources>
inline double one_spin_place(const double* src, const double* y0, const double* y1, const double* x2,
                             const double* x3, Index k, double q0, double q1, double c2, double c3) {
    double v = 0.0;
    if constexpr (Sources) {
        v = src[k] + q0 * y0[k];
    } else {
        v = q0 * y0[k];
    }
    return v + q1 * y1[k] + c2 * x2[k] + c3 * x3[k];
}

// Places lo .. hi cut where any of `terms` starts or stops holding: each
// piece in order, with bit k of its mask set where term k holds.
template <std::size_t N>
struct Pieces {
    Index from[2 * N + 1];
    Index to[2 * N + 1];
    unsigned holds[2 * N + 1];
    std::size_t count = 0;

    Pieces(Index lo, Index hi, const SpinTerm (&terms)[N]) {
        Index cuts[2 * N + 1];
        std::size_t n = 0;
        for (const SpinTerm& t : terms) {
            if (t.lo > t.hi) {
                continue;
            }
            if (t.lo > lo && t.lo <= hi) {
                cuts[n++] = t.lo;
            }
            if (t.hi >= lo && t.hi < hi) {
                cuts[n++] = t.hi + 1;
            }
        }
        cuts[n++] = hi + 1;
        for (std::size_t k = 1; k < n; ++k) {
            for (std::size_t j = k; j > 0 && cuts[j] < cuts[j - 1]; --j) {
                const Index swap = cuts[j];
                cuts[j] = cuts[j - 1];
                cuts[j - 1] = swap;
            }
        }
        Index start = lo;
        for (std::size_t k = 0; k < n; ++k) {
            if (cuts[k] <= start) {
                continue;
            }
            unsigned mask = 0;
            for (std::size_t t = 0; t < N; ++t) {
                if (terms[t].lo <= start && cuts[k] - 1 <= terms[t].hi) {
                    mask |= 1u << t;
                }
            }
            from[count] = start;
            to[count] = cuts[k] - 1;
            holds[count] = mask;
            ++count;
            start = cuts[k];
        }
    }
};

// Term t's places from `at` on, or the zeros where it holds nothing.
template <std::size_t N>
inline const double* term_at(const SpinTerm (&terms)[N], unsigned holds, std::size_t t, Index at,
                             const double* zeros) {
    return (holds & (1u << t)) != 0 ? terms[t].at + at : zeros;
}

// One double at a time, in the lanes the vector forms use.
template <bool Sources, bool Arrivals, bool Spread>
void row_stretch_scalar(double* __restrict x, const double* y0, double* y1, const double* __restrict x2,
                        const double* __restrict x3, Index n, double q0, double q1, double c2, double c3,
                        double spread, RowTally& t) {
    Index k = 0;
    for (; k + lanes <= n; k += lanes) {
        for (int l = 0; l < lanes; ++l) {
            x[k + l] = t.follow(one_place<Sources, Arrivals, Spread>(x, y0, y1, x2, x3, k + l, q0, q1, c2, c3, spread),
                                l);
        }
    }
    for (; k < n; ++k) {
        x[k] = t.follow(one_place<Sources, Arrivals, Spread>(x, y0, y1, x2, x3, k, q0, q1, c2, c3, spread), 0);
    }
}

void end_stretch_scalar(double* __restrict ends, const double* y0, double* y1, Index n, double q0, double q1,
                        bool clear, double (&sums)[lanes]) {
    Index k = 0;
    for (; k + lanes <= n; k += lanes) {
        for (int l = 0; l < lanes; ++l) {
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

// The mass of one place of a spin, dropped below `negligible`, added to its
// lane; the states are not counted (the pass bounds what it drops by the
// places it computes).
inline double keep(double x, double& lane) {
    const double kept = x >= negligible ? x : 0.0;
    lane += kept;
    return kept;
}

template <bool Sources>
void spin_stretch_scalar(double* __restrict out, const double* src, const double* y0, const double* y1,
                         const double* x2, const double* x3, Index n, double q0, double q1, double c2, double c3,
                         RowTally& t) {
    Index k = 0;
    for (; k + lanes <= n; k += lanes) {
        for (int l = 0; l < lanes; ++l) {
            out[k + l] = keep(one_spin_place<Sources>(src, y0, y1, x2, x3, k + l, q0, q1, c2, c3), t.visits[l]);
        }
    }
    for (; k < n; ++k) {
        out[k] = keep(one_spin_place<Sources>(src, y0, y1, x2, x3, k, q0, q1, c2, c3), t.visits[0]);
    }
}

// Place by place: every form makes the same one product and one sum.
void add_scaled_scalar(double* __restrict to, const double* __restrict from, Index n, double chance) {
    for (Index k = 0; k < n; ++k) {
        to[k] += chance * from[k];
    }
}

void end_sum_scalar(const double* y0, const double* y1, Index n, double q0, double q1, double (&sums)[lanes]) {
    Index k = 0;
    for (; k + lanes <= n; k += lanes) {
        for (int l = 0; l < lanes; ++l) {
            sums[l] += q0 * y0[k + l] + q1 * y1[k + l];
        }
    }
    for (; k < n; ++k) {
        sums[0] += q0 * y0[k] + q1 * y1[k];
    }
}

void spin_row_scalar(double* out, Index lo, Index hi, const SpinTerm (&terms)[5], double q0, double q1, double c2,
                     double c3, const double* zeros, RowTally& tally) {
    const Pieces<5> pieces(lo, hi, terms);
    for (std::size_t k = 0; k < pieces.count; ++k) {
        const Index a = pieces.from[k];
        const unsigned holds = pieces.holds[k];
        const auto stretch = (holds & 1u) != 0 ? &spin_stretch_scalar<true> : &spin_stretch_scalar<false>;
        stretch(out + a, term_at(terms, holds, 0, a, zeros), term_at(terms, holds, 1, a, zeros),
                term_at(terms, holds, 2, a, zeros), term_at(terms, holds, 3, a, zeros),
                term_at(terms, holds, 4, a, zeros), pieces.to[k] - a + 1, q0, q1, c2, c3, tally);
    }
}

void end_row_scalar(Index lo, Index hi, const SpinTerm (&terms)[2], double q0, double q1, const double* zeros,
                    double (&sums)[lanes]) {
    const Pieces<2> pieces(lo, hi, terms);
    for (std::size_t k = 0; k < pieces.count; ++k) {
        const Index a = pieces.from[k];
        end_sum_scalar(term_at(terms, pieces.holds[k], 0, a, zeros), term_at(terms, pieces.holds[k], 1, a, zeros),
                       pieces.to[k] - a + 1, q0, q1, sums);
    }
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
    __m128d visits[2] = {_mm_loadu_pd(t.visits), _mm_loadu_pd(t.visits + 2)};
    __m128d states[2] = {_mm_loadu_pd(t.states), _mm_loadu_pd(t.states + 2)};
    for (; k + lanes <= n; k += lanes) {
        for (int h = 0; h < 2; ++h) {
            const Index at = k + 2 * h;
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
                _mm_storeu_pd(y1 + at, _mm_setzero_pd());
            }
            v = _mm_add_pd(v, _mm_mul_pd(c2v, _mm_loadu_pd(x2 + at)));
            v = _mm_add_pd(v, _mm_mul_pd(c3v, _mm_loadu_pd(x3 + at)));
            if constexpr (Spread) {
                v = _mm_mul_pd(v, spreadv);
            }
            const __m128d followed = _mm_cmpge_pd(v, least);
            const __m128d kept = _mm_and_pd(followed, v);
            _mm_storeu_pd(x + at, kept);
            visits[h] = _mm_add_pd(visits[h], kept);
            states[h] = _mm_add_pd(states[h], _mm_and_pd(followed, one));
        }
    }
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

template <bool Sources>
void spin_stretch_sse2(double* __restrict out, const double* src, const double* y0, const double* y1,
                       const double* x2, const double* x3, Index n, double q0, double q1, double c2, double c3,
                       RowTally& t) {
    Index k = 0;
    const __m128d q0v = _mm_set1_pd(q0);
    const __m128d q1v = _mm_set1_pd(q1);
    const __m128d c2v = _mm_set1_pd(c2);
    const __m128d c3v = _mm_set1_pd(c3);
    const __m128d least = _mm_set1_pd(negligible);
    __m128d visits[2] = {_mm_loadu_pd(t.visits), _mm_loadu_pd(t.visits + 2)};
    for (; k + lanes <= n; k += lanes) {
        for (int h = 0; h < 2; ++h) {
            const Index at = k + 2 * h;
            __m128d v = _mm_mul_pd(q0v, _mm_loadu_pd(y0 + at));
            if constexpr (Sources) {
                v = _mm_add_pd(_mm_loadu_pd(src + at), v);
            }
            v = _mm_add_pd(v, _mm_mul_pd(q1v, _mm_loadu_pd(y1 + at)));
            v = _mm_add_pd(v, _mm_mul_pd(c2v, _mm_loadu_pd(x2 + at)));
            v = _mm_add_pd(v, _mm_mul_pd(c3v, _mm_loadu_pd(x3 + at)));
            const __m128d kept = _mm_and_pd(_mm_cmpge_pd(v, least), v);
            _mm_storeu_pd(out + at, kept);
            visits[h] = _mm_add_pd(visits[h], kept);
        }
    }
    _mm_storeu_pd(t.visits, visits[0]);
    _mm_storeu_pd(t.visits + 2, visits[1]);
    for (; k < n; ++k) {
        out[k] = keep(one_spin_place<Sources>(src, y0, y1, x2, x3, k, q0, q1, c2, c3), t.visits[0]);
    }
}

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
    Index k = 0;
    const __m128d q0v = _mm_set1_pd(q0);
    const __m128d q1v = _mm_set1_pd(q1);
    __m128d total[2] = {_mm_loadu_pd(sums), _mm_loadu_pd(sums + 2)};
    for (; k + lanes <= n; k += lanes) {
        for (int h = 0; h < 2; ++h) {
            const Index at = k + 2 * h;
            total[h] = _mm_add_pd(total[h], _mm_add_pd(_mm_mul_pd(q0v, _mm_loadu_pd(y0 + at)),
                                                       _mm_mul_pd(q1v, _mm_loadu_pd(y1 + at))));
        }
    }
    _mm_storeu_pd(sums, total[0]);
    _mm_storeu_pd(sums + 2, total[1]);
    for (; k < n; ++k) {
        sums[0] += q0 * y0[k] + q1 * y1[k];
    }
}

void spin_row_sse2(double* out, Index lo, Index hi, const SpinTerm (&terms)[5], double q0, double q1, double c2,
                   double c3, const double* zeros, RowTally& tally) {
    const Pieces<5> pieces(lo, hi, terms);
    for (std::size_t k = 0; k < pieces.count; ++k) {
        const Index a = pieces.from[k];
        const unsigned holds = pieces.holds[k];
        const auto stretch = (holds & 1u) != 0 ? &spin_stretch_sse2<true> : &spin_stretch_sse2<false>;
        stretch(out + a, term_at(terms, holds, 0, a, zeros), term_at(terms, holds, 1, a, zeros),
                term_at(terms, holds, 2, a, zeros), term_at(terms, holds, 3, a, zeros),
                term_at(terms, holds, 4, a, zeros), pieces.to[k] - a + 1, q0, q1, c2, c3, tally);
    }
}

void end_row_sse2(Index lo, Index hi, const SpinTerm (&terms)[2], double q0, double q1, const double* zeros,
                  double (&sums)[lanes]) {
    const Pieces<2> pieces(lo, hi, terms);
    for (std::size_t k = 0; k < pieces.count; ++k) {
        const Index a = pieces.from[k];
        end_sum_sse2(term_at(terms, pieces.holds[k], 0, a, zeros), term_at(terms, pieces.holds[k], 1, a, zeros),
                     pieces.to[k] - a + 1, q0, q1, sums);
    }
}

// Four doubles at a time: lanes 0 to 3 are the four places.
VARKEL_ODDS_TARGET("avx2")
inline __m256d times_plus(__m256d a, __m256d b, __m256d sum) { return _mm256_add_pd(sum, _mm256_mul_pd(a, b)); }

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
                v = times_plus(q0v, _mm256_loadu_pd(y0 + k), v);
                v = times_plus(q1v, _mm256_loadu_pd(y1 + k), v);
            }
            v = times_plus(c2v, _mm256_loadu_pd(x2 + k), v);
        } else if constexpr (Arrivals) {
            v = _mm256_mul_pd(q0v, _mm256_loadu_pd(y0 + k));
            v = times_plus(q1v, _mm256_loadu_pd(y1 + k), v);
            v = times_plus(c2v, _mm256_loadu_pd(x2 + k), v);
        } else {
            v = _mm256_mul_pd(c2v, _mm256_loadu_pd(x2 + k));
        }
        if constexpr (Arrivals) {
            _mm256_storeu_pd(y1 + k, _mm256_setzero_pd());
        }
        v = times_plus(c3v, _mm256_loadu_pd(x3 + k), v);
        if constexpr (Spread) {
            v = _mm256_mul_pd(v, spreadv);
        }
        const __m256d followed = _mm256_cmp_pd(v, least, _CMP_GE_OS);
        const __m256d kept = _mm256_and_pd(followed, v);
        _mm256_storeu_pd(x + k, kept);
        visits = _mm256_add_pd(visits, kept);
        states = _mm256_add_pd(states, _mm256_and_pd(followed, one));
    }
    _mm256_storeu_pd(t.visits, visits);
    _mm256_storeu_pd(t.states, states);
    for (; k < n; ++k) {
        const double v = one_place<Sources, Arrivals, Spread>(x, y0, y1, x2, x3, k, q0, q1, c2, c3, spread);
        x[k] = t.follow(v, 0);
    }
}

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

template <bool Sources>
VARKEL_ODDS_TARGET("avx2")
void spin_stretch_avx2(double* __restrict out, const double* src, const double* y0, const double* y1,
                       const double* x2, const double* x3, Index n, double q0, double q1, double c2, double c3,
                       RowTally& t) {
    Index k = 0;
    const __m256d q0v = _mm256_set1_pd(q0);
    const __m256d q1v = _mm256_set1_pd(q1);
    const __m256d c2v = _mm256_set1_pd(c2);
    const __m256d c3v = _mm256_set1_pd(c3);
    const __m256d least = _mm256_set1_pd(negligible);
    __m256d visits = _mm256_loadu_pd(t.visits);
    for (; k + lanes <= n; k += lanes) {
        __m256d v = _mm256_mul_pd(q0v, _mm256_loadu_pd(y0 + k));
        if constexpr (Sources) {
            v = _mm256_add_pd(_mm256_loadu_pd(src + k), v);
        }
        v = times_plus(q1v, _mm256_loadu_pd(y1 + k), v);
        v = times_plus(c2v, _mm256_loadu_pd(x2 + k), v);
        v = times_plus(c3v, _mm256_loadu_pd(x3 + k), v);
        const __m256d kept = _mm256_and_pd(_mm256_cmp_pd(v, least, _CMP_GE_OS), v);
        _mm256_storeu_pd(out + k, kept);
        visits = _mm256_add_pd(visits, kept);
    }
    _mm256_storeu_pd(t.visits, visits);
    for (; k < n; ++k) {
        out[k] = keep(one_spin_place<Sources>(src, y0, y1, x2, x3, k, q0, q1, c2, c3), t.visits[0]);
    }
}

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

VARKEL_ODDS_TARGET("avx2")
void end_sum_avx2(const double* y0, const double* y1, Index n, double q0, double q1, double (&sums)[lanes]) {
    Index k = 0;
    const __m256d q0v = _mm256_set1_pd(q0);
    const __m256d q1v = _mm256_set1_pd(q1);
    __m256d total = _mm256_loadu_pd(sums);
    for (; k + lanes <= n; k += lanes) {
        total = _mm256_add_pd(total, _mm256_add_pd(_mm256_mul_pd(q0v, _mm256_loadu_pd(y0 + k)),
                                                   _mm256_mul_pd(q1v, _mm256_loadu_pd(y1 + k))));
    }
    _mm256_storeu_pd(sums, total);
    for (; k < n; ++k) {
        sums[0] += q0 * y0[k] + q1 * y1[k];
    }
}

VARKEL_ODDS_TARGET("avx2")
void spin_row_avx2(double* out, Index lo, Index hi, const SpinTerm (&terms)[5], double q0, double q1, double c2,
                   double c3, const double* zeros, RowTally& tally) {
    const Pieces<5> pieces(lo, hi, terms);
    for (std::size_t k = 0; k < pieces.count; ++k) {
        const Index a = pieces.from[k];
        const unsigned holds = pieces.holds[k];
        const Index n = pieces.to[k] - a + 1;
        const double* y0 = term_at(terms, holds, 1, a, zeros);
        const double* y1 = term_at(terms, holds, 2, a, zeros);
        const double* x2 = term_at(terms, holds, 3, a, zeros);
        const double* x3 = term_at(terms, holds, 4, a, zeros);
        if ((holds & 1u) != 0) {
            spin_stretch_avx2<true>(out + a, terms[0].at + a, y0, y1, x2, x3, n, q0, q1, c2, c3, tally);
        } else {
            spin_stretch_avx2<false>(out + a, zeros, y0, y1, x2, x3, n, q0, q1, c2, c3, tally);
        }
    }
}

VARKEL_ODDS_TARGET("avx2")
void end_row_avx2(Index lo, Index hi, const SpinTerm (&terms)[2], double q0, double q1, const double* zeros,
                  double (&sums)[lanes]) {
    const Pieces<2> pieces(lo, hi, terms);
    for (std::size_t k = 0; k < pieces.count; ++k) {
        const Index a = pieces.from[k];
        end_sum_avx2(term_at(terms, pieces.holds[k], 0, a, zeros), term_at(terms, pieces.holds[k], 1, a, zeros),
                     pieces.to[k] - a + 1, q0, q1, sums);
    }
}

bool avx2_here() {
#if defined(_MSC_VER) && !defined(__clang__)
    int info[4] = {};
    __cpuid(info, 0);
    if (info[0] < 7) {
        return false;
    }
    __cpuid(info, 1);
    const bool os_saves_ymm = (info[2] & (1 << 27)) != 0 && (_xgetbv(0) & 6) == 6;
    __cpuidex(info, 7, 0);
    return os_saves_ymm && (info[1] & (1 << 5)) != 0;
#else
    return __builtin_cpu_supports("avx2");
#endif
}

bool has_avx2() {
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
};

#define VARKEL_ODDS_FORMS(form)                                                                              \
    Forms {                                                                                                  \
        {&row_stretch_##form<false, false, false>, &row_stretch_##form<false, false, true>,                  \
         &row_stretch_##form<false, true, false>, &row_stretch_##form<false, true, true>,                    \
         &row_stretch_##form<true, false, false>, &row_stretch_##form<true, false, true>,                    \
         &row_stretch_##form<true, true, false>, &row_stretch_##form<true, true, true>},                     \
            &end_stretch_##form, &end_sum_##form, &add_scaled_##form, &spin_row_##form, &end_row_##form                         \
    }

const Forms scalar_forms = VARKEL_ODDS_FORMS(scalar);
#if VARKEL_ODDS_X86
const Forms sse2_forms = VARKEL_ODDS_FORMS(sse2);
const Forms avx2_forms = VARKEL_ODDS_FORMS(avx2);
#endif
#undef VARKEL_ODDS_FORMS

RowForm widest_form() {
#if VARKEL_ODDS_X86
    return has_avx2() ? RowForm::avx2 : RowForm::sse2;
#else
    return RowForm::scalar;
#endif
}

// The form in use; a relaxed load per call, the kernels' own work being rows long.
std::atomic<const Forms*> in_use{nullptr};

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
    const Forms* f = in_use.load(std::memory_order_relaxed);
    if (f == nullptr) {
        f = &forms_of(widest_form());
        in_use.store(f, std::memory_order_relaxed);
    }
    return *f;
}

}  // namespace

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
    if (!row_form_available(form)) {
        return false;
    }
    in_use.store(&forms_of(form), std::memory_order_relaxed);
    return true;
}

RowStretch row_stretch(bool sources, bool arrivals, bool spread) {
    return forms().row[(sources ? 4 : 0) + (arrivals ? 2 : 0) + (spread ? 1 : 0)];
}

EndStretch end_stretch() { return forms().end; }

EndSum end_sum() { return forms().end_sum; }

SpinRow spin_row() { return forms().spin_row; }

EndRow end_row() { return forms().end_row; }

void add_scaled(double* to, const double* from, std::int64_t n, double chance) { forms().add(to, from, n, chance); }

}  // namespace varkel::odds
