// Money as Python rounds it: round(x, 2) on a double, in plain C++.  The
// strategy's session and the odds engine's chain both round with it, the
// engine on threads that do not hold the interpreter, so it needs nothing of
// Python.
#pragma once

#include <cmath>
#include <cstdint>

namespace varkel::money {

// Below this magnitude x * 100 stays under 2**52, so its integer part and the
// exact error of the product are representable.
inline constexpr double round2_exact_limit = 35184372088832.0;  // 2**45

namespace detail {

// round(x, 2) for 2**45 <= x < 2**52.  There a double is a whole number of
// 1/128ths, k / 128, so 100 x = 25 k / 32 exactly and its nearest integer n
// (halves to even) comes from integer arithmetic.  The result is the double
// nearest n / 100, which lies within 1/200 of x: x itself or one of its two
// neighbours, whose distances to n / 100 compare exactly in 1/6400ths
// (a neighbour is at least 1/256 away from x).
inline double round2_large(double x) noexcept {
    const auto k = static_cast<std::uint64_t>(x * 128.0);
    const std::uint64_t scaled = 25 * k;  // < 25 * 2**59 < 2**64
    const std::uint64_t q = scaled / 32;
    const std::uint64_t r = scaled % 32;
    const bool up = r > 16 || (r == 16 && q % 2 == 1);
    // 32 n - 25 k: the distance of n / 100 above x, in 1/3200ths.
    const std::int64_t above = up ? static_cast<std::int64_t>(32 - r) : -static_cast<std::int64_t>(r);
    const double below_x = std::nextafter(x, 0.0);
    const double above_x = std::nextafter(x, INFINITY);
    // Doubled distances in 1/6400ths to x, to its lower and its upper neighbour.
    const auto gap_below = static_cast<std::int64_t>((x - below_x) * 6400.0);
    const auto gap_above = static_cast<std::int64_t>((above_x - x) * 6400.0);
    const std::int64_t to_x = 2 * above;
    const std::int64_t to_below = 2 * above + gap_below;
    const std::int64_t to_above = 2 * above - gap_above;
    auto magnitude = [](std::int64_t v) { return v < 0 ? -v : v; };
    double best = x;
    std::int64_t best_distance = magnitude(to_x);
    auto consider = [&](double candidate, std::int64_t distance) {
        const std::int64_t d = magnitude(distance);
        if (d < best_distance || (d == best_distance && std::fmod(std::ldexp(candidate, -std::ilogb(candidate) + 52), 2.0) == 0.0)) {
            best = candidate;
            best_distance = d;
        }
    };
    consider(below_x, to_below);
    consider(above_x, to_above);
    return best;
}

}  // namespace detail

// round(x, 2) for a float, exactly as Python computes it: the nearest double
// to the exact binary value rounded to two places, halves to the even digit,
// the sign of a zero kept.
inline double round2(double x) noexcept {
    const double magnitude = std::fabs(x);
    if (!std::isfinite(x) || magnitude >= 4503599627370496.0) {  // 2**52: every double beyond is whole
        return x;
    }
    if (magnitude >= round2_exact_limit) {
        return std::copysign(detail::round2_large(magnitude), x);
    }
    // x * 100 == p + err exactly (err is the rounding error of the product,
    // at most a quarter in magnitude here).  When p is whole, the exact value
    // lies within a quarter of it; otherwise it lies strictly between
    // floor(p) and floor(p) + 1, and the sign of its distance to the midpoint
    // is that of ((p - floor(p)) - 0.5) + err: both steps are exact wherever
    // the result is near zero, and a sum of two doubles is zero only when it
    // is exactly zero.
    const double p = x * 100.0;
    const double err = std::fma(x, 100.0, -p);
    const double floor_p = std::floor(p);
    const double above_half = ((p - floor_p) - 0.5) + err;
    double n = floor_p;
    if (above_half > 0.0 || (above_half == 0.0 && std::fmod(floor_p, 2.0) != 0.0)) {
        n += 1.0;
    }
    // n / 100 is correctly rounded, as Python's reading of the decimal text.
    return std::copysign(n / 100.0, x);
}

}  // namespace varkel::money
