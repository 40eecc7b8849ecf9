// The game's rules on plain numbers, shared by the strategy and the odds
// engine: the classification of a wheel number, the three chances of a
// spin, and the wins of a spin.
#pragma once

namespace varkel::rules {

enum class Colour { none, red, black };
enum class Parity { none, even, odd };
enum class Half { none, low, high };

// The two bet sets: "low", "even", "red" or "high", "odd", "black".
enum class BetSet { low_even_red, high_odd_black };

constexpr bool in_wheel(long long n) { return n >= 1 && n <= 36; }

constexpr bool is_red(long long n) {
    switch (n) {
        case 1: case 3: case 5: case 7: case 9: case 12: case 14: case 16: case 18:
        case 19: case 21: case 23: case 25: case 27: case 30: case 32: case 34: case 36:
            return true;
        default:
            return false;
    }
}

constexpr Colour colour_of(long long n) {
    return !in_wheel(n) ? Colour::none : is_red(n) ? Colour::red : Colour::black;
}
constexpr Parity parity_of(long long n) {
    return !in_wheel(n) ? Parity::none : n % 2 == 0 ? Parity::even : Parity::odd;
}
constexpr Half half_of(long long n) { return !in_wheel(n) ? Half::none : n <= 18 ? Half::low : Half::high; }

// One spin in three, from spin 1 on, bets low, even and red: those whose
// (spin - 1) mod 3, with the divisor's sign, is 0.
constexpr BetSet bet_set_for_remainder_zero(bool remainder_is_zero) {
    return remainder_is_zero ? BetSet::low_even_red : BetSet::high_odd_black;
}
constexpr BetSet bet_set_of_spin(long long spin) {
    const long long r = ((spin - 1) % 3 + 3) % 3;
    return bet_set_for_remainder_zero(r == 0);
}

// How many of the spin's three chances the number wins (0 for anything
// off the wheel, zero included).
constexpr int wins(long long n, BetSet bets) {
    if (!in_wheel(n)) {
        return 0;
    }
    const bool low_even_red = bets == BetSet::low_even_red;
    return (colour_of(n) == (low_even_red ? Colour::red : Colour::black)) +
           (parity_of(n) == (low_even_red ? Parity::even : Parity::odd)) +
           (half_of(n) == (low_even_red ? Half::low : Half::high));
}

// Payout in base units for `wins` winning stakes of `step` units each: each
// winning stake returns itself and as much again.
constexpr int payout_factor(int wins) { return 2 * wins; }

}  // namespace varkel::rules
