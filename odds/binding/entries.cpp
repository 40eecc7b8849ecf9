#include "odds/binding/entries.hpp"

#include "odds/binding/arguments.hpp"
#include "odds/binding/errors.hpp"
#include "odds/binding/results.hpp"
#include "odds/binding/watch.hpp"
#include "odds/engine/length.hpp"
#include "odds/engine/montecarlo.hpp"
#include "odds/engine/solver.hpp"
#include "odds/engine/yardsticks.hpp"
#include "pyglue/gil.hpp"

#include <cstdio>
#include <optional>
#include <vector>

namespace varkel::odds::binding {
namespace {

using pyglue::Ref;

// Below these sizes the work takes well under a millisecond: handing the
// interpreter's lock over would cost more than it frees.
constexpr double release_from = 2e5;     // states of a solve
constexpr double small_pass = 20'000;    // states of the length's solve and pass
constexpr long long small_sample = 200;  // sessions

// The chain of the settings; a stake that would climb past every step the
// engine holds is refused as a limit.
Chain chain_of(const Settings& settings) {
    try {
        return Chain(settings);
    } catch (const LimitExceeded& e) {
        raise_limit(e);
    }
}

}  // namespace

Ref check_session_entry(PyObject*, PyObject* session) {
    const SessionArgs args = session_argument(session);
    if (args.state) {
        // A state is held against the session's own grid and lines.
        chain_state_of(chain_of(args.settings), args.state);
    }
    return Ref::borrow(Py_None);
}

Ref check_argument_entry(PyObject*, PyObject* name, PyObject* value) { return checked_argument(name, value); }

Ref solve_entry(PyObject*, PyObject* session, PyObject* max_states, PyObject* max_memory, PyObject* threads,
                PyObject* progress) {
    const SessionArgs args = session_argument(session);
    SolveOptions options;
    options.limits.max_states = limit_argument("max_states", max_states);
    options.limits.max_memory = limit_argument("max_memory", max_memory);
    const std::optional<long long> asked = optional_count_argument("threads", threads);
    options.pace.threads = asked ? static_cast<int>(*asked < 1024 ? *asked : 1024) : most_threads();
    PyObject* callback = callback_argument("progress", progress);
    const Chain chain = chain_of(args.settings);
    if (args.state) {
        options.start = chain_state_of(chain, args.state);
    }
    const bool long_solve = states_bound(chain, options.start) >= release_from;
    if (!long_solve) {
        options.pace.threads = 1;
    }
    Odds odds;
    {
        Watch watch(callback, long_solve);
        options.pace.poll = [&watch](double share) { return watch.poll(share); };
        try {
            odds = solve(chain, options);
        } catch (const LimitExceeded& e) {
            watch.hold();
            raise_limit(e);
        } catch (const Abandoned&) {
            watch.hold();
            pyglue::raise_error();
        }
        watch.finish();
    }
    return solve_result(odds);
}

Ref simulate_entry(PyObject*, PyObject* session, PyObject* sessions, PyObject* seed) {
    const SessionArgs args = session_argument(session);
    const long long count = count_argument("sessions", sessions);
    const std::uint64_t seed_value = seed_argument(seed);
    const Chain chain = chain_of(args.settings);
    const ChainState start = chain_state_of(chain, args.state);
    Sampled sampled;
    try {
        pyglue::WithoutGil gil(count > small_sample);
        sampled = simulate(chain, start, count, seed_value, [&] { return gil.signalled(); }, nullptr);
    } catch (const Interrupted&) {
        pyglue::raise_error();
    }
    return simulate_result(sampled);
}

Ref session_length_entry(PyObject*, PyObject* session, PyObject* quantiles, PyObject* max_work, PyObject* sessions,
                         PyObject* seed, PyObject* max_spins, PyObject* max_states, PyObject* max_memory,
                         PyObject* threads, PyObject* progress) {
    const SessionArgs args = session_argument(session);
    LengthOptions options;
    options.levels = levels_argument("quantiles", quantiles);
    options.max_work = limit_argument("max_work", max_work);
    options.sessions = count_argument("sessions", sessions);
    options.seed = seed_argument(seed);
    options.max_spins = limit_argument("max_spins", max_spins);
    options.limits.max_states = limit_argument("max_states", max_states);
    options.limits.max_memory = limit_argument("max_memory", max_memory);
    const std::optional<long long> asked = optional_count_argument("threads", threads);
    options.pace.threads = asked ? static_cast<int>(*asked < 1024 ? *asked : 1024) : most_threads();
    PyObject* callback = callback_argument("progress", progress);
    const Chain chain = chain_of(args.settings);
    const ChainState start = chain_state_of(chain, args.state);
    // The solve comes first, then the pass or the sampled sessions: all
    // long past a small chain, or with sampling alone of many sessions.
    const bool long_work = states_bound(chain, start) >= small_pass ||
                           (options.max_work == 0.0 && options.sessions > small_sample);
    if (!long_work) {
        options.pace.threads = 1;
    }
    SpinCount spins;
    {
        Watch watch(callback, long_work);
        options.pace.poll = [&watch](double share) { return watch.poll(share); };
        try {
            spins = session_length(chain, start, options);
        } catch (const LimitExceeded& e) {
            watch.hold();
            raise_limit(e);
        } catch (const Abandoned&) {
            watch.hold();
            pyglue::raise_error();
        }
        watch.finish();
    }
    return length_result(spins);
}

Ref yardsticks_entry(PyObject*, PyObject* session) {
    const SessionArgs args = session_argument(session);
    std::optional<Cents> from;
    if (args.state) {
        const Chain chain = chain_of(args.settings);
        from = chain_state_of(chain, args.state).balance;
    }
    // The most balances either one-chance session may cover (some 100 bytes
    // each while it is solved).
    constexpr double most_balances = 1e6;
    Yardsticks y;
    try {
        // Flat play's balances, about: most of the work when there are many.
        const Settings& s = args.settings;
        const double units = (std::fabs(s.goal) + std::fabs(s.max_loss)) / s.base_unit;
        pyglue::WithoutGil gil(units > small_pass);
        y = yardsticks(s, most_balances, from);
    } catch (const YardstickLimit& e) {
        char text[200];
        if (e.units) {
            std::snprintf(text, sizeof text,
                          "is too small for this goal and loss limit: bold play would stake %.3g units",
                          e.count);
        } else {
            std::snprintf(text, sizeof text,
                          "is too small for this goal and loss limit: the one-chance sessions would cover more "
                          "than %.0f balances",
                          most_balances);
        }
        raise_limit(LimitExceeded{Limit::steps, e.count, most_balances}, text);
    }
    return yardsticks_result(y);
}

}  // namespace varkel::odds::binding
