// A number with Python's int/float semantics for the native paths: an int
// within +-2**53 or a float.  Ints stay ints while every operand is an int;
// mixing converts the int exactly (it is below 2**53); comparisons are exact.
// An int result that leaves the range is reported, so that the caller can go
// on with Python objects instead.
#pragma once

#include <cmath>
#include <cstdint>

#include "pyglue/numbers.hpp"

namespace varkel {

class Num {
public:
    static constexpr long long limit = pyglue::exact_int_limit;

    constexpr Num() = default;
    static constexpr Num integer(long long v) { return Num(true, v, 0.0); }
    static constexpr Num real(double v) { return Num(false, 0, v); }

    constexpr bool is_int() const { return is_int_; }
    constexpr long long int_value() const { return i_; }
    constexpr double value() const { return is_int_ ? static_cast<double>(i_) : f_; }

private:
    constexpr Num(bool is_int, long long i, double f) : is_int_(is_int), i_(i), f_(f) {}
    bool is_int_ = true;
    long long i_ = 0;
    double f_ = 0.0;
};

// Arithmetic: `in_range` is cleared when an int result leaves +-2**53.
inline Num checked_int(long long v, bool& in_range) {
    if (v <= -Num::limit || v >= Num::limit) {
        in_range = false;
    }
    return Num::integer(v);
}

inline Num add(Num a, Num b, bool& in_range) {
    if (a.is_int() && b.is_int()) {
        return checked_int(a.int_value() + b.int_value(), in_range);
    }
    return Num::real(a.value() + b.value());
}

inline Num sub(Num a, Num b, bool& in_range) {
    if (a.is_int() && b.is_int()) {
        return checked_int(a.int_value() - b.int_value(), in_range);
    }
    return Num::real(a.value() - b.value());
}

inline Num mul(Num a, Num b, bool& in_range) {
    if (a.is_int() && b.is_int()) {
        const long long x = a.int_value();
        const long long y = b.int_value();
        // Both below 2**53: the product fits when one factor is below 2**10
        // or the magnitudes multiply (as doubles) below the limit.
        const double approx = std::fabs(static_cast<double>(x) * static_cast<double>(y));
        if (approx >= static_cast<double>(Num::limit)) {
            in_range = false;
            return Num::integer(0);
        }
        return checked_int(x * y, in_range);
    }
    return Num::real(a.value() * b.value());
}

// round(x, 2) for a float that already is the double nearest to some n / 100
// is x itself: below 2**45 such an x lies within 2**-9 of n / 100, so the
// decimal rounding of its exact value is n / 100, and the double read back
// from that is x.  Balances are mostly such values, and the test is much
// cheaper than the general rounding.
inline double round2_real(double x) {
    if (std::fabs(x) < 35184372088832.0) {  // 2**45
        const double p = x * 100.0;
        const double n = static_cast<double>(static_cast<long long>(p < 0.0 ? p - 0.5 : p + 0.5));
        if (n / 100.0 == x) {
            return x;
        }
    }
    return pyglue::round2(x);
}

// Python's round(x, 2): an int comes back unchanged.
inline Num round2(Num a) { return a.is_int() ? a : Num::real(round2_real(a.value())); }

// Exact comparisons (NaN compares false, as in Python).
inline bool lt(Num a, Num b) {
    return a.is_int() && b.is_int() ? a.int_value() < b.int_value() : a.value() < b.value();
}
inline bool le(Num a, Num b) {
    return a.is_int() && b.is_int() ? a.int_value() <= b.int_value() : a.value() <= b.value();
}
inline bool ge(Num a, Num b) { return le(b, a); }
inline bool gt(Num a, Num b) { return lt(b, a); }
inline bool eq(Num a, Num b) {
    return a.is_int() && b.is_int() ? a.int_value() == b.int_value() : a.value() == b.value();
}

}  // namespace varkel
