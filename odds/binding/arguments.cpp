/*
 * Turns Python arguments into the plain C++ values the engine takes, or raises a Python error that
 * names the argument and says what is wrong with it. The table rules ties a name to a kind, a
 * lower bound and whether None is taken, and read() sends the object to the reader for that kind,
 * which fills one field of Value. The exported functions look up a row by name and pick that
 * field, while session_argument walks the table and hands what it reads to the landings. A few
 * work outside the table: a state's parts, balances and steps use two rules of their own. Failures
 * leave through refuse or pyglue::raise_error, which do not return, so code after such a call may
 * rely on the check.
 */
#include "odds/binding/arguments.hpp"

#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace varkel::odds::binding {
namespace {

using pyglue::Ref;
using pyglue::require;

// The kind picks the reader in read(), and with it the field of Value that holds the answer. Near
// neighbours differ in range: money is capped at 1e12 where limit need only be finite, and a level
// excludes 0 and 1 where a chance admits both.
enum class Kind : unsigned char { money, choice, state, limit, count, seed, level, levels, chance, callback, results, systems };

// The least value a number may take.
enum class From : unsigned char { any, zero, above_zero, one };

// A value read by its rule, as the engine takes it.
struct Value {
    // Only the field of the rule's kind is written and the rest keep their defaults, so taking
    // count after reading a limit would give 0 without any error. A callback fills none of them.
    double number = 0.0;   // money, a limit, a level or a chance
    long long count = 0;   // a count
    std::uint64_t seed = 0;
    bool second = false;   // a choice: its second word
    SessionState state;
    std::vector<double> levels;
    Results results;
    std::vector<System> systems;
};

// Where a session's setting lands once read (None, where taken, leaves
// the engine's default).
using Landing = void (*)(SessionArgs&, const Value&);

// One row of the table. The bound in from is consulted for money, limits and counts only; first
// and second matter to a choice alone, and any_size to a count alone.
struct Rule {
    const char* name;
    Kind kind;
    From from = From::any;
    bool none = false;  // None is taken too
    const char* first = nullptr;  // a choice's two words, the default first
    const char* second = nullptr;
    // A count past 2**63 - 1 stands for "more than any" (a step past every
    // stake, threads past the CPUs); where it cannot, it is refused.
    bool any_size = true;
    // The lambdas given here capture nothing, so they convert to plain function pointers and the
    // table can be constexpr.
    Landing setting = nullptr;  // a setting of the session: read from its attribute of this name
};

// Every argument the engine takes, by name, and the few the package reads
// beside it (p, seconds_per_spin), so that each has one check; the rows with
// a landing are the session's settings, read from its attributes in this
// order.  Money beyond 1e12 would leave the range where cents and doubles
// agree exactly.
constexpr Rule rules[] = {
    {.name = "base_unit", .kind = Kind::money, .from = From::above_zero,
     .setting = [](SessionArgs& a, const Value& v) { a.settings.base_unit = v.number; }},
    {.name = "initial_balance", .kind = Kind::money, .from = From::zero,
     .setting = [](SessionArgs& a, const Value& v) { a.settings.initial_balance = v.number; }},
    {.name = "goal", .kind = Kind::money, .from = From::zero,
     .setting = [](SessionArgs& a, const Value& v) { a.settings.goal = v.number; }},
    {.name = "max_loss", .kind = Kind::money, .from = From::zero,
     .setting = [](SessionArgs& a, const Value& v) { a.settings.max_loss = v.number; }},
    {.name = "mode", .kind = Kind::choice, .first = "plain", .second = "conservative",
     .setting = [](SessionArgs& a, const Value& v) { a.settings.conservative = v.second; }},
    {.name = "wheel", .kind = Kind::choice, .first = "single-zero", .second = "double-zero",
     .setting = [](SessionArgs& a, const Value& v) { a.settings.double_zero = v.second; }},
    {.name = "max_bet_per_chance", .kind = Kind::money, .from = From::above_zero, .none = true,
     .setting = [](SessionArgs& a, const Value& v) { a.settings.max_bet_per_chance = v.number; }},
    {.name = "state", .kind = Kind::state, .none = true,
     .setting = [](SessionArgs& a, const Value& v) { a.state = v.state; }},
    // A stake per chance, standing for its step.
    {.name = "stake", .kind = Kind::money, .from = From::above_zero},
    // A season's pot, and the pot at which it stops.
    {.name = "pot", .kind = Kind::money, .from = From::zero},
    {.name = "pot_goal", .kind = Kind::money, .from = From::above_zero, .none = true},
    // The chance of ruin a pot is to keep a season within.
    {.name = "risk", .kind = Kind::level},
    // Sessions played: their final balances, or each its balances spin by spin.
    {.name = "results", .kind = Kind::results},
    {.name = "max_states", .kind = Kind::limit, .from = From::one},
    {.name = "max_memory", .kind = Kind::limit, .from = From::one},
    {.name = "max_spins", .kind = Kind::limit, .from = From::zero},
    {.name = "max_state_spins", .kind = Kind::limit, .from = From::zero},
    {.name = "max_sampled_spins", .kind = Kind::limit, .from = From::zero},
    {.name = "max_operations", .kind = Kind::limit, .from = From::zero},
    {.name = "threads", .kind = Kind::count, .from = From::one, .none = true},
    {.name = "sessions", .kind = Kind::count, .from = From::one, .any_size = false},
    {.name = "seed", .kind = Kind::seed},
    {.name = "quantiles", .kind = Kind::levels},
    {.name = "confidence_level", .kind = Kind::level},
    {.name = "level", .kind = Kind::level},
    {.name = "p", .kind = Kind::chance},
    {.name = "progress", .kind = Kind::callback, .none = true},
    // The betting systems to compare, by name (None: every one).
    {.name = "names", .kind = Kind::systems, .none = true},
    // The pace a length is read at in hours: a finite number, as a limit is.
    {.name = "seconds_per_spin", .kind = Kind::limit, .from = From::above_zero},
};

// A state's parts: its money as any money, its step a count from 1.
constexpr Rule state_money{.name = "state", .kind = Kind::money};
// Both rules also serve values other than a state: state_money reads balances, which may be
// negative since it sets no lower bound, and state_step reads any single step. Their name never
// reaches a message, because the readers take the name from the Where they are given.
constexpr Rule state_step{.name = "state", .kind = Kind::count, .from = From::one};

// The bound is inclusive: 1e12 passes, and so does -1e12 where the rule sets no lower bound.
constexpr double money_limit = 1e12;

// Gives null for an unknown name and sets no Python error, so the caller chooses one: rule_of
// raises SystemError, checked_argument ValueError.
const Rule* find_rule(const char* name) {
    for (const Rule& rule : rules) {
        if (std::strcmp(rule.name, name) == 0) {
            return &rule;
        }
    }
    return nullptr;
}

// For names written in the C++ code, where a missing row is a programming mistake and not bad
// input. A new argument therefore needs its row in rules before a function that reads by name can
// take it.
const Rule& rule_of(const char* name) {
    const Rule* rule = find_rule(name);
    if (rule == nullptr) {
        PyErr_Format(PyExc_SystemError, "no rule for the argument %s", name);
        pyglue::raise_error();
    }
    return *rule;
}

// Python's bool is a subclass of int, so it has to be ruled out by hand, or True would be read as
// the number 1. Other subclasses of int and float pass.
bool is_number(PyObject* value) { return !PyBool_Check(value) && (PyLong_Check(value) || PyFloat_Check(value)); }

// The double a number stands for; an int too large for a double is infinite.
double double_of(PyObject* value) {
    if (PyFloat_Check(value)) {
        return PyFloat_AS_DOUBLE(value);
    }
    const double v = PyLong_AsDouble(value);
    // -1.0 is both a proper answer and the error signal, so the pending error decides: the int -1
    // comes back as -1.0, while 10**400 overflows and goes on to the sign test. Callers have
    // checked is_number first, so the object here is an int.
    if (v == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        // The sign by comparison: an int's size field is no longer its sign
        // in every version (3.12 asserts against reading it).
        pyglue::Ref zero = pyglue::Ref::steal(PyLong_FromLong(0));
        // A failure to make the zero is folded into the -1 that a failed comparison gives, so the
        // one test below covers both.
        const int negative = zero ? PyObject_RichCompareBool(value, zero.get(), Py_LT) : -1;
        if (negative < 0) {
            pyglue::raise_error();
        }
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    return v;
}

std::string not_value(const char* reason, PyObject* value) { return std::string(reason) + ", not " + value_text(value); }

// The tests are written as negations so that NaN, which fails every comparison, is refused and not
// let through. From::any lets NaN pass, so a caller with such a rule must check for it separately.
// Plus infinity meets every bound here. The object is needed only for the message.
void check_from(double v, From from, PyObject* value, Where where) {
    switch (from) {
        case From::any: return;
        case From::zero:
            if (!(v >= 0.0)) {
                refuse(where, not_value("must be at least 0", value));
            }
            return;
        case From::above_zero:
            if (!(v > 0.0)) {
                refuse(where, not_value("must be a positive number", value));
            }
            return;
        case From::one:
            if (!(v >= 1.0)) {
                refuse(where, not_value("must be at least 1", value));
            }
            return;
    }
}

// Amounts with a fraction of a cent pass here; result_balance and balance_argument add that check
// where it is wanted.
double money(PyObject* value, const Rule& rule, Where where) {
    if (!is_number(value)) {
        refuse(where, not_of_type("an int or a float", value), true);
    }
    const double v = double_of(value);
    // Only a float is called not finite. An int too large for a double arrives as an infinity and
    // is refused by a bound instead: for base_unit, 10**400 passes the positive test and fails the
    // 1e12 one, while -10**400 already fails the positive test.
    if (PyFloat_Check(value) && !std::isfinite(v)) {
        refuse(where, not_value("must be a finite number", value));
    }
    check_from(v, rule.from, value, where);
    if (!(std::fabs(v) <= money_limit)) {
        refuse(where, not_value("must be at most 1e12 in magnitude", value));
    }
    return v;
}

// True for the second word of the choice, false for the first.
bool choice(PyObject* value, const Rule& rule, Where where) {
    const std::string reason = std::string("must be '") + rule.first + "' or '" + rule.second + "'";
    if (!PyUnicode_Check(value)) {
        refuse(where, reason + " (a str), not " + Py_TYPE(value)->tp_name, true);
    }
    Py_ssize_t size = 0;
    // The text belongs to the str object and is valid only while that object lives, so it is
    // compared here and not kept.
    const char* text = PyUnicode_AsUTF8AndSize(value, &size);
    if (text == nullptr) {
        PyErr_Clear();  // a lone surrogate: no word of ours
    } else if (static_cast<std::size_t>(size) == std::strlen(text)) {  // a NUL would hide what follows it
        // The comparison is exact, case included. A str such as "plain\0x" never gets here: its
        // size is 7 but strlen stops at 5, so it is refused and not taken for "plain".
        if (std::strcmp(text, rule.first) == 0) {
            return false;
        }
        if (std::strcmp(text, rule.second) == 0) {
            return true;
        }
    }
    // Reached by a str that is neither word, holds a NUL or cannot be encoded. As refuse does not
    // return, no value is needed after it.
    refuse(where, not_value(reason.c_str(), value));
}

// Unlike money, this has no upper cap, and the finite test applies to ints too, so 10**400 is
// refused here as not finite. Fractions are kept: 1.5 is a valid max_states.
double limit(PyObject* value, const Rule& rule, Where where) {
    if (!is_number(value)) {
        refuse(where, not_of_type("an int or a float", value), true);
    }
    const double v = double_of(value);
    if (!std::isfinite(v)) {
        refuse(where, not_value("must be a finite number", value));
    }
    check_from(v, rule.from, value, where);
    return v;
}

// Floats are refused even when whole, so 3.0 is not a count.
long long count(PyObject* value, const Rule& rule, Where where) {
    if (PyBool_Check(value) || !PyLong_Check(value)) {
        refuse(where, not_of_type("an int", value), true);
    }
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (n == -1 && PyErr_Occurred()) {
        pyglue::raise_error();
    }
    // With any_size, an int above the range becomes the largest long long: threads=2**63 reads as
    // 2**63 - 1. For sessions, whose row turns any_size off, the same value is an error.
    if (overflow > 0) {
        if (!rule.any_size) {
            refuse(where, not_value("must be at most 2**63 - 1", value));
        }
        return LLONG_MAX;
    }
    // An int below the range also comes back as -1, so minus infinity stands in for it in the
    // bound test. The count rules all start at one, so it is refused and that -1 is never
    // returned. Rounding in the cast does not matter against bounds this small, and the exact n is
    // what is returned.
    check_from(overflow < 0 ? -HUGE_VAL : static_cast<double>(n), rule.from, value, where);
    return n;
}

// With ends, 0 and 1 themselves are taken, as for a chance; without it they are refused, as for a
// quantile. The negated ranges also turn away NaN and the infinity an oversized int becomes, so no
// separate finite test is needed.
double level(PyObject* value, Where where, bool ends) {
    if (!is_number(value)) {
        refuse(where, not_of_type("an int or a float", value), true);
    }
    const double v = double_of(value);
    if (ends ? !(v >= 0.0 && v <= 1.0) : !(v > 0.0 && v < 1.0)) {
        refuse(where, not_value(ends ? "must be from 0 to 1" : "must lie strictly between 0 and 1", value));
    }
    return v;
}

// A missing attribute is reported as a TypeError about the session object. Any other exception
// raised while getting it passes through unchanged.
Ref attribute(PyObject* object, const char* name) {
    Ref value = Ref::steal(PyObject_GetAttrString(object, name));
    if (!value) {
        if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "a session needs the attribute %s; %.200s has none", name,
                         Py_TYPE(object)->tp_name);
        }
        pyglue::raise_error();
    }
    return value;
}

// Checks only the shape and the range of each part; whether the three can occur together is for
// check_state, which needs the session's lines.
SessionState state(PyObject* value) {
    const Where where{"state"};
    const bool sequence = PyTuple_Check(value) || PyList_Check(value);
    // The size is asked only of a tuple or a list, so an object of another type is refused by its
    // type name alone. A pair is described as "a tuple of 2 items".
    if (!sequence || PySequence_Size(value) != 3) {
        std::string what = Py_TYPE(value)->tp_name;
        if (sequence) {
            what = "a " + what + " of " + std::to_string(PySequence_Size(value)) + " items";
        }
        refuse(where, "must be a (balance, peak, step) tuple, not " + what, true);
    }
    Ref balance = require(PySequence_GetItem(value, 0));
    Ref peak = require(PySequence_GetItem(value, 1));
    Ref step = require(PySequence_GetItem(value, 2));
    SessionState s;
    s.balance = money(balance.get(), state_money, Where{"state", -1, "balance"});
    s.peak = money(peak.get(), state_money, Where{"state", -1, "peak"});
    s.step = count(step.get(), state_step, Where{"state", -1, "step"});
    return s;
}

std::uint64_t seed(PyObject* value, Where where) {
    if (PyBool_Check(value) || !PyLong_Check(value)) {
        refuse(where, not_of_type("an int", value), true);
    }
    const unsigned long long seed = PyLong_AsUnsignedLongLong(value);
    // All bits set is both the error signal and the valid seed 2**64 - 1, so the pending error
    // tells them apart. Negative ints and those from 2**64 up raise in the conversion, and that
    // error is replaced by one naming the argument.
    if (seed == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        refuse(where, not_value("must be an int from 0 to 2**64 - 1", value));
    }
    return seed;
}

std::vector<double> levels(PyObject* values, const char* name) {
    // A str or bytes is a sequence as well, and would otherwise be taken apart into characters or
    // byte values. Sets and generators fail the sequence test. An empty sequence is accepted and
    // gives an empty vector; order and duplicates are kept.
    if (PyUnicode_Check(values) || PyBytes_Check(values) || !PySequence_Check(values)) {
        refuse(Where{name}, not_of_type("a sequence of numbers", values), true);
    }
    Ref items = require(PySequence_Fast(values, "a sequence"));
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(items.get());
    std::vector<double> read;
    read.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t k = 0; k < n; ++k) {
        // The item is a borrowed reference, kept alive by items for the length of the loop. Its
        // index goes into Where so that an error can point at the item.
        read.push_back(level(PySequence_Fast_GET_ITEM(items.get(), k), Where{name, k}, false));
    }
    return read;
}

// A balance of `results`: money a session can hold, in whole cents.
Cents result_balance(PyObject* value, Where where) {
    const double v = money(value, state_money, where);
    // The comparison is exact: 10.25 equals its rounding and passes, 10.255 does not and is
    // refused, so nothing is silently rounded on the way to cents.
    if (varkel::money::round2(v) != v) {
        refuse(where, not_value("must be a whole number of cents", value));
    }
    return to_cents(v);
}

// A list that is not a str, nor bytes: the items' sequence.
Ref list_of_items(PyObject* value) {
    // An empty Ref with no Python error set means the wrong type, which lets each caller word its
    // own refusal. A failure while listing the items throws instead.
    if (PyUnicode_Check(value) || PyBytes_Check(value) || !PySequence_Check(value)) {
        return Ref();
    }
    return require(PySequence_Fast(value, "a sequence"));
}

// Fills finals for both forms of input, and paths only when the sessions come spin by spin. [[100,
// 90, 110], [100, 0]] gives two paths and the finals 110 and 0, held in cents; [110, 0] gives the
// same finals and no path.
Results results(PyObject* value, const char* name) {
    const char* wanted = "a list of final balances, or of sessions each a list of its balances spin by spin";
    Ref items = list_of_items(value);
    if (!items) {
        refuse(Where{name}, not_of_type(wanted, value), true);
    }
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(items.get());
    // The form is told from item 0, so an empty list has to be refused before that item is read.
    if (n == 0) {
        refuse(Where{name}, "must hold at least one session, not an empty list");
    }
    Results read;
    // The first item says which the list holds; every other must be alike.
    read.by_spin = !is_number(PySequence_Fast_GET_ITEM(items.get(), 0));
    for (Py_ssize_t k = 0; k < n; ++k) {
        PyObject* item = PySequence_Fast_GET_ITEM(items.get(), k);
        const Where where{name, k};
        if (!read.by_spin) {
            if (!is_number(item)) {
                refuse(where, not_of_type("an int or a float, a final balance as the first item is", item), true);
            }
            read.finals.push_back(result_balance(item, where));
            continue;
        }
        Ref balances = list_of_items(item);
        if (!balances) {
            // At the first item neither form has matched, so the message offers both; at a later
            // one the form is settled and the message asks for a list like the first.
            refuse(where,
                   not_of_type(k == 0 ? "a final balance (an int or a float) or a session's balances (a list)"
                                      : "a list of a session's balances, as the first item is",
                               item),
                   true);
        }
        const Py_ssize_t spins = PySequence_Fast_GET_SIZE(balances.get());
        if (spins == 0) {
            refuse(where, "must hold the session's balances, its bankroll at least, not an empty list");
        }
        // The reference holds until paths grows again, which happens only in the next round, when
        // a new one is taken.
        std::vector<Cents>& path = read.paths.emplace_back();
        path.reserve(static_cast<std::size_t>(spins));
        for (Py_ssize_t j = 0; j < spins; ++j) {
            path.push_back(result_balance(PySequence_Fast_GET_ITEM(balances.get(), j), Where{name, k, nullptr, j}));
        }
        // The refusal of an empty list above is what makes back() valid here.
        read.finals.push_back(path.back());
    }
    return read;
}

// Each a system's name, and none twice.
std::vector<System> systems(PyObject* values, const char* name) {
    if (PyUnicode_Check(values) || PyBytes_Check(values) || !PySequence_Check(values)) {
        refuse(Where{name}, not_of_type("a sequence of system names", values), true);
    }
    Ref items = require(PySequence_Fast(values, "a sequence"));
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(items.get());
    std::vector<System> read;
    for (Py_ssize_t k = 0; k < n; ++k) {
        PyObject* item = PySequence_Fast_GET_ITEM(items.get(), k);
        if (!PyUnicode_Check(item)) {
            refuse(Where{name, k}, not_of_type("a str", item), true);
        }
        Py_ssize_t size = 0;
        const char* text = PyUnicode_AsUTF8AndSize(item, &size);
        std::optional<System> system;
        if (text == nullptr) {
            PyErr_Clear();  // a lone surrogate: no name of ours
        } else {
            // The view carries the full size, so a NUL inside the str stays part of the name
            // looked up and cannot cut it short.
            system = system_named(std::string_view(text, static_cast<std::size_t>(size)));
        }
        if (!system) {
            std::string known;
            // Joins the known names for the message with commas and a final "or", in the form 'a',
            // 'b' or 'c'.
            for (std::size_t i = 0; i < every_system.size(); ++i) {
                known += i == 0 ? "" : i + 1 == every_system.size() ? " or " : ", ";
                known += std::string("'") + system_name(every_system[i]) + "'";
            }
            refuse(Where{name, k}, not_value(("must name a system: " + known).c_str(), item));
        }
        // Compares with the systems read so far, so the error falls on the later of two equal
        // names. An empty sequence passes and compares nothing, unlike None, which
        // systems_argument turns into every system.
        for (System earlier : read) {
            if (earlier == *system) {
                refuse(Where{name, k}, "names " + value_text(item) + " a second time");
            }
        }
        read.push_back(*system);
    }
    return read;
}

// `value` checked and read by `rule` (None is the caller's to take).
Value read(PyObject* value, const Rule& rule) {
    const Where where{rule.name};
    Value v;
    // Every Kind has its case and there is no default; a kind added without one would return a
    // Value of defaults, unchecked.
    switch (rule.kind) {
        case Kind::money: v.number = money(value, rule, where); break;
        case Kind::choice: v.second = choice(value, rule, where); break;
        case Kind::state: v.state = state(value); break;
        case Kind::limit: v.number = limit(value, rule, where); break;
        case Kind::count: v.count = count(value, rule, where); break;
        case Kind::seed: v.seed = seed(value, where); break;
        case Kind::level: v.number = level(value, where, false); break;
        case Kind::levels: v.levels = levels(value, rule.name); break;
        case Kind::systems: v.systems = systems(value, rule.name); break;
        case Kind::chance: v.number = level(value, where, true); break;
        // Only the check happens here and nothing is stored: the caller goes on using the Python
        // object itself.
        case Kind::callback:
            if (!PyCallable_Check(value)) {
                refuse(where, not_of_type("callable or None", value), true);
            }
            break;
        case Kind::results: v.results = results(value, rule.name); break;
    }
    return v;
}

Value read(const char* name, PyObject* value) { return read(value, rule_of(name)); }

}  // namespace

// Settings are read in table order, so with several bad ones the error is about the earliest row.
// Rows with no landing are passed over, and the session need not have those attributes.
SessionArgs session_argument(PyObject* session) {
    SessionArgs args;
    for (const Rule& rule : rules) {
        if (rule.setting == nullptr) {
            continue;
        }
        Ref value = attribute(session, rule.name);
        // None is skipped only where the row takes it, as for max_bet_per_chance and state.
        // Elsewhere it goes to the reader, which refuses it like any other wrong type.
        if (!(rule.none && value.get() == Py_None)) {
            rule.setting(args, read(value.get(), rule));
        }
    }
    return args;
}

// Three checks in order: the steps must fit the engine, the state must be able to occur, and the
// session must not have stopped there. The last is asked only of a state that passed the second.
void check_state(const Lines& lines, const SessionState& state) {
    try {
        // The session's moves cannot be told where its stake climbs past
        // every step the engine holds.
        lines.require_last_step();
    } catch (const LimitExceeded& e) {
        raise_limit(e);
    }
    // An empty string means nothing is wrong; otherwise it holds the reason and goes into the
    // message.
    const std::string wrong = impossible_state(lines, state);
    if (!wrong.empty()) {
        refuse(Where{"state"}, "cannot occur: " + wrong);
    }
    std::string why;
    if (stopped_at(lines, state, why) != Stop::none) {
        refuse(Where{"state"}, "is one the session has already stopped at: " + why + "; no spin follows it");
    }
}

// With no state given the chain begins at its own start, which is not checked; a given state is
// checked against this chain's lines before it is converted.
ChainState chain_state_of(const Chain& chain, const std::optional<SessionState>& given) {
    if (!given) {
        return chain_start(chain);
    }
    check_state(chain.lines(), *given);
    return chain_state(chain, *given);
}

// The row found by name must be of a kind that fills number, since the kind is not checked here.
// The other functions that read by name depend on their field in the same way.
double money_argument(const char* name, PyObject* value) { return read(name, value).number; }

double limit_argument(const char* name, PyObject* value) { return read(name, value).number; }

// Needs no row in the table: the name serves only the messages, and the range is that of a state's
// money, negatives included. The whole-cents test is the one result_balance makes, but the amount
// is returned as a double.
double balance_argument(const char* name, PyObject* value) {
    const double v = money(value, state_money, Where{name});
    if (varkel::money::round2(v) != v) {
        refuse(Where{name}, not_value("must be a whole number of cents", value));
    }
    return v;
}

// The name is for messages only here too. A step below 1 is refused, and one past 2**63 - 1
// becomes that largest value.
long long step_argument(const char* name, PyObject* value) { return count(value, state_step, Where{name}); }

long long count_argument(const char* name, PyObject* value) { return read(name, value).count; }

std::optional<long long> optional_count_argument(const char* name, PyObject* value) {
    // None is taken here whatever the row's none flag says, as it never reaches the reader.
    if (value == Py_None) {
        return std::nullopt;
    }
    return count_argument(name, value);
}

std::uint64_t seed_argument(PyObject* value) { return read("seed", value).seed; }

double level_argument(const char* name, PyObject* value) { return read(name, value).number; }

std::vector<double> levels_argument(const char* name, PyObject* values) { return read(name, values).levels; }

double chance_argument(const char* name, PyObject* value) { return read(name, value).number; }

Results results_argument(const char* name, PyObject* value) { return read(name, value).results; }
std::vector<System> systems_argument(const char* name, PyObject* values) {
    // None stands for every system, in the order of every_system; a given sequence keeps the
    // caller's order.
    if (values == Py_None) {
        return std::vector<System>(every_system.begin(), every_system.end());
    }
    return read(name, values).systems;
}

// Returns the caller's own pointer without taking a reference, so the object must outlive its use.
// Null stands for None.
PyObject* callback_argument(const char* name, PyObject* value) {
    if (value == Py_None) {
        return nullptr;
    }
    read(name, value);
    return value;
}

// Gives back the object that passed its check. Names and levels come back as a new tuple built
// from what was read, so later changes to the caller's list cannot touch it; for the other kinds
// it is the given object itself.
Ref checked_argument(PyObject* name, PyObject* value) {
    const char* text = PyUnicode_Check(name) ? PyUnicode_AsUTF8(name) : nullptr;
    const Rule* rule = text == nullptr ? nullptr : find_rule(text);
    if (rule == nullptr) {
        // The name may be a str that cannot be encoded, which leaves an error pending; it is
        // cleared before the new one is raised.
        PyErr_Clear();
        PyErr_Format(PyExc_ValueError, "no argument is called %R", name);
        pyglue::raise_error();
    }
    if (rule->none && value == Py_None) {
        return Ref::borrow(value);
    }
    const Value read_value = read(value, *rule);
    if (rule->kind == Kind::systems) {
        const std::vector<System>& systems = read_value.systems;
        Ref items = require(PyTuple_New(static_cast<Py_ssize_t>(systems.size())));
        for (std::size_t k = 0; k < systems.size(); ++k) {
            Ref word = pyglue::new_str(system_name(systems[k]));
            // PyTuple_SET_ITEM takes over the reference, hence release(); keeping it in the Ref as
            // well would drop it twice.
            PyTuple_SET_ITEM(items.get(), static_cast<Py_ssize_t>(k), word.release());
        }
        return items;
    }
    if (rule->kind == Kind::levels) {
        const std::vector<double>& levels = read_value.levels;
        Ref items = require(PyTuple_New(static_cast<Py_ssize_t>(levels.size())));
        for (std::size_t k = 0; k < levels.size(); ++k) {
            PyTuple_SET_ITEM(items.get(), static_cast<Py_ssize_t>(k), pyglue::new_float(levels[k]).release());
        }
        return items;
    }
    return Ref::borrow(value);
}

}  // namespace varkel::odds::binding
