// The extension module `varkel_odds._engine`: the exact solve and the
// sampled check, for plain int and float arguments.  The Python package
// gives them their keyword defaults and result types.
#include "odds/engine/chain.hpp"
#include "odds/engine/length.hpp"
#include "odds/engine/montecarlo.hpp"
#include "odds/engine/results.hpp"
#include "odds/engine/solver.hpp"
#include "odds/engine/start.hpp"
#include "odds/engine/yardsticks.hpp"
#include "pyglue/entry.hpp"
#include "pyglue/gil.hpp"
#include "pyglue/module_frame.hpp"
#include "pyglue/numbers.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <climits>
#include <optional>
#include <string>
#include <vector>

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
        case Limit::spins: {
            const double seconds = e.needed / sampled_spins_per_second;
            const bool hours = seconds >= 7200.0;
            const bool minutes = !hours && seconds >= 120.0;
            std::snprintf(text, sizeof text,
                          "the sampled sessions would play about %.3g spins (some %.0f %s at %.0e spins a second), "
                          "more than max_spins=%.4g allows; raise max_spins or sample fewer sessions",
                          e.needed, hours ? seconds / 3600.0 : minutes ? seconds / 60.0 : seconds,
                          hours ? "hours" : minutes ? "minutes" : "seconds", sampled_spins_per_second, e.allowed);
            break;
        }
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

// A session in progress, (balance, peak, step), checked against the chain;
// None is the chain's own start.
ChainState state_argument(PyObject* state, const Chain& chain) {
    if (state == Py_None) {
        return chain_start(chain);
    }
    if (!(PyTuple_Check(state) || PyList_Check(state)) || PySequence_Size(state) != 3) {
        PyErr_Format(PyExc_TypeError, "state must be a (balance, peak, step) tuple, not %.200s",
                     Py_TYPE(state)->tp_name);
        pyglue::raise_error();
    }
    Ref balance = require(PySequence_GetItem(state, 0));
    Ref peak = require(PySequence_GetItem(state, 1));
    Ref step = require(PySequence_GetItem(state, 2));
    SessionState given;
    given.balance = number_argument(balance.get(), "state's balance");
    given.peak = number_argument(peak.get(), "state's peak");
    if (PyBool_Check(step.get()) || !PyLong_Check(step.get())) {
        PyErr_Format(PyExc_TypeError, "state's step must be an int, not %.200s", Py_TYPE(step.get())->tp_name);
        pyglue::raise_error();
    }
    int overflow = 0;
    given.step = PyLong_AsLongLongAndOverflow(step.get(), &overflow);
    if (given.step == -1 && PyErr_Occurred()) {
        pyglue::raise_error();
    }
    if (overflow != 0) {
        given.step = overflow > 0 ? LLONG_MAX : LLONG_MIN;
    }
    const std::string wrong = impossible_state(chain, given);
    if (!wrong.empty()) {
        pyglue::raise(PyExc_ValueError, ("impossible state: " + wrong).c_str());
    }
    return chain_state(chain, given);
}

// Worker threads: an int from 1 (a count past 1024 is taken as 1024), or
// None for one per core.
int threads_argument(PyObject* threads) {
    if (threads == Py_None) {
        return most_threads();
    }
    const long long n = count_argument(threads, "threads", 1);
    return static_cast<int>(n < 1024 ? n : 1024);
}

void check_progress(PyObject* progress) {
    if (progress != Py_None && !PyCallable_Check(progress)) {
        PyErr_Format(PyExc_TypeError, "progress must be callable or None, not %.200s", Py_TYPE(progress)->tp_name);
        pyglue::raise_error();
    }
}

// The solve's watch on the calling thread: the interpreter's lock is taken
// back now and then to check for signals (Ctrl-C) and report progress.
class Watch {
public:
    Watch(PyObject* progress, bool release) : gil_(release), progress_(progress) {}

    // True when the solve is to stop: a signal handler raised, or the
    // progress callback did; the exception stays set for the caller.
    bool poll(double share) {
        return gil_.with_lock([&] { return PyErr_CheckSignals() < 0 || !report(share); });
    }
    // Takes the lock back for good.
    void hold() { gil_.hold(); }
    // Calls the progress callback, if any (the lock held); false when it raised.
    bool report(double share) {
        if (progress_ == Py_None) {
            return true;
        }
        Ref value = Ref::steal(PyFloat_FromDouble(share));
        return value && Ref::steal(PyObject_CallOneArg(progress_, value.get()));
    }

private:
    pyglue::WithoutGil gil_;
    PyObject* progress_;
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
    options.pace.threads = threads_argument(threads);
    check_progress(progress);
    std::optional<Chain> chain;
    try {
        chain.emplace(settings);
    } catch (const LimitExceeded& e) {
        raise_limit(e);
    }
    if (state != Py_None) {
        options.start = state_argument(state, *chain);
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
        if (!watch.report(1.0)) {
            pyglue::raise_error();
        }
    }
    return solve_result(odds);
}

std::uint64_t seed_argument(PyObject* seed) {
    if (PyBool_Check(seed) || !PyLong_Check(seed)) {
        PyErr_Format(PyExc_TypeError, "seed must be an int, not %.200s", Py_TYPE(seed)->tp_name);
        pyglue::raise_error();
    }
    const unsigned long long value = PyLong_AsUnsignedLongLong(seed);
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        pyglue::raise(PyExc_ValueError, "seed must be an int from 0 to 2**64 - 1");
    }
    return value;
}

// Below these sizes the work takes well under a millisecond: handing the
// interpreter's lock over would cost more than it frees.
constexpr double small_pass = 20'000;  // states
constexpr long long small_sample = 200;  // sessions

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
    const std::uint64_t seed_value = seed_argument(seed);
    Sampled sampled;
    try {
        const Chain chain(settings);
        pyglue::WithoutGil gil(count > small_sample);
        sampled = simulate(chain, count, seed_value, [&] { return gil.signalled(); });
    } catch (const LimitExceeded& e) {
        raise_limit(e);
    } catch (const Interrupted&) {
        pyglue::raise_error();
    }
    return simulate_result(sampled);
}

// Quantile levels: floats (or ints) strictly between 0 and 1.
std::vector<double> levels_argument(PyObject* quantiles) {
    Ref items = require(PySequence_Fast(quantiles, "quantiles must be a sequence of numbers"));
    std::vector<double> levels;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(items.get());
    for (Py_ssize_t k = 0; k < n; ++k) {
        PyObject* item = PySequence_Fast_GET_ITEM(items.get(), k);
        if (PyBool_Check(item) || !(PyLong_Check(item) || PyFloat_Check(item))) {
            PyErr_Format(PyExc_TypeError, "quantiles must be numbers, not %.200s", Py_TYPE(item)->tp_name);
            pyglue::raise_error();
        }
        const double level = PyFloat_AsDouble(item);
        if (level == -1.0 && PyErr_Occurred()) {
            pyglue::raise_error();
        }
        if (!(level > 0.0 && level < 1.0)) {
            PyErr_Format(PyExc_ValueError, "quantiles must lie strictly between 0 and 1, not %R", item);
            pyglue::raise_error();
        }
        levels.push_back(level);
    }
    return levels;
}


Ref ranged_object(const Ranged& r) { return require(Py_BuildValue("(ddd)", r.value, r.low, r.high)); }

// A limit of work that may be 0: an int or a float, finite, not negative.
double work_argument(PyObject* value, const char* name) {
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
    if (!(v >= 0.0)) {
        raise_format(PyExc_ValueError, "%s must be at least 0", name);
    }
    return v;
}

const char* tail_name(Tail tail) {
    switch (tail) {
        case Tail::solved: return "solved";
        case Tail::sampled: return "sampled";
        case Tail::none: break;
    }
    return "none";
}

constexpr pyglue::Signature<17> session_length_sig{
    "session_length",
    {"base_unit", "initial_balance", "goal", "max_loss", "mode", "max_bet_per_chance", "wheel", "state", "quantiles",
     "max_work", "sessions", "seed", "max_spins", "max_states", "max_memory", "threads", "progress"}};

Ref session_length_entry(PyObject*, PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                         PyObject* max_loss, PyObject* mode, PyObject* max_bet_per_chance, PyObject* wheel,
                         PyObject* state, PyObject* quantiles, PyObject* max_work, PyObject* sessions,
                         PyObject* seed, PyObject* max_spins, PyObject* max_states, PyObject* max_memory,
                         PyObject* threads, PyObject* progress) {
    const Settings settings =
        settings_of(base_unit, initial_balance, goal, max_loss, mode, max_bet_per_chance, wheel);
    LengthOptions options;
    options.levels = levels_argument(quantiles);
    options.max_work = work_argument(max_work, "max_work");
    options.sessions = count_argument(sessions, "sessions", 1);
    options.seed = seed_argument(seed);
    options.max_spins = work_argument(max_spins, "max_spins");
    options.limits.max_states = limit_argument(max_states, "max_states");
    options.limits.max_memory = limit_argument(max_memory, "max_memory");
    options.pace.threads = threads_argument(threads);
    check_progress(progress);
    std::optional<Chain> chain;
    try {
        chain.emplace(settings);
    } catch (const LimitExceeded& e) {
        raise_limit(e);
    }
    const ChainState start = state_argument(state, *chain);
    const bool long_work = states_bound(*chain, start) >= small_pass ||
                           (options.max_work == 0.0 && options.sessions > small_sample);
    if (!long_work) {
        options.pace.threads = 1;
    }
    SpinCount spins;
    {
        Watch watch(progress, long_work);
        options.pace.poll = [&watch](double share) { return watch.poll(share); };
        try {
            spins = session_length(*chain, start, options);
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
        if (!watch.report(1.0)) {
            pyglue::raise_error();
        }
    }
    Ref quantile_rows = require(PyTuple_New(static_cast<Py_ssize_t>(spins.quantiles.size())));
    for (std::size_t k = 0; k < spins.quantiles.size(); ++k) {
        const SpinQuantile& q = spins.quantiles[k];
        PyTuple_SET_ITEM(quantile_rows.get(), static_cast<Py_ssize_t>(k),
                         require(Py_BuildValue("(dLLL)", q.level, q.spins, q.low, q.high)).release());
    }
    Ref survival = require(PyTuple_New(static_cast<Py_ssize_t>(spins.survival.size())));
    for (std::size_t t = 0; t < spins.survival.size(); ++t) {
        PyTuple_SET_ITEM(survival.get(), static_cast<Py_ssize_t>(t), pyglue::new_float(spins.survival[t]).release());
    }
    Ref mean = ranged_object(spins.mean);
    Ref deviation = ranged_object(spins.deviation);
    return require(Py_BuildValue("(OOOOOnsLLL)", spins.quantiles_exact ? Py_True : Py_False, mean.get(),
                                 deviation.get(), quantile_rows.get(), survival.get(),
                                 static_cast<Py_ssize_t>(spins.survival_exact), tail_name(spins.tail),
                                 static_cast<long long>(spins.states), static_cast<long long>(spins.state_spins),
                                 spins.sessions));
}

// The most balances either one-chance session of the yardsticks may cover
// (some 100 bytes each while it is solved).
constexpr double yardstick_balances = 1e6;

constexpr pyglue::Signature<6> yardsticks_sig{
    "yardsticks", {"base_unit", "initial_balance", "goal", "max_loss", "max_bet_per_chance", "wheel"}};

Ref yardsticks_entry(PyObject*, PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss,
                     PyObject* max_bet_per_chance, PyObject* wheel) {
    const Ref plain = pyglue::new_str("plain");
    const Settings settings =
        settings_of(base_unit, initial_balance, goal, max_loss, plain.get(), max_bet_per_chance, wheel);
    Yardsticks y;
    try {
        // Flat play's balances, about: most of the work when there are many.
        const double units = (std::fabs(settings.goal) + std::fabs(settings.max_loss)) / settings.base_unit;
        pyglue::WithoutGil gil(units > small_pass);
        y = yardsticks(settings, yardstick_balances);
    } catch (const LimitExceeded& e) {
        raise_limit(e);
    } catch (const YardstickLimit& e) {
        char text[200];
        if (e.units) {
            std::snprintf(text, sizeof text,
                          "base_unit is too small for this goal and loss limit: bold play would stake %.3g units",
                          e.count);
        } else {
            std::snprintf(text, sizeof text,
                          "the one-chance sessions would cover more than %.0f balances: a goal or loss limit too "
                          "large for this base unit",
                          yardstick_balances);
        }
        pyglue::raise(solve_limit_error, text);
    }
    return require(Py_BuildValue("(dddL)", y.fair_ceiling, y.bold_play, y.flat_play,
                                 static_cast<long long>(y.balances)));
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
    pyglue::keywords_method<session_length_sig, session_length_entry>(
        "session_length(base_unit, initial_balance, goal, max_loss, mode, max_bet_per_chance, wheel, state, "
        "quantiles, max_work, sessions, seed, max_spins, max_states, max_memory, threads, progress)\n--\n\n"
        "How many spins a session plays: (quantiles_exact, (mean, low, high), (deviation, low, high), "
        "((level, spins, low, high), ...), survival, survival_exact, tail, states, state_spins, sessions)."),
    pyglue::keywords_method<yardsticks_sig, yardsticks_entry>(
        "yardsticks(base_unit, initial_balance, goal, max_loss, max_bet_per_chance, wheel)\n--\n\n"
        "The chance of the goal that no strategy passes, and that of bold and of flat play on one even "
        "chance: (fair_ceiling, bold_play, flat_play, balances)."),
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
