// The extension module `varkel_odds._engine`: the exact solve and the
// sampled check, for plain int and float arguments.  The Python package
// gives them their keyword defaults and result types.
#include "odds/engine/chain.hpp"
#include "odds/engine/length.hpp"
#include "odds/engine/montecarlo.hpp"
#include "odds/engine/results.hpp"
#include "odds/engine/sample_work.hpp"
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
#include <system_error>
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

// varkel_odds.SolveLimitError: a ValueError for work the engine will not
// take on (too many states, too many bytes, too many steps, too much work).
// The module lives once per process, so the type is held here.
PyObject* solve_limit_error = nullptr;

// Raises SolveLimitError with `text`, its `limit` ("states", "memory",
// "steps", "work"), and what the setting needs and what the limit allows.
[[noreturn]] void raise_solve_limit(const char* limit, double needed, double allowed, const char* text) {
    Ref error = require(PyObject_CallFunction(solve_limit_error, "s", text));
    Ref limit_name = pyglue::new_str(limit);
    Ref needed_value = pyglue::new_float(needed);
    Ref allowed_value = pyglue::new_float(allowed);
    if (PyObject_SetAttrString(error.get(), "limit", limit_name.get()) < 0 ||
        PyObject_SetAttrString(error.get(), "needed", needed_value.get()) < 0 ||
        PyObject_SetAttrString(error.get(), "allowed", allowed_value.get()) < 0) {
        pyglue::raise_error();
    }
    PyErr_SetObject(solve_limit_error, error.get());
    pyglue::raise_error();
}

const char* limit_name(Limit which) {
    switch (which) {
        case Limit::states: return "states";
        case Limit::memory: return "memory";
        case Limit::steps: return "steps";
        case Limit::work: return "work";
    }
    return "work";
}

// What a counted work limit stopped, for its message: the work, and the
// argument that sets its limit.
struct WorkNames {
    const char* work = "the work";
    const char* unit = "operations";
    const char* argument = "max_work";
};

[[noreturn]] void raise_limit(const LimitExceeded& e, const WorkNames& names = {}) {
    char text[400];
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
        case Limit::work:
            std::snprintf(text, sizeof text, "%s passed %.4g %s, more than %s=%.4g allows; raise %s to finish it",
                          names.work, e.needed, names.unit, names.argument, e.allowed, names.argument);
            break;
    }
    raise_solve_limit(limit_name(e.which), e.needed, e.allowed, text);
}

// A limit met while a signal handler's exception (Ctrl-C) is pending, or
// while a signal waits for its handler: the interruption is what the
// caller gets, never hidden under the limit.
[[noreturn]] void raise_limit_unless_interrupted(const LimitExceeded& e, const WorkNames& names = {}) {
    if (PyErr_Occurred() != nullptr || PyErr_CheckSignals() < 0) {
        pyglue::raise_error();
    }
    raise_limit(e, names);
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

// The solve's watch on the calling thread: the interpreter's lock is taken
// back once a poll interval has passed (the pace asks no more often) to
// check for signals (Ctrl-C) and report progress.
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
    // The pace of a solve watched by this: polled on the calling thread
    // once a poll interval has passed.
    Pace pace(int threads) {
        Pace p;
        p.threads = threads;
        p.interval = pyglue::poll_seconds;
        p.poll = [this](double share) { return poll(share); };
        return p;
    }

private:
    pyglue::WithoutGil gil_;
    PyObject* progress_;
};

// Below this many states a solve takes well under a millisecond: it keeps
// the interpreter and the calling thread.
constexpr double release_from = 2e5;

// The CPUs this process may run on: its affinity where Python can read it
// (os.sched_getaffinity; os.process_cpu_count, new in 3.13, reads it on
// Windows too), else the machine's count.  Asked at each call, as the
// affinity may change.
int usable_cpus() {
    auto count_of = [](const char* function, bool with_pid, bool sized) -> long long {
        Ref os = Ref::steal(PyImport_ImportModule("os"));
        Ref call = os ? Ref::steal(PyObject_GetAttrString(os.get(), function)) : Ref();
        Ref answer = call ? Ref::steal(with_pid ? PyObject_CallFunction(call.get(), "i", 0)
                                                : PyObject_CallNoArgs(call.get()))
                          : Ref();
        long long n = -1;
        if (answer && sized) {
            n = PyObject_Size(answer.get());
        } else if (answer && PyLong_Check(answer.get())) {
            n = PyLong_AsLongLong(answer.get());
        }
        PyErr_Clear();
        return n;
    };
    long long n = count_of("sched_getaffinity", true, true);
    if (n < 1) {
        n = count_of("process_cpu_count", false, false);
    }
    if (n < 1) {
        n = most_threads();
    }
    return static_cast<int>(n < 1 ? 1 : n > 1024 ? 1024 : n);
}

// The worker threads of a solve: as asked (None: one per usable CPU), and
// no more than the CPUs this process may use, where more would only wait.
int threads_argument(PyObject* threads) {
    const int cpus = usable_cpus();
    if (threads == Py_None) {
        return cpus;
    }
    const long long n = count_argument(threads, "threads", 1);
    return static_cast<int>(n < cpus ? n : cpus);
}

// Runs `work(pace)` watched as a solve is: without the interpreter's lock
// when `release`, polled on the calling thread.  A limit, an abandoned
// solve and any other failure come back with the lock held, a pending
// Ctrl-C first.
template <typename Work>
auto watched(PyObject* progress, bool release, int threads, Work&& work, const WorkNames& names = {}) {
    Watch watch(progress, release);
    try {
        auto result = work(watch.pace(threads));
        watch.hold();
        return result;
    } catch (const LimitExceeded& e) {
        watch.hold();
        raise_limit_unless_interrupted(e, names);
    } catch (const Abandoned&) {
        watch.hold();
        pyglue::raise_error();
    } catch (const std::system_error& e) {
        // A thread that could not start with none running: the solve ran
        // on no thread at all.
        watch.hold();
        pyglue::raise(PyExc_RuntimeError, (std::string("could not start the solve: ") + e.what()).c_str());
    }
}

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
    const int workers = threads_argument(threads);
    if (progress != Py_None && !PyCallable_Check(progress)) {
        PyErr_Format(PyExc_TypeError, "progress must be callable or None, not %.200s", Py_TYPE(progress)->tp_name);
        pyglue::raise_error();
    }
    std::optional<Chain> chain;
    try {
        // The tables by step count against max_memory too, before they are made.
        require_step_tables(settings, options.limits);
        chain.emplace(settings);
    } catch (const LimitExceeded& e) {
        raise_limit(e);
    }
    if (state != Py_None) {
        options.start = state_argument(state, *chain);
    }
    const bool long_solve = states_bound(*chain, options.start) >= release_from;
    const Odds odds = watched(progress, long_solve, long_solve ? workers : 1, [&](const Pace& pace) {
        options.pace = pace;
        return solve(*chain, options);
    });
    Watch done(progress, false);
    if (!done.report(1.0)) {
        pyglue::raise_error();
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
// interpreter's lock over would cost more than it frees (taking it back
// from a busy thread waits a switch interval).
constexpr double small_pass = 20'000;  // states
constexpr double small_sample = 1e5;   // spins, some 2 ms

// Time in words: seconds, minutes, hours, days or years.
std::string duration_text(double seconds) {
    char text[64];
    if (seconds < 90.0) {
        std::snprintf(text, sizeof text, "%.2g seconds", seconds);
    } else if (seconds < 5400.0) {
        std::snprintf(text, sizeof text, "%.0f minutes", seconds / 60.0);
    } else if (seconds < 3.0 * 86400.0) {
        std::snprintf(text, sizeof text, "%.0f hours", seconds / 3600.0);
    } else if (seconds < 3.0 * 365.25 * 86400.0) {
        std::snprintf(text, sizeof text, "%.0f days", seconds / 86400.0);
    } else {
        std::snprintf(text, sizeof text, "%.2g years", seconds / (365.25 * 86400.0));
    }
    return text;
}

// Sampling `sessions` sessions from `start`, bounded: the expected spins
// are known first (see session_spins), a run past `max_spins` is refused
// before it starts, with how long it would take, and the spins are counted
// against it as they go.  The lock is released when the run may be long,
// judged by its spins.
template <typename Sample>
auto bounded_sampling(const Chain& chain, const ChainState& start, long long sessions, std::uint64_t seed,
                      double max_spins, const char* argument, Sample&& sample) {
    const WorkNames names{"sampling", "spins", argument};
    const bool from_start = start.balance == chain.initial() && start.peak == chain.initial() && start.step == 1;
    const double states = states_bound(chain, from_start ? std::nullopt : std::optional<ChainState>(start));
    const SessionSpins per = watched(Py_None, states >= release_from, usable_cpus(), [&](const Pace& pace) {
        return session_spins(chain, start, pace, seed, static_cast<double>(sessions), max_spins);
    });
    const double spins = per.spins * static_cast<double>(sessions);
    if (spins > max_spins) {
        double pace = per.spins_per_second;
        if (!(pace > 0.0)) {
            pyglue::WithoutGil gil(true);
            pace = sampler_pace(chain, start, seed);
        }
        const char* how = per.known == SpinsKnown::exact   ? "about"
                          : per.known == SpinsKnown::bound ? "up to"
                                                           : "some";
        const char* source = per.known == SpinsKnown::exact   ? "the exact solve's mean"
                             : per.known == SpinsKnown::bound ? "at most, by the house's edge"
                                                              : "the mean of sessions played for a moment";
        char text[400];
        std::snprintf(text, sizeof text,
                      "sampling %lld sessions would play %s %.3g spins (%.3g a session, %s), some %s at the %.2g "
                      "spins a second measured here: more than %s=%.4g allows; raise %s to sample them",
                      sessions, how, spins, per.spins, source, duration_text(spins / pace).c_str(), pace, argument,
                      max_spins, argument);
        raise_solve_limit("work", spins, max_spins, text);
    }
    pyglue::WithoutGil gil(spins > small_sample || per.known == SpinsKnown::estimate);
    SampleOptions options;
    options.max_spins = max_spins;
    options.interrupted = [&gil] { return gil.signalled_when_due(); };
    try {
        return sample(options);
    } catch (const LimitExceeded& e) {
        gil.hold();
        raise_limit_unless_interrupted(e, names);
    } catch (const Interrupted&) {
        gil.hold();
        pyglue::raise_error();
    }
}

constexpr pyglue::Signature<10> simulate_sig{
    "simulate",
    {"base_unit", "initial_balance", "goal", "max_loss", "mode", "max_bet_per_chance", "wheel", "sessions",
     "seed", "max_work"}};

Ref simulate_entry(PyObject*, PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss,
                   PyObject* mode, PyObject* max_bet_per_chance, PyObject* wheel, PyObject* sessions,
                   PyObject* seed, PyObject* max_work) {
    const Settings settings =
        settings_of(base_unit, initial_balance, goal, max_loss, mode, max_bet_per_chance, wheel);
    const long long count = count_argument(sessions, "sessions", 1);
    const std::uint64_t seed_value = seed_argument(seed);
    const double max_spins = limit_argument(max_work, "max_work");
    std::optional<Chain> chain;
    try {
        chain.emplace(settings);
    } catch (const LimitExceeded& e) {
        raise_limit(e);
    }
    const ChainState start = chain_start(*chain);
    const Sampled sampled = bounded_sampling(*chain, start, count, seed_value, max_spins, "max_work",
                                             [&](const SampleOptions& options) {
                                                 return simulate(*chain, start, count, seed_value, options);
                                             });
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

constexpr pyglue::Signature<13> session_length_sig{
    "session_length",
    {"base_unit", "initial_balance", "goal", "max_loss", "mode", "max_bet_per_chance", "wheel", "state", "quantiles",
     "max_work", "sessions", "seed", "max_sample_work"}};

Ref session_length_entry(PyObject*, PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                         PyObject* max_loss, PyObject* mode, PyObject* max_bet_per_chance, PyObject* wheel,
                         PyObject* state, PyObject* quantiles, PyObject* max_work, PyObject* sessions,
                         PyObject* seed, PyObject* max_sample_work) {
    const Settings settings =
        settings_of(base_unit, initial_balance, goal, max_loss, mode, max_bet_per_chance, wheel);
    const std::vector<double> levels = levels_argument(quantiles);
    const auto work_limit = static_cast<double>(count_argument(max_work, "max_work", 0));
    const long long count = count_argument(sessions, "sessions", 1);
    const std::uint64_t seed_value = seed_argument(seed);
    const double sample_limit = limit_argument(max_sample_work, "max_sample_work");
    std::optional<Chain> chain;
    try {
        chain.emplace(settings);
    } catch (const LimitExceeded& e) {
        raise_limit(e);
    }
    const ChainState start = state_argument(state, *chain);
    std::optional<SpinCount> spins;
    try {
        pyglue::WithoutGil gil(length_states(*chain, start, small_pass) > small_pass);
        spins = exact_spin_count(*chain, start, levels, work_limit, [&] { return gil.signalled_when_due(); });
    } catch (const LimitExceeded& e) {
        raise_limit_unless_interrupted(e);
    } catch (const Interrupted&) {
        pyglue::raise_error();
    }
    if (!spins) {
        spins = bounded_sampling(*chain, start, count, seed_value, sample_limit, "max_sample_work",
                                 [&](const SampleOptions& options) {
                                     return sampled_spin_count(*chain, start, levels, count, seed_value, options);
                                 });
    }
    Ref quantile_rows = require(PyTuple_New(static_cast<Py_ssize_t>(spins->quantiles.size())));
    for (std::size_t k = 0; k < spins->quantiles.size(); ++k) {
        const SpinQuantile& q = spins->quantiles[k];
        PyTuple_SET_ITEM(quantile_rows.get(), static_cast<Py_ssize_t>(k),
                         require(Py_BuildValue("(dLLL)", q.level, q.spins, q.low, q.high)).release());
    }
    Ref survival = require(PyTuple_New(static_cast<Py_ssize_t>(spins->survival.size())));
    for (std::size_t t = 0; t < spins->survival.size(); ++t) {
        PyTuple_SET_ITEM(survival.get(), static_cast<Py_ssize_t>(t), pyglue::new_float(spins->survival[t]).release());
    }
    Ref mean = ranged_object(spins->mean);
    Ref deviation = ranged_object(spins->deviation);
    return require(Py_BuildValue("(OOOOOLL)", spins->exact ? Py_True : Py_False, mean.get(), deviation.get(),
                                 quantile_rows.get(), survival.get(), static_cast<long long>(spins->states),
                                 spins->sessions));
}

// The most balances either one-chance session of the yardsticks may cover
// (some 100 bytes each while it is solved).
constexpr double yardstick_balances = 1e6;

constexpr pyglue::Signature<7> yardsticks_sig{
    "yardsticks", {"base_unit", "initial_balance", "goal", "max_loss", "max_bet_per_chance", "wheel", "max_work"}};

Ref yardsticks_entry(PyObject*, PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss,
                     PyObject* max_bet_per_chance, PyObject* wheel, PyObject* max_work) {
    const Ref plain = pyglue::new_str("plain");
    const Settings settings =
        settings_of(base_unit, initial_balance, goal, max_loss, plain.get(), max_bet_per_chance, wheel);
    YardstickOptions options;
    options.max_balances = yardstick_balances;
    options.max_work = limit_argument(max_work, "max_work");
    Yardsticks y;
    try {
        // Flat play's balances, about: most of the work when there are many.
        const double units = (std::fabs(settings.goal) + std::fabs(settings.max_loss)) / settings.base_unit;
        pyglue::WithoutGil gil(units > small_pass);
        options.interrupted = [&gil] { return gil.signalled_when_due(); };
        try {
            y = yardsticks(settings, options);
        } catch (...) {
            gil.hold();
            throw;
        }
    } catch (const LimitExceeded& e) {
        raise_limit_unless_interrupted(e, WorkNames{"the yardsticks' solves", "operations", "max_work"});
    } catch (const Interrupted&) {
        pyglue::raise_error();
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
        raise_solve_limit(e.units ? "steps" : "states", e.count, e.units ? 0x1p52 : yardstick_balances, text);
    }
    return require(Py_BuildValue("(ddddL)", y.fair_ceiling, y.bold_play, y.flat_play, y.error_bound,
                                 static_cast<long long>(y.balances)));
}

PyMethodDef methods[] = {
    pyglue::keywords_method<solve_sig, solve_entry>(
        "solve(base_unit, initial_balance, goal, max_loss, mode, max_bet_per_chance, wheel, max_states, "
        "max_memory, threads, progress, state)\n--\n\n"
        "The exact odds of one session, a SolveResult."),
    pyglue::keywords_method<simulate_sig, simulate_entry>(
        "simulate(base_unit, initial_balance, goal, max_loss, mode, max_bet_per_chance, wheel, sessions, seed, "
        "max_work)"
        "\n--\n\n"
        "Sessions on random spins, a SimulateResult."),
    pyglue::keywords_method<session_length_sig, session_length_entry>(
        "session_length(base_unit, initial_balance, goal, max_loss, mode, max_bet_per_chance, wheel, state, "
        "quantiles, max_work, sessions, seed, max_sample_work)\n--\n\n"
        "How many spins a session plays: (exact, (mean, low, high), (deviation, low, high), "
        "((level, spins, low, high), ...), survival, states, sessions)."),
    pyglue::keywords_method<yardsticks_sig, yardsticks_entry>(
        "yardsticks(base_unit, initial_balance, goal, max_loss, max_bet_per_chance, wheel, max_work)\n--\n\n"
        "The chance of the goal that no strategy passes, and that of bold and of flat play on one even "
        "chance: (fair_ceiling, bold_play, flat_play, error_bound, balances)."),
    {nullptr, nullptr, 0, nullptr},
};

int exec_module(PyObject* module) noexcept {
    if (solve_limit_error == nullptr) {
        solve_limit_error = PyErr_NewExceptionWithDoc(
            "varkel_odds.SolveLimitError",
            "A solve refused: it would need more states, memory, steps or work than its limits allow.  "
            "`limit` names which (\"states\", \"memory\", \"steps\" or \"work\"), `needed` is what the "
            "setting needs (at least) and `allowed` what the limit allows.",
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
