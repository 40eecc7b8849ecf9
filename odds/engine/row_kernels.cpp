#include "odds/engine/row_kernels.hpp"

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

// Two doubles at a time where SSE2 is (all of x86-64), else one.
template <bool Sources, bool Arrivals, bool Spread>
void row_stretch_plain(double* __restrict x, const double* y0, double* y1,
                       const double* __restrict x2, const double* __restrict x3, Index n, double q0, double q1,
                       double c2, double c3, double spread, RowTally& t) {
    Index k = 0;
#if VARKEL_ODDS_X86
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
#else
    for (; k + lanes <= n; k += lanes) {
        for (int l = 0; l < lanes; ++l) {
            x[k + l] = t.follow(one_place<Sources, Arrivals, Spread>(x, y0, y1, x2, x3, k + l, q0, q1, c2, c3, spread),
                                l);
        }
    }
#endif
    for (; k < n; ++k) {
        x[k] = t.follow(one_place<Sources, Arrivals, Spread>(x, y0, y1, x2, x3, k, q0, q1, c2, c3, spread), 0);
    }
}

void end_stretch_plain(double* __restrict ends, const double* y0, double* y1, Index n, double q0, double q1,
                       bool clear, double (&sums)[lanes]) {
    Index k = 0;
#if VARKEL_ODDS_X86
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
#else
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
#endif
    for (; k < n; ++k) {
        const double mass = q0 * y0[k] + q1 * y1[k];
        if (clear) {
            y1[k] = 0.0;
        }
        ends[k] += mass;
        sums[0] += mass;
    }
}

#if VARKEL_ODDS_X86
// Four doubles at a time: lanes 0 to 3 are the four places.
VARKEL_ODDS_TARGET("avx2")
inline __m256d times_plus(__m256d a, __m256d b, __m256d sum) { return _mm256_add_pd(sum, _mm256_mul_pd(a, b)); }

template <bool Sources, bool Arrivals, bool Spread>
VARKEL_ODDS_TARGET("avx2")
void row_stretch_wide(double* __restrict x, const double* y0, double* y1,
                      const double* __restrict x2, const double* __restrict x3, Index n, double q0, double q1,
                      double c2, double c3, double spread, RowTally& t) {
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
void end_stretch_wide(double* __restrict ends, const double* y0, double* y1, Index n, double q0, double q1,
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

// The forms of one variant, best last.
template <bool Sources, bool Arrivals, bool Spread>
RowStretch choose() {
#if VARKEL_ODDS_X86
    if (has_avx2()) {
        return &row_stretch_wide<Sources, Arrivals, Spread>;
    }
#endif
    return &row_stretch_plain<Sources, Arrivals, Spread>;
}

template <bool Sources, bool Arrivals, bool Spread>
RowStretch chosen() {
    static const RowStretch form = choose<Sources, Arrivals, Spread>();
    return form;
}

}  // namespace

RowStretch row_stretch(bool sources, bool arrivals, bool spread) {
    if (sources) {
        if (arrivals) {
            return spread ? chosen<true, true, true>() : chosen<true, true, false>();
        }
        return spread ? chosen<true, false, true>() : chosen<true, false, false>();
    }
    if (arrivals) {
        return spread ? chosen<false, true, true>() : chosen<false, true, false>();
    }
    return spread ? chosen<false, false, true>() : chosen<false, false, false>();
}

EndStretch end_stretch() {
#if VARKEL_ODDS_X86
    static const EndStretch form = has_avx2() ? &end_stretch_wide : &end_stretch_plain;
    return form;
#else
    return &end_stretch_plain;
#endif
}

void add_scaled(double* __restrict to, const double* __restrict from, std::int64_t n, double chance) {
    for (Index k = 0; k < n; ++k) {
        to[k] += chance * from[k];
    }
}

}  // namespace varkel::odds
