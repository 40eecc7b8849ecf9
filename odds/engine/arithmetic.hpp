// Small numeric helpers the engine's files share: ordering, division, the
// unit roundoff and a compensated sum.  The Windows headers define min and
// max as macros, so these names stay clear of them.
#pragma once

#include <cmath>
#include <cstdint>

namespace varkel::odds {

template <typename T>
constexpr T lesser(T a, T b) { return b < a ? b : a; }
template <typename T>
constexpr T greater(T a, T b) { return a < b ? b : a; }

// floor(a / b) and ceil(a / b) for b > 0, any sign of a.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
constexpr std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return -floor_div(-a, b); }

// The relative error of one rounding of a double.
inline constexpr double unit_roundoff = 0x1p-53;

// A sum that carries its rounding error along (Neumaier): for sums of one
// term per block or per spin, over thousands of them.
struct Sum {
    double sum = 0.0;
    double carry = 0.0;
    void add(double x) {
        const double t = sum + x;
        carry += std::fabs(sum) >= std::fabs(x) ? (sum - t) + x : (x - t) + sum;
        sum = t;
    }
    double value() const { return sum + carry; }
};

}  // namespace varkel::odds
