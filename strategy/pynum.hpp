// A number with Python's int/float semantics for the native paths: an int
// within +-2**53 or a float.  Ints stay ints while every operand is an int;
// mixing converts the int exactly; comparisons are exact.  An int result that
// leaves the range is reported, so that the caller can go on with Python
// objects instead.
//
// Both kinds are held as a double: every int below 2**53 is one exactly, so
// Python's conversion of an int operand to float costs nothing, and an int
// operation is the double operation itself, exact whenever its result stays
// below 2**53 (and at or beyond 2**53 whenever the true result is, rounding
// being monotonic).
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "pyglue/numbers.hpp"

namespace varkel {

class Num {
public:
    static constexpr double limit = static_cast<double>(pyglue::exact_int_limit);

    constexpr Num() = default;
    static constexpr Num integer(long long v) { return Num(static_cast<double>(v), true); }
    static constexpr Num real(double v) { return Num(v, false); }
    // `v` as an int or a float: a whole number below 2**53 when `is_int`.
    static constexpr Num exact(double v, bool is_int) { return Num(v, is_int); }

    constexpr bool is_int() const { return is_int_; }
    constexpr long long int_value() const { return static_cast<long long>(v_); }
    constexpr double value() const { return v_; }

private:
    friend Num int_or_real(double v, bool is_int, bool& in_range);
    constexpr Num(double v, bool is_int) : v_(v), is_int_(is_int) {}
    double v_ = 0.0;
    bool is_int_ = true;
};

// The result of an operation, an int when both operands were; `in_range` is
// cleared when an int result leaves +-2**53.  Written without branches: which
// kind a result has follows the wheel, and a mispredicted branch costs more
// than the whole operation.
inline Num int_or_real(double v, bool is_int, bool& in_range) {
    in_range = in_range & (!is_int | (std::fabs(v) < Num::limit));
    return Num(v, is_int);
}

// Whether both are ints, tested without a branch.
inline bool both_int(Num a, Num b) {
    const bool a_int = a.is_int();
    const bool b_int = b.is_int();
    return a_int & b_int;
}

// An int sum or difference is never -0.0 while no int operand is.
inline Num add(Num a, Num b, bool& in_range) {
    return int_or_real(a.value() + b.value(), both_int(a, b), in_range);
}

inline Num sub(Num a, Num b, bool& in_range) {
    return int_or_real(a.value() - b.value(), both_int(a, b), in_range);
}

// `0 * -5` is the int 0, not -0.0: adding 0.0 makes it so, and adding -0.0
// leaves any float as it is.
inline Num mul(Num a, Num b, bool& in_range) {
    const bool is_int = both_int(a, b);
    const double zero = std::bit_cast<double>(static_cast<std::uint64_t>(!is_int) << 63);
    return int_or_real(a.value() * b.value() + zero, is_int, in_range);
}

// `c ? a : b`, without a branch.
inline Num pick(bool c, Num a, Num b) {
    const std::uint64_t mask = 0 - static_cast<std::uint64_t>(c);
    const std::uint64_t bits =
        (std::bit_cast<std::uint64_t>(a.value()) & mask) | (std::bit_cast<std::uint64_t>(b.value()) & ~mask);
    const bool a_int = a.is_int();
    const bool b_int = b.is_int();
    return Num::exact(std::bit_cast<double>(bits), (c & a_int) | (!c & b_int));
}

// pyglue::round2(x), out of line: inlined into the session loop, the general
// rounding would crowd the registers of the loop's common case.
double round2_general(double x) noexcept;

// round(x, 2) for a float that already is the double nearest to some n / 100
// is x itself: below 2**45 such an x lies within 2**-9 of n / 100, so the
// decimal rounding of its exact value is n / 100, and the double read back
// from that is x.  Balances are mostly such values, and the test is much
// cheaper than the general rounding.
inline double round2_real(double x) {
    if (std::fabs(x) < pyglue::round2_exact_limit) {
        const double p = x * 100.0;
        const double n = static_cast<double>(static_cast<long long>(p < 0.0 ? p - 0.5 : p + 0.5));
        if (n / 100.0 == x) {
            return x;
        }
    }
    return round2_general(x);
}

// Python's round(x, 2): an int comes back unchanged, and so it does from
// round2_real, being a whole double.
inline Num round2(Num a) { return Num::exact(round2_real(a.value()), a.is_int()); }

// Exact comparisons (NaN compares false, as in Python).
inline bool lt(Num a, Num b) { return a.value() < b.value(); }
inline bool le(Num a, Num b) { return a.value() <= b.value(); }
inline bool ge(Num a, Num b) { return a.value() >= b.value(); }
inline bool gt(Num a, Num b) { return a.value() > b.value(); }
inline bool eq(Num a, Num b) { return a.value() == b.value(); }

}  // namespace varkel
