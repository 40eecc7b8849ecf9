#include "strategy/progression.hpp"

#include "pyglue/numbers.hpp"
#include "rules/game.hpp"

#include <cmath>
#include <array>
#include <optional>

namespace varkel {
namespace {

using pyglue::compare;
using pyglue::require;

// The wheel number that `result` is, when Python's `==` can be decided
// natively: an exact int, or an exact float equal to a whole number.  Any
// other such value equals no wheel number (0 is returned then).
std::optional<long long> native_wheel_number(PyObject* result) {
    if (auto v = pyglue::small_int(result)) {
        return *v;
    }
    if (PyLong_CheckExact(result)) {
        return 0;  // a huge int equals no wheel number
    }
    if (PyFloat_CheckExact(result)) {
        const double d = PyFloat_AS_DOUBLE(result);
        return d >= 1.0 && d <= 36.0 && d == std::floor(d) ? static_cast<long long>(d) : 0;
    }
    if (PyUnicode_CheckExact(result) || result == Py_None) {
        return 0;  // a str or None is never equal to an int
    }
    return std::nullopt;
}

// Eighteen wheel numbers in ascending order: the order in which `result` is
// compared with them.
using Numbers = std::array<int, 18>;

constexpr Numbers every(int first, int stride) {
    Numbers numbers{};
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        numbers[i] = first + static_cast<int>(i) * stride;
    }
    return numbers;
}

constexpr Numbers red_numbers = {1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36};
constexpr Numbers black_numbers = {2, 4, 6, 8, 10, 11, 13, 15, 17, 20, 22, 24, 26, 28, 29, 31, 33, 35};
constexpr Numbers even_numbers = every(2, 2);
constexpr Numbers odd_numbers = every(1, 2);
constexpr Numbers low_numbers = every(1, 1);
constexpr Numbers high_numbers = every(19, 1);

// Whether `result == n` for one of the numbers, tested one by one with
// `result` on the left.
bool equals_any(PyObject* result, const Numbers& numbers) {
    for (int n : numbers) {
        Ref k = pyglue::new_int(n);
        if (compare(result, k.get(), Py_EQ)) {
            return true;
        }
    }
    return false;
}

// One classification: `first` when `result` equals one of `first_numbers`,
// else `second` for `second_numbers`, else the int 0.  A wheel number that
// Python's `==` decides natively is classified by `native`, whose enum has
// none, first, second in that order.
template <typename Kind>
Ref classify(PyObject* result, Kind (*native)(long long), const Numbers& first_numbers, PyObject* first,
             const Numbers& second_numbers, PyObject* second) {
    int which = 0;
    if (auto n = native_wheel_number(result)) {
        which = static_cast<int>(native(*n));
    } else {
        which = equals_any(result, first_numbers) ? 1 : equals_any(result, second_numbers) ? 2 : 0;
    }
    return which == 0 ? pyglue::new_int(0) : Ref::borrow(which == 1 ? first : second);
}

Ref bet_set_list(rules::BetSet bets) {
    const bool low = bets == rules::BetSet::low_even_red;
    return pyglue::list_of({low ? names.low : names.high, low ? names.even : names.odd,
                            low ? names.red : names.black});
}

// Whether (spin - 1) % 3 == 0, with Python's operators.
bool spin_bets_low_even_red(PyObject* spin) {
    if (auto v = pyglue::small_int(spin)) {
        return rules::bet_set_of_spin(*v) == rules::BetSet::low_even_red;
    }
    if (PyFloat_CheckExact(spin)) {
        return pyglue::float_mod(PyFloat_AS_DOUBLE(spin) - 1.0, 3.0) == 0.0;
    }
    Ref one = pyglue::new_int(1);
    Ref three = pyglue::new_int(3);
    Ref zero = pyglue::new_int(0);
    Ref shifted = require(PyNumber_Subtract(spin, one.get()));
    Ref remainder = require(PyNumber_Remainder(shifted.get(), three.get()));
    Ref equal = require(PyObject_RichCompare(remainder.get(), zero.get(), Py_EQ));
    return pyglue::is_true(equal.get());
}

// How many of the spin's chances `classification` names, as `x in bets` does.
int contained(PyObject* bets, PyObject* classification) {
    return pyglue::require_status(PySequence_Contains(bets, classification));
}

[[noreturn]] void raise_delta() { pyglue::raise(PyExc_ValueError, "delta must be a finite number"); }

bool is_int_or_float(PyObject* o) { return PyLong_CheckExact(o) || PyFloat_CheckExact(o); }

}  // namespace

void raise_base_unit() {
    // A base unit of zero stakes and pays nothing, so the balance never moves
    // and a session, or the search for a step, would never end.
    pyglue::raise(PyExc_ValueError, "base_unit must be a positive number");
}

Ref get_color(PyObject*, PyObject* result) {
    return classify(result, rules::colour_of, red_numbers, names.red, black_numbers, names.black);
}

// The host's names, kept as it relies on them: `get_range` answers the
// parity ("even", "odd") and `get_parity` the half ("low", "high").
Ref get_range(PyObject*, PyObject* result) {
    return classify(result, rules::parity_of, even_numbers, names.even, odd_numbers, names.odd);
}

Ref get_parity(PyObject*, PyObject* result) {
    return classify(result, rules::half_of, low_numbers, names.low, high_numbers, names.high);
}

Ref even_bets_per_step(PyObject*, PyObject* spin) {
    return bet_set_list(rules::bet_set_for_remainder_zero(spin_bets_low_even_red(spin)));
}

Ref bet_amount_per_step(PyObject*, PyObject* step) {
    if (auto v = pyglue::small_int(step)) {
        return pyglue::new_int(3 * *v);
    }
    if (PyFloat_CheckExact(step)) {
        return pyglue::new_float(3.0 * PyFloat_AS_DOUBLE(step));
    }
    Ref three = pyglue::new_int(3);
    return require(PyNumber_Multiply(three.get(), step));
}

Ref profit_on_step(PyObject* module, PyObject* result, PyObject* step, PyObject* spin) {
    long wins = 0;
    Ref colour = call_module_function<Fn::get_color, get_color>(module, result);
    Ref bets = call_module_function<Fn::even_bets_per_step, even_bets_per_step>(module, spin);
    wins += contained(bets.get(), colour.get());
    Ref parity = call_module_function<Fn::get_parity, get_parity>(module, result);
    bets = call_module_function<Fn::even_bets_per_step, even_bets_per_step>(module, spin);
    wins += contained(bets.get(), parity.get());
    Ref range = call_module_function<Fn::get_range, get_range>(module, result);
    bets = call_module_function<Fn::even_bets_per_step, even_bets_per_step>(module, spin);
    wins += contained(bets.get(), range.get());

    Ref payout;
    if (wins == 0) {
        payout = pyglue::new_int(0);
    } else {
        // The stake of the spin, back to one chance, times the winning stakes
        // returned twice: (3 * step) / 3 * (2 * wins), in that order.
        Ref stake = call_module_function<Fn::bet_amount_per_step, bet_amount_per_step>(module, step);
        Ref three = pyglue::new_int(3);
        Ref factor = pyglue::new_int(rules::payout_factor(static_cast<int>(wins)));
        Ref per_chance = require(PyNumber_TrueDivide(stake.get(), three.get()));
        payout = require(PyNumber_Multiply(per_chance.get(), factor.get()));
    }
    Ref count = pyglue::new_int(wins);
    return pyglue::list_of({count.get(), payout.get()});
}

Ref step_after_conservative(PyObject* module, PyObject* delta, PyObject* base_unit) {
    Ref three = pyglue::new_int(3);
    Ref tripled = require(PyNumber_Multiply(three.get(), delta));
    Ref target = pyglue::round_in(module, tripled.get(), 2);

    Ref one = pyglue::new_int(1);
    Ref zero = pyglue::new_int(0);
    // Whether the stake of step `s`, round(bet_amount_per_step(s) * base_unit, 2),
    // is still below the target.
    auto falls_short = [&](PyObject* s) {
        Ref units = call_module_function<Fn::bet_amount_per_step, bet_amount_per_step>(module, s);
        Ref money = require(PyNumber_Multiply(units.get(), base_unit));
        Ref stake = pyglue::round_in(module, money.get(), 2);
        return compare(stake.get(), target.get(), Py_LT);
    };

    Ref step = pyglue::new_int(1);
    if (!falls_short(step.get())) {
        return step;
    }
    // The search would never end on a base unit of zero or less or an
    // infinite target.
    if (!compare(base_unit, zero.get(), Py_GT)) {
        raise_base_unit();
    }
    if (PyFloat_Check(target.get()) && std::isinf(PyFloat_AS_DOUBLE(target.get()))) {
        raise_delta();
    }

    if (is_own(module, Fn::bet_amount_per_step) && pyglue::resolves_to_own(module, builtins.builtin_round) &&
        is_int_or_float(target.get()) && is_int_or_float(base_unit)) {
        // With ints and floats the stake never falls as the step grows (each
        // of 3 * step, the product by a positive base unit and the rounding
        // is monotonic), and the module's own functions and the builtin round
        // cannot tell which steps were asked, so the first step that reaches
        // the target can be found by doubling and bisection instead of
        // counting up one by one.
        Ref below = step;
        Ref above = require(PyNumber_Add(step.get(), one.get()));
        while (falls_short(above.get())) {
            below = above;
            above = require(PyNumber_Add(above.get(), above.get()));
        }
        for (;;) {
            Ref gap = require(PyNumber_Subtract(above.get(), below.get()));
            if (!compare(gap.get(), one.get(), Py_GT)) {
                return above;
            }
            Ref sum = require(PyNumber_Add(below.get(), above.get()));
            Ref middle = require(PyNumber_Rshift(sum.get(), one.get()));
            if (falls_short(middle.get())) {
                below = middle;
            } else {
                above = middle;
            }
        }
    }

    // Any other objects, or a replaced bet_amount_per_step or round: count up,
    // calling them for each step as Python would.
    do {
        step = require(PyNumber_Add(step.get(), one.get()));
    } while (falls_short(step.get()));
    return step;
}

}  // namespace varkel
