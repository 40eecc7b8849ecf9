// The extension module `varkel_odds._engine`: the exact solve and the
// sampled check, for plain int and float arguments.  The Python package
// gives them their keyword defaults and result types.
#include "odds/engine/chain.hpp"
#include "odds/engine/montecarlo.hpp"
#include "odds/engine/results.hpp"
#include "odds/engine/solver.hpp"
#include "pyglue/entry.hpp"
#include "pyglue/module_frame.hpp"
#include "pyglue/numbers.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <climits>

namespace varkel::odds {
namespace {

using pyglue::Ref;
using pyglue::require;

// Money beyond this magnitude would leave the range where cents and doubles
// agree exactly.
constexpr double money_limit = 1e12;

[[noreturn]] void raise_format(PyObject* type, const char* format, const char* name) {
    PyErr_Format(type, format, name);
    pyglue::raise_error();
}

// An int (not a bool) or a float, as the double it equals, finite and within
// the money range.
double number_argument(PyObject* value, const char* name) {
    if (PyBool_Check(value) || !(PyLong_Check(value) || PyFloat_Check(value))) {
        PyErr_Format(PyExc_TypeError, "%s must be an int or a float, not %.200s", name, Py_TYPE(value)->tp_name);
        pyglue::raise_error();
    }
    double v = 0.0;
    if (PyLong_Check(value)) {
        int overflow = 0;
        const long long n = PyLong_AsLongLongAndOverflow(value, &overflow);
        if (n == -1 && PyErr_Occurred()) {
            pyglue::raise_error();
        }
        // Beyond a long long is beyond the money range too.
        v = overflow != 0 ? 2 * money_limit : static_cast<double>(n);
    } else {
        v = PyFloat_AS_DOUBLE(value);
        if (!std::isfinite(v)) {
            raise_format(PyExc_ValueError, "%s must be a finite number", name);
        }
    }
    if (std::fabs(v) > money_limit) {
        raise_format(PyExc_ValueError, "%s must be at most 1e12 in magnitude", name);
    }
    return v;
}

// True when `value` is the str `first`, false when it is `second`.
bool choice_argument(PyObject* value, const char* name, const char* first, const char* second) {
    const char* text = PyUnicode_Check(value) ? PyUnicode_AsUTF8(value) : nullptr;
    if (text == nullptr) {
        PyErr_Clear();
    } else if (std::strcmp(text, first) == 0) {
        return true;
    } else if (std::strcmp(text, second) == 0) {
        return false;
    }
    PyErr_Format(PyExc_ValueError, "%s must be '%s' or '%s', not %R", name, first, second, value);
    pyglue::raise_error();
}

// A whole count from `low` up, as an int (not a bool).
long long count_argument(PyObject* value, const char* name, long long low) {
    if (PyBool_Check(value) || !PyLong_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be an int, not %.200s", name, Py_TYPE(value)->tp_name);
        pyglue::raise_error();
    }
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (n == -1 && PyErr_Occurred()) {
        pyglue::raise_error();
    }
    if (overflow < 0 || (overflow == 0 && n < low)) {
        PyErr_Format(PyExc_ValueError, "%s must be at least %lld", name, low);
        pyglue::raise_error();
    }
    return overflow > 0 ? LLONG_MAX : n;
}

Settings settings_of(PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss,
                     PyObject* mode, PyObject* max_bet_per_chance, PyObject* wheel) {
    Settings s;
    s.base_unit = number_argument(base_unit, "base_unit");
    if (!(s.base_unit > 0.0)) {
        // A base unit of zero stakes and pays nothing: a session would never end.
        pyglue::raise(PyExc_ValueError, "base_unit must be a positive number");
    }
    s.initial_balance = number_argument(initial_balance, "initial_balance");
    s.goal = number_argument(goal, "goal");
    s.max_loss = number_argument(max_loss, "max_loss");
    s.conservative = !choice_argument(mode, "mode", "plain", "conservative");
    if (max_bet_per_chance != Py_None) {
        s.max_bet_per_chance = number_argument(max_bet_per_chance, "max_bet_per_chance");
        if (!(*s.max_bet_per_chance > 0.0)) {
            // A limit of 0 or less refuses the first stake: no session would play.
            pyglue::raise(PyExc_ValueError, "max_bet_per_chance must be a positive number");
        }
    }
    s.double_zero = !choice_argument(wheel, "wheel", "single-zero", "double-zero");
    return s;
}

// varkel_odds.SolveLimitError: a ValueError for work the solve will not take
// on (too many states, too wide a span of balances, too many steps).  The
// module lives once per process, so the type is held here.
PyObject* solve_limit_error = nullptr;

// The most states one Conservative block may hold (three doubles each).
constexpr double block_limit = 1e7;

// Ctrl-C reaches a long solve between its blocks.
bool interrupted() { return PyErr_CheckSignals() < 0; }

[[noreturn]] void raise_too_large(const TooLarge& e, long long max_states) {
    char text[200];
    if (std::strcmp(e.what, "states") == 0) {
        std::snprintf(text, sizeof text, "the session has more than max_states=%lld states (%.3g solved when it stopped)",
                      max_states, e.states);
    } else if (std::strcmp(e.what, "block") == 0) {
        std::snprintf(text, sizeof text,
                      "Conservative mode holds a whole block of equal peak, and one has about %.3g states "
                      "(at most %.3g)",
                      e.states, block_limit);
    } else if (std::strcmp(e.what, "span") == 0) {
        std::snprintf(text, sizeof text,
                      "the balances a session can reach span %.3g steps of the stake's grid, more than the "
                      "solve holds (10,000,000): a goal or loss limit too large for this base unit",
                      e.states);
    } else if (std::strcmp(e.what, "sweeps") == 0) {
        pyglue::raise(PyExc_RuntimeError, "Conservative mode: the iteration did not converge");
    } else {
        std::snprintf(text, sizeof text,
                      "base_unit is too small for this goal and loss limit: the stake would climb past %d "
                      "steps before it outgrows them",
                      Chain::step_limit);
    }
    pyglue::raise(solve_limit_error, text);
}

constexpr pyglue::Signature<8> solve_sig{
    "solve",
    {"base_unit", "initial_balance", "goal", "max_loss", "mode", "max_bet_per_chance", "wheel", "max_states"}};

Ref solve_entry(PyObject*, PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss,
                PyObject* mode, PyObject* max_bet_per_chance, PyObject* wheel, PyObject* max_states) {
    const Settings settings =
        settings_of(base_unit, initial_balance, goal, max_loss, mode, max_bet_per_chance, wheel);
    const long long state_limit = count_argument(max_states, "max_states", 1);
    Odds odds;
    try {
        const Chain chain(settings);
        if (chain.conservative() && chain.largest_block() > block_limit) {
            throw TooLarge{"block", chain.largest_block()};
        }
        odds = solve(chain, static_cast<double>(state_limit), interrupted);
    } catch (const TooLarge& e) {
        raise_too_large(e, state_limit);
    } catch (const Interrupted&) {
        pyglue::raise_error();
    }
    return solve_result(odds);
}

constexpr pyglue::Signature<9> simulate_sig{
    "simulate",
    {"base_unit", "initial_balance", "goal", "max_loss", "mode", "max_bet_per_chance", "wheel", "sessions",
     "seed"}};

Ref simulate_entry(PyObject*, PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss,
                   PyObject* mode, PyObject* max_bet_per_chance, PyObject* wheel, PyObject* sessions,
                   PyObject* seed) {
    const Settings settings =
        settings_of(base_unit, initial_balance, goal, max_loss, mode, max_bet_per_chance, wheel);
    const long long count = count_argument(sessions, "sessions", 1);
    if (PyBool_Check(seed) || !PyLong_Check(seed)) {
        PyErr_Format(PyExc_TypeError, "seed must be an int, not %.200s", Py_TYPE(seed)->tp_name);
        pyglue::raise_error();
    }
    const unsigned long long seed_value = PyLong_AsUnsignedLongLong(seed);
    if (seed_value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        pyglue::raise(PyExc_ValueError, "seed must be an int from 0 to 2**64 - 1");
    }
    Sampled sampled;
    try {
        const Chain chain(settings);
        sampled = simulate(chain, count, seed_value, interrupted);
    } catch (const TooLarge& e) {
        raise_too_large(e, 0);
    } catch (const Interrupted&) {
        pyglue::raise_error();
    }
    return simulate_result(sampled);
}

PyMethodDef methods[] = {
    pyglue::keywords_method<solve_sig, solve_entry>(
        "solve(base_unit, initial_balance, goal, max_loss, mode, max_bet_per_chance, wheel, max_states)\n--\n\n"
        "The exact odds of one session, a SolveResult."),
    pyglue::keywords_method<simulate_sig, simulate_entry>(
        "simulate(base_unit, initial_balance, goal, max_loss, mode, max_bet_per_chance, wheel, sessions, seed)"
        "\n--\n\n"
        "Sessions on random spins, a SimulateResult."),
    {nullptr, nullptr, 0, nullptr},
};

int exec_module(PyObject* module) noexcept {
    if (solve_limit_error == nullptr) {
        solve_limit_error = PyErr_NewExceptionWithDoc(
            "varkel_odds.SolveLimitError",
            "A solve refused: it would need more states, memory or steps than its limits allow.",
            PyExc_ValueError, nullptr);
        if (solve_limit_error == nullptr) {
            return -1;
        }
    }
    if (PyModule_AddObjectRef(module, "SolveLimitError", solve_limit_error) < 0) {
        return -1;
    }
    try {
        add_result_types(module);
    } catch (...) {
        pyglue::set_python_error();
        return -1;
    }
    return 0;
}

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
#if PY_VERSION_HEX >= 0x030C0000
    // The argument parser keeps its interned names for the whole process.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#endif
    {0, nullptr},
};

PyModuleDef module_def =
    pyglue::module_definition("varkel_odds._engine", methods, slots, "The native core of varkel_odds.");

}  // namespace
}  // namespace varkel::odds

PyMODINIT_FUNC PyInit__engine(void) { return PyModuleDef_Init(&varkel::odds::module_def); }
