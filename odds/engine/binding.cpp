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
#include <optional>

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
// on (too many states, too many bytes, too many steps).  The module lives
// once per process, so the type is held here.
PyObject* solve_limit_error = nullptr;

// Ctrl-C reaches a long sampling between its sessions.
bool interrupted() { return PyErr_CheckSignals() < 0; }

[[noreturn]] void raise_limit(const LimitExceeded& e) {
    char text[320];
    switch (e.which) {
        case Limit::states:
            std::snprintf(text, sizeof text,
                          e.counted ? "the solve's passes visited %.4g states, more than max_states=%.4g allows; "
                                      "raise max_states to solve it"
                                    : "the solve would visit up to %.4g states, more than max_states=%.4g allows; "
                                      "raise max_states to solve it",
                          e.needed, e.allowed);
            break;
        case Limit::memory:
            std::snprintf(text, sizeof text,
                          "the solve would hold up to %.4g bytes, more than max_memory=%.4g allows; "
                          "raise max_memory to solve it",
                          e.needed, e.allowed);
            break;
        case Limit::steps:
            std::snprintf(text, sizeof text,
                          "base_unit is too small for this goal and loss limit: the stake would climb past %.0f "
                          "steps before it outgrows them",
                          e.allowed);
            break;
    }
    pyglue::raise(solve_limit_error, text);
}

// A limit: an int or a float, at least 1 (a float such as 6e10 reads well).
double limit_argument(PyObject* value, const char* name) {
    if (PyBool_Check(value) || !(PyLong_Check(value) || PyFloat_Check(value))) {
        PyErr_Format(PyExc_TypeError, "%s must be an int or a float, not %.200s", name, Py_TYPE(value)->tp_name);
        pyglue::raise_error();
    }
    const double v = PyLong_Check(value) ? PyLong_AsDouble(value) : PyFloat_AS_DOUBLE(value);
    if (v == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        raise_format(PyExc_ValueError, "%s must be a finite number", name);
    }
    if (!std::isfinite(v)) {
        raise_format(PyExc_ValueError, "%s must be a finite number", name);
    }
    if (!(v >= 1.0)) {
        raise_format(PyExc_ValueError, "%s must be at least 1", name);
    }
    return v;
}

// Money given for a state: a number the session could hold, in cents.
Cents state_money(PyObject* value, const char* name) {
    const double v = number_argument(value, name);
    if (pyglue::round2(v) != v) {
        PyErr_Format(PyExc_ValueError, "state: the %s must be a whole number of cents, not %R", name, value);
        pyglue::raise_error();
    }
    return to_cents(v);
}

// state=(balance, peak, step): a session in progress.
Start state_argument(PyObject* state) {
    Ref items = require(PySequence_Fast(state, "state must be a (balance, peak, step) tuple"));
    if (PySequence_Fast_GET_SIZE(items.get()) != 3) {
        pyglue::raise(PyExc_ValueError, "state must be a (balance, peak, step) tuple");
    }
    PyObject** item = PySequence_Fast_ITEMS(items.get());
    Start start{};
    start.balance = state_money(item[0], "balance");
    start.peak = state_money(item[1], "peak");
    if (PyBool_Check(item[2]) || !PyLong_Check(item[2])) {
        PyErr_Format(PyExc_TypeError, "state: the step must be an int, not %.200s", Py_TYPE(item[2])->tp_name);
        pyglue::raise_error();
    }
    int overflow = 0;
    const long long step = PyLong_AsLongLongAndOverflow(item[2], &overflow);
    if (step == -1 && PyErr_Occurred()) {
        pyglue::raise_error();
    }
    start.step = overflow > 0 || step > INT_MAX ? INT_MAX : overflow < 0 || step < INT_MIN ? INT_MIN : static_cast<int>(step);
    return start;
}

// The interpreter released for a long solve and taken back now and then, on
// the calling thread, to check for signals (Ctrl-C) and report progress.
class Watch {
public:
    Watch(PyObject* progress, bool release) : progress_(progress) {
        if (release) {
            saved_ = PyEval_SaveThread();
        }
    }
    ~Watch() { hold(); }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // True when the solve is to stop: a signal handler raised, or the
    // progress callback did; the exception stays set for the caller.
    bool poll(double share) {
        const bool released = saved_ != nullptr;
        hold();
        bool stop = PyErr_CheckSignals() < 0;
        if (!stop && progress_ != Py_None) {
            stop = !report(share);
        }
        if (released && !stop) {
            saved_ = PyEval_SaveThread();
        }
        return stop;
    }
    // Takes the interpreter back for good (idempotent).
    void hold() {
        if (saved_ != nullptr) {
            PyEval_RestoreThread(saved_);
            saved_ = nullptr;
        }
    }
    bool report(double share) {
        Ref value = Ref::steal(PyFloat_FromDouble(share));
        if (!value) {
            return false;
        }
        Ref result = Ref::steal(PyObject_CallOneArg(progress_, value.get()));
        return static_cast<bool>(result);
    }

private:
    PyObject* progress_;
    PyThreadState* saved_ = nullptr;
};

// Below this many states a solve takes well under a millisecond: it keeps
// the interpreter and the calling thread.
constexpr double release_from = 2e5;

constexpr pyglue::Signature<12> solve_sig{
    "solve",
    {"base_unit", "initial_balance", "goal", "max_loss", "mode", "max_bet_per_chance", "wheel", "max_states",
     "max_memory", "threads", "progress", "state"}};

Ref solve_entry(PyObject*, PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss,
                PyObject* mode, PyObject* max_bet_per_chance, PyObject* wheel, PyObject* max_states,
                PyObject* max_memory, PyObject* threads, PyObject* progress, PyObject* state) {
    const Settings settings =
        settings_of(base_unit, initial_balance, goal, max_loss, mode, max_bet_per_chance, wheel);
    SolveOptions options;
    options.limits.max_states = limit_argument(max_states, "max_states");
    options.limits.max_memory = limit_argument(max_memory, "max_memory");
    const int cores = most_threads();
    if (threads != Py_None) {
        const long long n = count_argument(threads, "threads", 1);
        options.pace.threads = static_cast<int>(n < 1024 ? n : 1024);
    } else {
        options.pace.threads = cores;
    }
    if (progress != Py_None && !PyCallable_Check(progress)) {
        PyErr_Format(PyExc_TypeError, "progress must be callable or None, not %.200s", Py_TYPE(progress)->tp_name);
        pyglue::raise_error();
    }
    if (state != Py_None) {
        options.start = state_argument(state);
    }
    std::optional<Chain> chain;
    try {
        chain.emplace(settings);
    } catch (const LimitExceeded& e) {
        raise_limit(e);
    }
    if (options.start) {
        if (const char* problem = start_problem(*chain, *options.start)) {
            PyErr_Format(PyExc_ValueError, "state %R: %s", state, problem);
            pyglue::raise_error();
        }
    }
    const bool long_solve = states_bound(*chain, options.start) >= release_from;
    if (!long_solve) {
        options.pace.threads = 1;
    }
    Odds odds;
    {
        Watch watch(progress, long_solve);
        options.pace.poll = [&watch](double share) { return watch.poll(share); };
        try {
            odds = solve(*chain, options);
        } catch (const LimitExceeded& e) {
            watch.hold();
            raise_limit(e);
        } catch (const Abandoned&) {
            watch.hold();
            pyglue::raise_error();
        } catch (...) {
            watch.hold();
            throw;
        }
        watch.hold();
        if (progress != Py_None && !watch.report(1.0)) {
            pyglue::raise_error();
        }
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
    } catch (const LimitExceeded& e) {
        raise_limit(e);
    } catch (const Interrupted&) {
        pyglue::raise_error();
    }
    return simulate_result(sampled);
}

PyMethodDef methods[] = {
    pyglue::keywords_method<solve_sig, solve_entry>(
        "solve(base_unit, initial_balance, goal, max_loss, mode, max_bet_per_chance, wheel, max_states, "
        "max_memory, threads, progress, state)\n--\n\n"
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
