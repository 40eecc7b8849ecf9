#include "strategy/estimates.hpp"

#include "pyglue/numbers.hpp"
#include "strategy/host.hpp"
#include "strategy/progression.hpp"
#include "strategy/pynum.hpp"
#include "rules/game.hpp"
#include "strategy/session.hpp"
#include "strategy/watch.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <vector>

namespace varkel {
namespace {

using pyglue::compare;
using pyglue::require;

// print(text), through whatever `print` resolves to.
void print_line(PyObject* module, const char* text) {
    Ref line = pyglue::new_str(text);
    pyglue::call_global(module, builtins.builtin_print, line.get());
}

// --- the object model: Python semantics for any object ----------------------

class ObjectModel {
public:
    using Number = Ref;
    using Profit = Ref;

    explicit ObjectModel(PyObject* module) : module_(module) {}

    static Ref integer(long long v) { return pyglue::new_int(v); }
    static Ref add(const Ref& a, const Ref& b) { return require(PyNumber_Add(a.get(), b.get())); }
    static Ref sub(const Ref& a, const Ref& b) { return require(PyNumber_Subtract(a.get(), b.get())); }
    static Ref mul(const Ref& a, const Ref& b) { return require(PyNumber_Multiply(a.get(), b.get())); }
    Ref round2(const Ref& a) const { return pyglue::round_in(module_, a.get(), 2); }
    static bool gt(const Ref& a, const Ref& b) { return compare(a.get(), b.get(), Py_GT); }
    static bool ge(const Ref& a, const Ref& b) { return compare(a.get(), b.get(), Py_GE); }
    static bool lt(const Ref& a, const Ref& b) { return compare(a.get(), b.get(), Py_LT); }
    static constexpr bool in_range() { return true; }
    template <typename Test>
    static bool both(bool a, Test&& b) {
        return a && b();
    }
    static Ref pick(bool c, const Ref& a, const Ref& b) { return c ? a : b; }

    std::optional<Ref> profit_on_step(PyObject* result, const Ref& step) const {
        Ref spin = integer(1);
        return call_module_function<Fn::profit_on_step, varkel::profit_on_step>(module_, result, step.get(),
                                                                              spin.get());
    }
    Ref stake(const session::State<Ref>& s, const Ref& step) const {
        Ref units = call_module_function<Fn::bet_amount_per_step, bet_amount_per_step>(module_, step.get());
        return round2(mul(units, s.base_unit));
    }
    Ref winnings(const session::State<Ref>& s, const Ref& profit) const {
        return round2(mul(s.base_unit, item(profit, 1)));
    }
    // profit[0], as a subscription.
    static Ref wins_of(const Ref& profit) { return item(profit, 0); }
    // Worked out anew at each test, as Python does: an object's arithmetic
    // may be seen.
    static Ref loss_floor(const session::State<Ref>& s) { return sub(s.initial_balance, s.max_loss); }
    static Ref goal_line(const session::State<Ref>& s) { return add(s.initial_balance, s.goal); }

    Ref spin() const { return host::call(module_, host::Op::spin_wheel); }

private:
    static Ref item(const Ref& o, long long i) {
        Ref key = integer(i);
        return require(PyObject_GetItem(o.get(), key.get()));
    }

    PyObject* module_;
};

// --- the native model: plain ints and floats -------------------------------

// The functions that `profit_on_step` and `bet_amount_per_step` stand for in
// the native model, and the `round` it computes natively; if any name holds
// something else, Python code decides.
bool rules_in_place(PyObject* module) {
    return is_own(module, Fn::profit_on_step) && is_own(module, Fn::bet_amount_per_step) &&
           is_own(module, Fn::get_color) && is_own(module, Fn::get_parity) && is_own(module, Fn::get_range) &&
           is_own(module, Fn::even_bets_per_step) && pyglue::resolves_to_own(module, builtins.builtin_round);
}

// The counts at which these were last found true; 0 never matches.
std::uint64_t rules_seen_at = 0;
std::uint64_t simulator_seen_at = 0;

bool rules_still_in_place(PyObject* module) { return watch::holds_since(rules_seen_at, module, rules_in_place); }

bool simulator_still_own(PyObject* module) {
    return watch::holds_since(simulator_seen_at, module, [](PyObject* m) { return is_own(m, Fn::Varkel_Simulator); });
}

// The host's spin function as last resolved, and the change count at which
// it was known to be current (0: not known).  Lives for one estimate at most.
struct SpinFunction {
    Ref function;
    std::uint64_t seen_at = 0;
};

// The value of an exact int that fits the native model.  Wheel numbers and
// most amounts are small: their one-digit form is read directly where the
// interpreter lets it be read.
std::optional<long long> native_int(PyObject* o) {
#if PY_VERSION_HEX >= 0x030C0000
    if (PyLong_CheckExact(o)) {
        const auto* number = reinterpret_cast<const PyLongObject*>(o);
        if (PyUnstable_Long_IsCompact(number)) {
            return PyUnstable_Long_CompactValue(number);
        }
    }
#endif
    return pyglue::small_int(o);
}

// rules::wins against "low", "even", "red" for every wheel number, looked up
// rather than worked out: the wheel makes every branch of the working a guess.
constexpr auto low_even_red_wins = [] {
    std::array<unsigned char, 37> table{};
    for (int n = 0; n < 37; ++n) {
        table[static_cast<std::size_t>(n)] = static_cast<unsigned char>(rules::wins(n, rules::BetSet::low_even_red));
    }
    return table;
}();

int wins_on_low_even_red(long long number) {
    return number >= 0 && number <= 36 ? low_even_red_wins[static_cast<std::size_t>(number)] : 0;
}

// The money of a step in the native model, for one base unit: the stake
// round(bet_amount_per_step(step) * base_unit, 2), and round(base_unit *
// payout, 2) for each count of winning chances.  Python works them out at
// every spin, yet with the module's own rules they depend on the step and the
// base unit alone: the sessions of one call work out a step's money when the
// first of them reaches the step, and read it back from then on.  Past the
// steps kept, or where a figure would leave the native range, the money is
// worked out at each spin.
class StepMoney {
public:
    explicit StepMoney(Num base_unit) : base_unit_(base_unit) {}

    // 3 * step, as the module's own function gives it.
    static Num stake_units(Num step, bool& in_range) { return mul(Num::integer(3), step, in_range); }

    Num stake(Num step, bool& in_range) const {
        return round2(mul(stake_units(step, in_range), base_unit_, in_range));
    }

    Num winnings(Num step, int wins, bool& in_range) const {
        // No win pays the int 0; else (3 * step) / 3 * (2 * wins): the true
        // division of an int by a divisor it has gives back step exactly, then
        // the float product.
        stake_units(step, in_range);  // the range check of 3 * step
        const Num payout = Num::exact(step.value() * rules::payout_factor(wins), wins == 0);
        return round2(mul(base_unit_, payout, in_range));
    }

    struct Figures {
        Num stake;
        std::array<Num, 4> winnings;  // by the count of winning chances
    };

    // The figures of `step` (an int from 1 up), when it is kept and they all
    // lie in the native range; else null.
    const Figures* find(Num step) {
        if (step.value() < reach_) {
            const Entry& entry = entries_[index_of(step)];
            if (entry.state == State::kept) {
                return &entry.figures;
            }
        }
        return work_out(step);
    }

private:
    // Sessions with a small base unit against their limits climb to a few
    // hundred steps; the table stays below 100 KB.
    static constexpr std::size_t steps_kept = 1024;
    enum class State : unsigned char { unknown, kept, out_of_range };
    struct Entry {
        State state = State::unknown;
        Figures figures;
    };

    static std::size_t index_of(Num step) { return static_cast<std::size_t>(static_cast<long long>(step.value())); }

    // find() for a step met for the first time, or not kept.
    const Figures* work_out(Num step) {
        if (!(step.value() < static_cast<double>(steps_kept))) {
            return nullptr;
        }
        const std::size_t index = index_of(step);
        if (index >= entries_.size() && !make_room(index)) {
            return nullptr;
        }
        Entry& entry = entries_[index];
        if (entry.state == State::unknown) {
            bool in_range = true;
            entry.figures.stake = stake(step, in_range);
            for (int wins = 0; wins < 4; ++wins) {
                entry.figures.winnings[static_cast<std::size_t>(wins)] = winnings(step, wins, in_range);
            }
            entry.state = in_range ? State::kept : State::out_of_range;
        }
        return entry.state == State::kept ? &entry.figures : nullptr;
    }

    // Room up to `index`; false when memory runs short, which only slows the
    // sessions down.
    bool make_room(std::size_t index) {
        const std::size_t doubled = 2 * entries_.size();
        const std::size_t wanted = doubled > index ? doubled : index + 1;
        try {
            entries_.resize(wanted < steps_kept ? wanted : steps_kept);
        } catch (const std::bad_alloc&) {
            return false;
        }
        reach_ = static_cast<double>(entries_.size());
        return true;
    }

    Num base_unit_;
    std::vector<Entry> entries_;
    double reach_ = 0.0;  // entries_.size(), in the steps' own terms
};

struct NativeProfit {
    int wins;
    Num winnings;  // round(base_unit * payout, 2)
};

class NativeModel {
public:
    using Number = Num;
    using Profit = NativeProfit;

    NativeModel(PyObject* module, SpinFunction& spin_function, StepMoney& money)
        : module_(module), spin_function_(spin_function), money_(money) {}

    static constexpr Num integer(long long v) { return Num::integer(v); }
    Num add(Num a, Num b) { return varkel::add(a, b, in_range_); }
    Num sub(Num a, Num b) { return varkel::sub(a, b, in_range_); }
    Num mul(Num a, Num b) { return varkel::mul(a, b, in_range_); }
    static Num round2(Num a) { return varkel::round2(a); }
    static bool gt(Num a, Num b) { return varkel::gt(a, b); }
    static bool ge(Num a, Num b) { return varkel::ge(a, b); }
    static bool lt(Num a, Num b) { return varkel::lt(a, b); }
    bool in_range() const { return in_range_; }
    // Plain comparisons can be made either way; the wheel makes the first
    // test unpredictable, so both are made and no branch is taken.
    template <typename Test>
    static bool both(bool a, Test&& b) {
        const bool second = b();
        return a & second;
    }
    static Num pick(bool c, Num a, Num b) { return varkel::pick(c, a, b); }

    // The module's own profit_on_step(result, step, 1) for a wheel number
    // given as an int, with the money its payout brings; anything else, or a
    // module whose rules were replaced (the spin ran host code), is left to
    // the object model.
    std::optional<NativeProfit> profit_on_step(PyObject* result, Num step) {
        const auto number = native_int(result);
        if (!number || !rules_still_in_place(module_)) {
            return std::nullopt;
        }
        const int wins = wins_on_low_even_red(*number);
        if (const StepMoney::Figures* figures = money_.find(step)) {
            return NativeProfit{wins, figures->winnings[static_cast<std::size_t>(wins)]};
        }
        return NativeProfit{wins, money_.winnings(step, wins, in_range_)};
    }
    static Num wins_of(const NativeProfit& p) { return Num::integer(p.wins); }
    static Num winnings(const session::State<Num>&, const NativeProfit& p) { return p.winnings; }

    Num stake(const session::State<Num>&, Num step) {
        if (const StepMoney::Figures* figures = money_.find(step)) {
            return figures->stake;
        }
        return money_.stake(step, in_range_);
    }

    // Plain numbers give the same lines at every test of a session: they are
    // worked out at the first.
    Num loss_floor(const session::State<Num>& s) { return lines(s).loss_floor; }
    Num goal_line(const session::State<Num>& s) { return lines(s).goal_line; }

    // Tabrinth.spin_wheel(), resolved again only after a change.
    Ref spin() {
        SpinFunction& f = spin_function_;
        if (!f.function || f.seen_at != watch::count) {
            f.seen_at = 0;
            f.function = host::attr(module_, host::Op::spin_wheel);
            if (watch::spin_function_watched(module_, f.function.get())) {
                f.seen_at = watch::count;
            }
        }
        return pyglue::call_no_args(f.function.get());
    }

private:
    struct Lines {
        bool known = false;
        Num loss_floor;
        Num goal_line;
    };

    const Lines& lines(const session::State<Num>& s) {
        if (!lines_.known) {
            lines_ = Lines{true, sub(s.initial_balance, s.max_loss), add(s.initial_balance, s.goal)};
        }
        return lines_;
    }

    PyObject* module_;
    SpinFunction& spin_function_;
    StepMoney& money_;
    Lines lines_;
    bool in_range_ = true;
};

std::optional<Num> native_number(PyObject* o) {
    if (auto v = native_int(o)) {
        return Num::integer(*v);
    }
    if (PyFloat_CheckExact(o)) {
        return Num::real(PyFloat_AS_DOUBLE(o));
    }
    return std::nullopt;
}

// A session's four arguments, and their values in the native model when they
// all have one (worked out once for all the sessions of an estimate).
struct Arguments {
    Arguments(PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss)
        : objects{base_unit, initial_balance, goal, max_loss} {
        const auto b = native_number(base_unit);
        const auto i = native_number(initial_balance);
        const auto g = native_number(goal);
        const auto l = native_number(max_loss);
        if (b && i && g && l) {
            native = session::State<Num>{*b, *i, *g, *l, {}, {}, {}, {}};
        }
    }

    session::State<Ref> as_objects() const {
        return {Ref::borrow(objects[0]), Ref::borrow(objects[1]), Ref::borrow(objects[2]), Ref::borrow(objects[3]),
                {}, {}, {}, {}};
    }

    std::array<PyObject*, 4> objects;
    std::optional<session::State<Num>> native;
};

Ref to_object(Num n) { return n.is_int() ? pyglue::new_int(n.int_value()) : pyglue::new_float(n.value()); }

session::State<Ref> to_objects(const session::State<Num>& s) {
    return {to_object(s.base_unit), to_object(s.initial_balance), to_object(s.goal), to_object(s.max_loss),
            to_object(s.peak),      to_object(s.balance),         to_object(s.step), to_object(s.bet_amount)};
}

bool play_with_objects(PyObject* module, session::State<Ref>& s, Ref& pending) {
    ObjectModel model(module);
    return session::play(model, s, pending) == session::End::goal_reached;
}

// What the sessions of one call share: their arguments, the host's spin
// function as last resolved, and the money of the steps in the native model.
struct Sessions {
    Sessions(PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss)
        : arguments(base_unit, initial_balance, goal, max_loss) {
        if (arguments.native) {
            money.emplace(arguments.native->base_unit);
        }
    }

    Arguments arguments;
    SpinFunction spin_function;
    std::optional<StepMoney> money;
};

// One session: natively while the arguments are plain ints and floats and
// the module's rules are its own, else (or from the moment that stops being
// true) with Python objects.
bool goal_reached(PyObject* module, Sessions& sessions) {
    const Arguments& arguments = sessions.arguments;
    Ref pending;
    if (arguments.native && rules_still_in_place(module)) {
        NativeModel model(module, sessions.spin_function, *sessions.money);
        session::State<Num> s = *arguments.native;
        if (session::open(model, s)) {
            const session::End end = session::play(model, s, pending);
            if (end != session::End::handed_over) {
                return end == session::End::goal_reached;
            }
            session::State<Ref> objects = to_objects(s);
            return play_with_objects(module, objects, pending);
        }
    }
    ObjectModel model(module);
    session::State<Ref> s = arguments.as_objects();
    session::open(model, s);
    return play_with_objects(module, s, pending);
}

}  // namespace

Ref Varkel_Simulator(PyObject* module, PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                     PyObject* max_loss) {
    watch::enter();
    Sessions sessions(base_unit, initial_balance, goal, max_loss);
    return Ref::borrow(goal_reached(module, sessions) ? names.yes : names.no);
}

Ref Varkel_Percentage(PyObject* module, PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                      PyObject* max_loss, PyObject*, PyObject* already_checked) {
    if (!pyglue::is_true(already_checked)) {
        print_line(module, "Please wait while calculating the probability ...");
    }
    constexpr long long repetition = 10000;
    watch::enter();
    long long result = 0;
    // As call_module_function, but the module's own simulator shares the
    // resolved spin function and the money of the steps across the sessions
    // of this estimate.
    Sessions sessions(base_unit, initial_balance, goal, max_loss);
    Ref count = pyglue::new_int(repetition);
    pyglue::for_range(module, count.get(), [&] {
        if (simulator_still_own(module)) {
            result += goal_reached(module, sessions) ? 1 : 0;
            return;
        }
        Ref simulator = lookup_global(module, function_name(Fn::Varkel_Simulator));
        Ref verdict = pyglue::call(simulator.get(), base_unit, initial_balance, goal, max_loss);
        result += compare(verdict.get(), names.yes, Py_EQ) ? 1 : 0;
    });
    // The int product first, then true division (exact for these ints).
    Ref share = pyglue::new_float(static_cast<double>(result * 100) / static_cast<double>(repetition));
    return pyglue::round_in(module, share.get(), 2);
}

Ref Varkel_Optimal_Base_Unit(PyObject* module, PyObject* casino, PyObject* table, PyObject* currency,
                             PyObject* initial_balance, PyObject* goal, PyObject* max_loss, PyObject* username) {
    print_line(module, "Please wait while calculating the optimal base unit ...");
    Ref estimates = require(PyList_New(0));
    Ref base_units = host::call(module, host::Op::get_base_units, casino, table, currency);
    Ref candidates = require(PyObject_GetIter(base_units.get()));
    while (Ref base_unit = pyglue::next_item(candidates.get())) {
        // Equality admits; the tests stop at the first that fails.
        const bool admissible = compare(base_unit.get(), goal, Py_LE) &&
                                compare(base_unit.get(), initial_balance, Py_LE) &&
                                compare(base_unit.get(), max_loss, Py_LE);
        Ref estimate = admissible ? call_module_function<Fn::Varkel_Percentage, Varkel_Percentage>(
                                        module, base_unit.get(), initial_balance, goal, max_loss, username, Py_True)
                                  : pyglue::new_float(0.0);
        pyglue::require_status(PyList_Append(estimates.get(), estimate.get()));
    }
    // The built-in maximum keeps the first of equal entries and raises its own
    // ValueError for no candidates at all.
    Ref max_percentage = pyglue::call_global(module, builtins.builtin_max, estimates.get());
    Ref position = pyglue::call_method(estimates.get(), names.index, max_percentage.get());
    Ref chosen = require(PyObject_GetItem(base_units.get(), position.get()));
    return require(PyTuple_Pack(2, chosen.get(), max_percentage.get()));
}

}  // namespace varkel
