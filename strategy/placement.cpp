// Chip placement: the number helpers, the chip combination search and the
// optimiser that chooses between the host's plain combination and a plan that
// uses the table's double button.
//
// Everything here follows Python for any object: the amounts may be ints,
// floats or Decimals, the host's chips and counts whatever the host gives, and
// the helpers may be replaced in the module namespace.  The search keeps its
// amounts as exact decimals made by the module's `Decimal`, looked up at each
// use like every other global.
#include "strategy/placement.hpp"

#include "pyglue/numbers.hpp"
#include "pyglue/unpack.hpp"
#include "strategy/host.hpp"

#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

namespace varkel {
namespace {

using pyglue::require;
using pyglue::require_status;

// `a <op> b` as an `if` or `while` sees it: the rich comparison, then the
// truth of its result.  No identity shortcut, so a NaN is unequal to itself.
bool holds(PyObject* a, PyObject* b, int op) {
    Ref result = require(PyObject_RichCompare(a, b, op));
    return pyglue::is_true(result.get());
}

Ref subtract(PyObject* a, PyObject* b) { return require(PyNumber_Subtract(a, b)); }

// The decimal count of a text: the characters after the first ".", up to any
// second ".", less trailing zeros.
template <typename CharAt>
long long decimals_after_point(Py_ssize_t first_point, Py_ssize_t second_point, CharAt char_at) {
    Py_ssize_t end = second_point;
    while (end > first_point + 1 && char_at(end - 1) == '0') {
        --end;
    }
    return static_cast<long long>(end - first_point - 1);
}

long long count_decimals_of_text(std::string_view text) {
    const auto first = text.find('.');
    if (first == std::string_view::npos) {
        return 0;
    }
    auto second = text.find('.', first + 1);
    if (second == std::string_view::npos) {
        second = text.size();
    }
    return decimals_after_point(static_cast<Py_ssize_t>(first), static_cast<Py_ssize_t>(second),
                                [&](Py_ssize_t i) { return static_cast<Py_UCS4>(text[static_cast<std::size_t>(i)]); });
}

long long count_decimals_of_str(PyObject* text) {
    const Py_ssize_t length = PyUnicode_GetLength(text);
    const Py_ssize_t first = PyUnicode_FindChar(text, '.', 0, length, 1);
    if (first == -2) {
        pyglue::raise_error();
    }
    if (first == -1) {
        return 0;
    }
    Py_ssize_t second = PyUnicode_FindChar(text, '.', first + 1, length, 1);
    if (second == -2) {
        pyglue::raise_error();
    }
    if (second == -1) {
        second = length;
    }
    return decimals_after_point(first, second, [&](Py_ssize_t i) { return PyUnicode_READ_CHAR(text, i); });
}

// The value of the last decimal digit of x at `scale` (10 for tenths, 100 for
// hundredths): round(x * scale % 10 / scale, 2).  The rounding absorbs the
// float error of the product (1.15 * 100 is 114.99999999999999).
Ref last_digit_value(PyObject* module, PyObject* x, int scale) {
    Ref as_float = pyglue::float_of(module, x);
    Ref digit;
    if (PyFloat_CheckExact(as_float.get())) {
        const double s = static_cast<double>(scale);
        digit = pyglue::new_float(pyglue::float_mod(PyFloat_AS_DOUBLE(as_float.get()) * s, 10.0) / s);
    } else {
        Ref factor = pyglue::new_int(scale);
        Ref ten = pyglue::new_int(10);
        Ref scaled = require(PyNumber_Multiply(as_float.get(), factor.get()));
        Ref last = require(PyNumber_Remainder(scaled.get(), ten.get()));
        digit = require(PyNumber_TrueDivide(last.get(), factor.get()));
    }
    return pyglue::round_in(module, digit.get(), 2);
}

// sorted(items, reverse=True): a stable sort, largest first, with the same
// comparisons as the interpreter's (which also reverses, sorts and reverses).
Ref sorted_largest_first(PyObject* module, PyObject* items) {
    if (Ref sorted = pyglue::replacement(module, builtins.builtin_sorted)) {
        Ref keywords = require(PyTuple_Pack(1, names.reverse));
        PyObject* argv[] = {items, Py_True};
        return require(PyObject_Vectorcall(sorted.get(), argv, 1, keywords.get()));
    }
    Ref list = require(PySequence_List(items));
    require_status(PyList_Reverse(list.get()));
    require_status(PyList_Sort(list.get()));
    require_status(PyList_Reverse(list.get()));
    return list;
}

// The exact decimal of a value's decimal text: Decimal(str(value)).
Ref decimal_of_text(PyObject* module, PyObject* value) {
    Ref decimal = lookup_global(module, names.Decimal);
    Ref text = pyglue::str_of(module, value);
    return pyglue::call(decimal.get(), text.get());
}

Ref decimal_of(PyObject* module, PyObject* value) {
    Ref decimal = lookup_global(module, names.Decimal);
    return pyglue::call(decimal.get(), value);
}

// Tolerances of the search, kept as the float literals they are: a Decimal
// compares with a float exactly.
constexpr double multiple_tolerance = 0.0001;
constexpr double whole_tolerance = 0.000001;

// A finished search: the chips as taken off (last placed first), the presses
// of the double button before each, and whether the search ran to its end
// with every pass taking a chip off.
struct SearchResult {
    Ref remainders;
    std::vector<long long> doubles;
    Ref nb_clicks;
    bool complete = true;
};

// The chip combination search.  It works backwards from the amount per
// position: halve while the half is a whole number of smallest chips and
// shows no more decimals, then take one chip off, and so on.
class ChipSearch {
public:
    ChipSearch(PyObject* module, PyObject* target, PyObject* base_units, PyObject* by_decimals, PyObject* numbers,
               PyObject* casino, PyObject* table, PyObject* currency)
        : module_(module),
          target_(target),
          base_units_(base_units),
          by_decimals_(by_decimals),
          numbers_(numbers),
          casino_(casino),
          table_(table),
          currency_(currency) {}

    SearchResult run() {
        SearchResult result;
        rest_ = decimal_of_text(module_, target_);
        result.remainders = require(PyList_New(0));
        remainders_ = result.remainders.get();
        Ref smallest = pyglue::call_global(module_, builtins.builtin_min, base_units_);
        min_base_ = decimal_of_text(module_, smallest.get());
        while (holds(rest_.get(), min_base_.get(), Py_GE)) {
            // A pass that takes nothing off would leave the rest as it is and
            // repeat forever: the search ends there, incomplete.
            Ref before = rest_;
            if (!one_pass() || !holds(rest_.get(), before.get(), Py_LT)) {
                result.complete = false;
                break;
            }
        }
        result.doubles = std::move(doubles_);
        long long presses = 0;
        for (long long d : result.doubles) {
            presses += d;
        }
        Ref chip_count = pyglue::new_int(PyList_GET_SIZE(remainders_));
        Ref chip_clicks = require(PyNumber_Multiply(chip_count.get(), numbers_));
        Ref press_clicks = pyglue::new_int(presses);
        result.nb_clicks = require(PyNumber_Add(chip_clicks.get(), press_clicks.get()));
        return result;
    }

private:
    // One pass; true when it took at least one chip off.
    bool one_pass() {
        Ref as_float = pyglue::float_of(module_, rest_.get());
        Ref places = call_module_function<Fn::count_decimals, count_decimals>(module_, as_float.get());
        for (int digits : {2, 1}) {
            Ref k = pyglue::new_int(digits);
            if (holds(places.get(), k.get(), Py_EQ)) {
                return decimal_step(digits);
            }
        }
        Ref zero = pyglue::new_int(0);
        if (holds(places.get(), zero.get(), Py_EQ)) {
            return whole_step();
        }
        return false;  // more than two decimals: no chip of that precision exists
    }

    // An amount with `digits` decimals: the largest chip of that precision not
    // above the value of its last digit.
    bool decimal_step(int digits) {
        long long halvings = 0;
        halving_run(nullptr, halvings);
        Ref digit_value = last_digit_value(module_, rest_.get(), digits == 2 ? 100 : 10);
        Ref chips = chips_with(digits);
        Ref best = call_module_function<Fn::nearest_below, nearest_below>(module_, chips.get(), digit_value.get());
        doubles_.push_back(halvings);
        if (!pyglue::is_true(best.get())) {
            return false;
        }
        take_off(best.get());
        return true;
    }

    bool whole_step() {
        Ref whole = pyglue::int_of(module_, rest_.get());
        rest_ = decimal_of(module_, whole.get());
        long long halvings = 0;
        halving_run(nullptr, halvings);
        whole = pyglue::int_of(module_, rest_.get());
        Ref chips = chips_with(0);
        Ref best = call_module_function<Fn::nearest_below, nearest_below>(module_, chips.get(), whole.get());
        if (pyglue::is_true(best.get())) {
            doubles_.push_back(halvings);
            Ref chip = decimal_of_text(module_, best.get());
            if (holds(chip.get(), rest_.get(), Py_EQ) || is_multiple(chip.get(), min_base_.get())) {
                take_off(best.get());
                return true;
            }
            return host_fallback();
        }
        Ref half_text = Ref::borrow(names.half);
        Ref half = decimal_of(module_, half_text.get());
        if (is_multiple(rest_.get(), half.get()) && holds(currency_, names.gc, Py_NE) && table_has_half_chip()) {
            Ref half_float = pyglue::new_float(0.5);
            halving_run(half_float.get(), halvings);
            doubles_.push_back(halvings);
            rest_ = subtract(rest_.get(), half.get());
            require_status(PyList_Append(remainders_, half_float.get()));
            return true;
        }
        return false;  // no whole chip at or below the amount, and no half chip to take
    }

    // The host's plain combination for the rest.  The halvings counted before
    // it pair with its first chip: read backwards, the whole combination is
    // placed and then doubled.
    bool host_fallback() {
        Ref rest_float = pyglue::float_of(module_, rest_.get());
        Ref combination = host::call(module_, host::Op::find_best_combination, casino_, table_, currency_,
                                     rest_float.get(), names.version2);
        Ref items = require(PyMapping_Items(combination.get()));
        Ref iterator = require(PyObject_GetIter(items.get()));
        Py_ssize_t taken = 0;
        while (Ref item = pyglue::next_item(iterator.get())) {
            auto [chip_ref, count] = pyglue::unpack_pair(item.get());
            PyObject* chip = chip_ref.get();  // Clang before 16 cannot capture a structured binding
            pyglue::for_range(module_, count.get(), [&] {
                doubles_.push_back(0);
                require_status(PyList_Append(remainders_, chip));
                Ref value = decimal_of_text(module_, chip);
                rest_ = subtract(rest_.get(), value.get());
                ++taken;
            });
        }
        if (!doubles_.empty()) {
            doubles_.pop_back();
        }
        return taken > 0;
    }

    // Halves the rest while the half shows as many decimals as `check` (the
    // rest itself when null) and is a whole number of smallest chips.
    void halving_run(PyObject* check, long long& halvings) {
        Ref two = pyglue::new_int(2);
        Ref zero = pyglue::new_int(0);
        // Half of nothing is nothing: without this a rest of 0 would halve forever.
        while (holds(rest_.get(), zero.get(), Py_GT)) {
            Ref as_float = pyglue::float_of(module_, rest_.get());
            PyObject* h = check != nullptr ? check : as_float.get();
            Ref same = call_module_function<Fn::is_half_same_decimal, is_half_same_decimal>(module_, as_float.get(), h);
            if (!pyglue::is_true(same.get())) {
                break;
            }
            Ref half = require(PyNumber_TrueDivide(rest_.get(), two.get()));
            Ref half_exact = decimal_of_text(module_, half.get());
            if (!is_multiple(half_exact.get(), min_base_.get())) {
                break;
            }
            Ref rounded = pyglue::round_in(module_, half.get(), 2);
            rest_ = decimal_of_text(module_, rounded.get());
            normalise();
            ++halvings;
        }
    }

    void take_off(PyObject* chip) {
        Ref value = decimal_of_text(module_, chip);
        rest_ = subtract(rest_.get(), value.get());
        normalise();
        require_status(PyList_Append(remainders_, chip));
    }

    // A rest within a millionth of a whole number becomes that whole number.
    void normalise() {
        Ref whole = pyglue::int_of(module_, rest_.get());
        Ref difference = subtract(rest_.get(), whole.get());
        Ref distance = pyglue::abs_of(module_, difference.get());
        Ref tolerance = pyglue::new_float(whole_tolerance);
        if (holds(distance.get(), tolerance.get(), Py_LT)) {
            rest_ = decimal_of(module_, whole.get());
        }
    }

    bool is_multiple(PyObject* a, PyObject* b) {
        Ref remainder = require(PyNumber_Remainder(a, b));
        Ref tolerance = pyglue::new_float(multiple_tolerance);
        return holds(remainder.get(), tolerance.get(), Py_LT);
    }

    Ref chips_with(int digits) {
        Ref key = pyglue::new_int(digits);
        return require(PyObject_GetItem(by_decimals_, key.get()));
    }

    // The half chip is clicked like any other: the table must have it.
    bool table_has_half_chip() {
        Ref half = pyglue::new_float(0.5);
        Ref iterator = require(PyObject_GetIter(base_units_));
        while (Ref unit = pyglue::next_item(iterator.get())) {
            if (holds(unit.get(), half.get(), Py_EQ)) {
                return true;
            }
        }
        return false;
    }

    PyObject* module_;
    PyObject* target_;
    PyObject* base_units_;
    PyObject* by_decimals_;
    PyObject* numbers_;
    PyObject* casino_;
    PyObject* table_;
    PyObject* currency_;

    Ref rest_;
    Ref min_base_;
    PyObject* remainders_ = nullptr;  // owned by the result
    std::vector<long long> doubles_;
};

// Whether the plan puts exactly `target` on each position: each chip counts
// twice for every press of the double button at its own place and after it.
// The search takes its chips from the last placed to the first, so those
// presses are the ones at the chip's index and before.
bool places_exactly(PyObject* module, PyObject* target, const SearchResult& plan) {
    if (static_cast<std::size_t>(PyList_GET_SIZE(plan.remainders.get())) != plan.doubles.size()) {
        return false;
    }
    Ref zero = pyglue::new_int(0);
    Ref placed = decimal_of(module, zero.get());
    Ref presses = pyglue::new_int(0);
    Ref one = pyglue::new_int(1);
    for (std::size_t i = 0; i < plan.doubles.size(); ++i) {
        Ref more = pyglue::new_int(plan.doubles[i]);
        presses = require(PyNumber_Add(presses.get(), more.get()));
        Ref factor = require(PyNumber_Lshift(one.get(), presses.get()));
        Ref chip = decimal_of_text(module, PyList_GET_ITEM(plan.remainders.get(), static_cast<Py_ssize_t>(i)));
        Ref worth = require(PyNumber_Multiply(chip.get(), factor.get()));
        placed = require(PyNumber_Add(placed.get(), worth.get()));
    }
    Ref wanted = decimal_of_text(module, target);
    return holds(placed.get(), wanted.get(), Py_EQ);
}

// {0: [...], 1: [...], 2: [...]}: the chips by the decimals they show once
// rounded to cents, each list largest first, the whole ones as ints.
Ref group_by_decimals(PyObject* module, PyObject* base_units) {
    Ref groups = require(PyDict_New());
    for (int k = 0; k < 3; ++k) {
        Ref key = pyglue::new_int(k);
        Ref list = require(PyList_New(0));
        require_status(PyDict_SetItem(groups.get(), key.get(), list.get()));
    }
    Ref iterator = require(PyObject_GetIter(base_units));
    while (Ref unit = pyglue::next_item(iterator.get())) {
        Ref value = pyglue::round_in(module, unit.get(), 2);
        Ref places = call_module_function<Fn::count_decimals, count_decimals>(module, value.get());
        Ref list = require(PyObject_GetItem(groups.get(), places.get()));
        require_status(PyList_Append(list.get(), value.get()));
    }
    for (int k = 0; k < 3; ++k) {
        Ref key = pyglue::new_int(k);
        Ref list = require(PyObject_GetItem(groups.get(), key.get()));
        Ref sorted = sorted_largest_first(module, list.get());
        if (k == 0) {
            // [int(chip) for chip in sorted(...)]: built anew, since `sorted`
            // and `int` may be the host's and answer anything.
            Ref whole_chips = require(PyList_New(0));
            Ref chips = require(PyObject_GetIter(sorted.get()));
            while (Ref chip = pyglue::next_item(chips.get())) {
                Ref whole = pyglue::int_of(module, chip.get());
                require_status(PyList_Append(whole_chips.get(), whole.get()));
            }
            sorted = whole_chips;
        }
        require_status(PyDict_SetItem(groups.get(), key.get(), sorted.get()));
    }
    return groups;
}

Ref reversed_list(PyObject* items) {
    Ref list = require(PySequence_List(items));
    require_status(PyList_Reverse(list.get()));
    return list;
}

Ref int_list(const std::vector<long long>& values) {
    Ref list = require(PyList_New(static_cast<Py_ssize_t>(values.size())));
    for (std::size_t i = 0; i < values.size(); ++i) {
        pyglue::set_new_item(list.get(), static_cast<Py_ssize_t>(i), pyglue::new_int(values[i]));
    }
    return list;
}

Ref pair(PyObject* a, PyObject* b) { return require(PyTuple_Pack(2, a, b)); }

// `items[index]` and `items[start:stop]` (stop -1: to the end), as subscripts.
Ref item_at(PyObject* items, Py_ssize_t index) {
    Ref key = require(PyLong_FromSsize_t(index));
    return require(PyObject_GetItem(items, key.get()));
}

Ref slice_of(PyObject* items, Py_ssize_t start, Py_ssize_t stop) {
    Ref first = require(PyLong_FromSsize_t(start));
    Ref last = stop < 0 ? Ref::borrow(Py_None) : require(PyLong_FromSsize_t(stop));
    Ref slice = require(PySlice_New(first.get(), last.get(), nullptr));
    return require(PyObject_GetItem(items, slice.get()));
}

}  // namespace

// num_str = str(num); 0 without a "."; else
// len(num_str.split(".")[1].rstrip("0")).
Ref count_decimals(PyObject* module, PyObject* num) {
    const bool own_len = pyglue::resolves_to_own(module, builtins.builtin_len);
    if (own_len && pyglue::resolves_to_own(module, builtins.builtin_str)) {
        if (PyLong_CheckExact(num)) {
            return pyglue::new_int(0);
        }
        if (PyFloat_CheckExact(num)) {
            return pyglue::new_int(count_decimals_of_text(pyglue::float_text(PyFloat_AS_DOUBLE(num))));
        }
    }
    Ref text = pyglue::str_of(module, num);
    if (own_len && PyUnicode_Check(text.get())) {
        return pyglue::new_int(count_decimals_of_str(text.get()));
    }
    // A replaced str or len: the same steps on whatever they answer.
    Ref point = pyglue::new_str(".");
    if (require_status(PySequence_Contains(text.get(), point.get())) == 0) {
        return pyglue::new_int(0);
    }
    Ref pieces = pyglue::call_method(text.get(), names.split, point.get());
    Ref second = item_at(pieces.get(), 1);
    Ref zero = pyglue::new_str("0");
    Ref digits = pyglue::call_method(second.get(), names.rstrip, zero.get());
    return pyglue::call_global(module, builtins.builtin_len, digits.get());
}

Ref is_half_same_decimal(PyObject* module, PyObject* x, PyObject* y) {
    Ref two = pyglue::new_int(2);
    Ref half = require(PyNumber_TrueDivide(x, two.get()));
    Ref half_rounded = pyglue::round_in(module, half.get(), 10);
    Ref a = call_module_function<Fn::count_decimals, count_decimals>(module, half_rounded.get());
    Ref y_rounded = pyglue::round_in(module, y, 2);
    Ref b = call_module_function<Fn::count_decimals, count_decimals>(module, y_rounded.get());
    return Ref::borrow(holds(a.get(), b.get(), Py_EQ) ? Py_True : Py_False);
}

Ref nearest_below(PyObject* module, PyObject* lst, PyObject* target) {
    Ref iterator = require(PyObject_GetIter(lst));
    if (Ref max_function = pyglue::replacement(module, builtins.builtin_max)) {
        // max(below_numbers), with the list of the elements not above target.
        Ref below_numbers = require(PyList_New(0));
        while (Ref num = pyglue::next_item(iterator.get())) {
            if (holds(num.get(), target, Py_LE)) {
                require_status(PyList_Append(below_numbers.get(), num.get()));
            }
        }
        if (PyList_GET_SIZE(below_numbers.get()) == 0) {
            return Ref::borrow(Py_None);
        }
        return pyglue::call(max_function.get(), below_numbers.get());
    }
    Ref best;
    while (Ref num = pyglue::next_item(iterator.get())) {
        if (!holds(num.get(), target, Py_LE)) {
            continue;
        }
        // As max() does: a later element replaces the best only when greater,
        // so the first of equal greatest elements stays.
        if (!best || require_status(PyObject_RichCompareBool(num.get(), best.get(), Py_GT)) != 0) {
            best = num;
        }
    }
    return best ? best : Ref::borrow(Py_None);
}

Ref edit_first_multiple_of_two(PyObject* module, PyObject* list1, PyObject* list2) {
    Ref n = pyglue::len_of(module, list1);
    Ref two = pyglue::new_int(2);
    if (holds(n.get(), two.get(), Py_LT)) {
        return pair(list1, list2);
    }
    Ref first = item_at(list1, 0);
    Ref second = item_at(list1, 1);
    if (holds(first.get(), second.get(), Py_NE)) {
        return pair(list1, list2);
    }
    Py_ssize_t count = 2;
    auto below_length = [&] {
        Ref k = require(PyLong_FromSsize_t(count));
        return holds(k.get(), n.get(), Py_LT);
    };
    while (below_length()) {
        Ref next = item_at(list1, count);
        if (!holds(next.get(), first.get(), Py_EQ)) {
            break;
        }
        ++count;
    }
    // One chip and k presses of the double button make 2**k chips: the run
    // merges as far as its largest power of two.
    Py_ssize_t run = 1;
    long long steps = 0;
    while (run * 2 <= count) {
        run *= 2;
        ++steps;
    }
    Ref presses_in_run = slice_of(list2, 0, run);
    Ref zero = pyglue::new_int(0);
    Ref iterator = require(PyObject_GetIter(presses_in_run.get()));
    while (Ref press = pyglue::next_item(iterator.get())) {
        if (!holds(press.get(), zero.get(), Py_EQ)) {
            return pair(list1, list2);
        }
    }
    Ref chips_after = slice_of(list1, run, -1);
    Ref presses_after = slice_of(list2, run, -1);
    Ref new_chips = require(PyList_New(0));
    require_status(PyList_Append(new_chips.get(), first.get()));
    Ref rest_chips = require(PySequence_List(chips_after.get()));
    require_status(PyList_SetSlice(new_chips.get(), 1, 1, rest_chips.get()));
    Ref new_presses = require(PyList_New(0));
    Ref step_count = pyglue::new_int(steps);
    require_status(PyList_Append(new_presses.get(), step_count.get()));
    Ref rest_presses = require(PySequence_List(presses_after.get()));
    require_status(PyList_SetSlice(new_presses.get(), 1, 1, rest_presses.get()));
    return pair(new_chips.get(), new_presses.get());
}

Ref optimize_bet_placement(PyObject* module, PyObject* casino, PyObject* table, PyObject* currency,
                           PyObject* numbers, PyObject* bet_amount, PyObject* version) {
    Ref host_chips = host::call(module, host::Op::get_base_units, casino, table, currency);
    Ref base_units = sorted_largest_first(module, host_chips.get());

    Ref per_position = require(PyNumber_TrueDivide(bet_amount, numbers));
    Ref amount = pyglue::round_in(module, per_position.get(), 2);
    Ref unit_counts = host::call(module, host::Op::find_best_combination, casino, table, currency, amount.get(),
                                 version);
    Ref counts = require(PyMapping_Values(unit_counts.get()));
    Ref chip_total = pyglue::call_global(module, builtins.builtin_sum, counts.get());
    Ref nb_clicks_0 = require(PyNumber_Multiply(chip_total.get(), numbers));

    // The amount per position is worked out again for the search, `round`
    // included (docs/design.md, "Calls made twice").
    per_position = require(PyNumber_TrueDivide(bet_amount, numbers));
    Ref target = pyglue::round_in(module, per_position.get(), 2);
    Ref by_decimals = group_by_decimals(module, base_units.get());

    ChipSearch search(module, target.get(), base_units.get(), by_decimals.get(), numbers, casino, table, currency);
    SearchResult plan = search.run();

    Ref zero = pyglue::new_int(0);
    if (holds(nb_clicks_0.get(), plan.nb_clicks.get(), Py_LE) || holds(plan.nb_clicks.get(), zero.get(), Py_EQ)) {
        return Ref::borrow(names.old_way);
    }
    // The live session books the whole stake: a plan that leaves a rest, or a
    // search that had to stop, must not place less (or more) than that.
    if (!plan.complete || !places_exactly(module, target.get(), plan)) {
        return Ref::borrow(names.old_way);
    }

    Ref remainders = reversed_list(plan.remainders.get());
    Ref doubles = int_list(plan.doubles);
    require_status(PyList_Reverse(doubles.get()));
    Ref edited = call_module_function<Fn::edit_first_multiple_of_two, edit_first_multiple_of_two>(
        module, remainders.get(), doubles.get());
    auto [chips, presses] = pyglue::unpack_pair(edited.get());
    return pair(chips.get(), presses.get());
}

}  // namespace varkel
