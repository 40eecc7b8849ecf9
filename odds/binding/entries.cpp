#include "odds/binding/entries.hpp"

#include "odds/binding/arguments.hpp"
#include "odds/binding/errors.hpp"
#include "odds/binding/results.hpp"
#include "odds/binding/watch.hpp"
#include "odds/engine/length.hpp"
#include "odds/engine/montecarlo.hpp"
#include "odds/engine/sample_work.hpp"
#include "odds/engine/solver.hpp"
#include "odds/engine/yardsticks.hpp"
#include "pyglue/gil.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <system_error>
#include <optional>
#include <utility>
#include <vector>

namespace varkel::odds::binding {
namespace {

using pyglue::Ref;

// Below these sizes the work takes well under a millisecond: handing the
// interpreter's lock over would cost more than it frees (taking it back
// from a busy thread waits a switch interval).
constexpr double release_from = 2e5;   // states of a solve
constexpr double small_pass = 20'000;  // states of the length's solve and pass
constexpr double small_sample = 1e5;   // spins sampled, some 2 ms
// The bytes of one step's row of the progression as Python holds it: a
// tuple of an int and four floats.
constexpr double steps_row_bytes = 240.0;

// The chain of the settings; a stake that would climb past every step the
// engine holds is refused as a limit.
Chain chain_of(const Settings& settings) {
    try {
        return Chain(settings);
    } catch (const LimitExceeded& e) {
        raise_limit(e);
    }
}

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

// Runs `work()` under `watch`, its failures told as Python errors once the
// lock is taken back: a limit, the caller's stop (the Python error the poll
// left set), or no thread that could start.
template <typename Work>
auto under_watch(Watch& watch, Work&& work) {
    try {
        return work();
    } catch (const LimitExceeded& e) {
        watch.hold();
        raise_limit(e);
    } catch (const Abandoned&) {
        watch.hold();
        pyglue::raise_error();
    } catch (const std::system_error& e) {
        // No thread could start, nor could the work run without one.
        watch.hold();
        pyglue::raise(PyExc_RuntimeError, (std::string("could not start the work: ") + e.what()).c_str());
    }
}

// Runs `work(pace)` watched as a solve is: without the interpreter's lock
// when `release`, polled on the calling thread, its failures as under_watch
// tells them.
template <typename Work>
auto watched(PyObject* progress, bool release, int threads, Work&& work) {
    Watch watch(progress, release);
    auto result = under_watch(watch, [&] { return work(watch.pace(threads)); });
    watch.finish();
    return result;
}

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

// Refuses sampling `sessions` sessions from `start`, each expected to play
// `per.spins`, when they would pass `max_spins`: before it starts, with how
// long it would take.  Returns the sampler's pace, where it was measured.
// `limit`: the limit's name for the package.
double refuse_sampling_past(const Chain& chain, const ChainState& start, long long sessions, std::uint64_t seed,
                            double max_spins, const char* limit, const SessionSpins& per, bool measure) {
    const double spins = per.spins * static_cast<double>(sessions);
    double pace = per.spins_per_second;
    if (!(pace > 0.0) && (spins > max_spins || measure)) {
        pyglue::WithoutGil gil(true);
        pace = sampler_pace(chain, start, seed);
    }
    if (spins > max_spins) {
        const char* how = per.known == SpinsKnown::exact   ? "about"
                          : per.known == SpinsKnown::bound ? "up to"
                                                           : "some";
        const char* source = per.known == SpinsKnown::exact   ? "the exact solve's mean"
                             : per.known == SpinsKnown::bound ? "at most, by the house's edge"
                                                              : "the mean of sessions played for a moment";
        char text[320];
        std::snprintf(text, sizeof text,
                      "sampling %lld sessions would play %s %.4g spins (%.3g a session, %s), some %s at the %.2g "
                      "spins a second measured here",
                      sessions, how, spins, per.spins, source, duration_text(spins / pace).c_str(), pace);
        raise_limit(limit, LimitExceeded{Limit::work, spins, max_spins}, text);
    }
    return pace;
}

// The spins a session from `start` plays, known well enough for sampling's
// limit (see session_spins), found without the lock where that may take long.
SessionSpins spins_for_sampling(const Chain& chain, const ChainState& start, long long sessions, std::uint64_t seed,
                                double max_spins) {
    return watched(nullptr, states_bound(chain, start) >= release_from, usable_cpus(), [&](const Pace& pace) {
        return session_spins(chain, start, pace, seed, static_cast<double>(sessions), max_spins);
    });
}

// Sampling `sessions` sessions from `start`, each expected to play
// `per.spins`: refused past `max_spins` before it starts, and the spins
// counted against it as they go.  The lock is released when the run may be
// long, judged by its spins.  `progress` (or nullptr) hears the share done,
// from `from` up, by the time the run is expected to take.
template <typename Sample>
auto sample_within(const Chain& chain, const ChainState& start, long long sessions, std::uint64_t seed,
                   double max_spins, const char* limit, const SessionSpins& per, PyObject* progress, double from,
                   Sample&& sample) {
    const double spins = per.spins * static_cast<double>(sessions);
    const bool release = spins > small_sample || per.known == SpinsKnown::estimate;
    const double pace =
        refuse_sampling_past(chain, start, sessions, seed, max_spins, limit, per, progress != nullptr && release);
    Watch watch(progress, release);
    pyglue::PollClock clock;
    const auto began = std::chrono::steady_clock::now();
    const double expected_seconds = pace > 0.0 ? spins / pace : 0.0;
    SampleOptions options;
    options.max_spins = max_spins;
    options.interrupted = [&] {
        if (!clock.due()) {
            return false;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        // Short of 1 until the sessions are played: they may take longer.
        const double share = expected_seconds > 0.0 ? std::fmin(seconds / expected_seconds, 0.99) : 0.0;
        return watch.poll(from + (1.0 - from) * share);
    };
    try {
        auto result = sample(options);
        watch.finish();
        return result;
    } catch (const LimitExceeded& e) {
        watch.hold();
        char text[80];
        std::snprintf(text, sizeof text, "sampling played %.4g spins", e.needed);
        raise_limit(limit, e, text);
    } catch (const Interrupted&) {
        watch.hold();
        pyglue::raise_error();
    }
}

// Sampling as sample_within does, the spins a session plays known first
// (see session_spins).
template <typename Sample>
auto bounded_sampling(const Chain& chain, const ChainState& start, long long sessions, std::uint64_t seed,
                      double max_spins, const char* limit, Sample&& sample) {
    const SessionSpins per = spins_for_sampling(chain, start, sessions, seed, max_spins);
    return sample_within(chain, start, sessions, seed, max_spins, limit, per, nullptr, 0.0,
                         std::forward<Sample>(sample));
}

// What a long piece of work is given besides its session: its limits,
// its workers and its progress callback.
struct WorkArgs {
    Limits limits;
    int workers = 1;
    PyObject* progress = nullptr;
};

WorkArgs work_arguments(const Settings& settings, PyObject* max_states, PyObject* max_memory, PyObject* threads,
                        PyObject* progress) {
    WorkArgs work;
    work.limits.max_states = limit_argument("max_states", max_states);
    work.limits.max_memory = limit_argument("max_memory", max_memory);
    // As asked (None: one per usable CPU), and no more than the CPUs this
    // process may use, where more would only wait.
    const std::optional<long long> asked = optional_count_argument("threads", threads);
    const int cpus = usable_cpus();
    work.workers = asked && *asked < cpus ? static_cast<int>(*asked) : cpus;
    work.progress = callback_argument("progress", progress);
    try {
        // The tables by step count against max_memory too, before they are made.
        require_step_tables(settings, work.limits);
    } catch (const LimitExceeded& e) {
        raise_limit(e);
    }
    return work;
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
    const WorkArgs work = work_arguments(args.settings, max_states, max_memory, threads, progress);
    SolveOptions options;
    options.limits = work.limits;
    const Chain chain = chain_of(args.settings);
    if (args.state) {
        options.start = chain_state_of(chain, args.state);
    }
    const bool long_solve = states_bound(chain, options.start) >= release_from;
    const Odds odds = watched(work.progress, long_solve, long_solve ? work.workers : 1, [&](const Pace& pace) {
        options.pace = pace;
        return solve(chain, options);
    });
    return solve_result(odds, chain);
}

Ref steps_entry(PyObject*, PyObject* session, PyObject* max_memory) {
    const SessionArgs args = session_argument(session);
    const double most_bytes = limit_argument("max_memory", max_memory);
    try {
        require_steps(args.settings);
        // The chain's tables by step, and each step's row handed back.
        const double bytes = step_entries_bound(args.settings) * (chain_bytes_per_step + steps_row_bytes);
        if (bytes > most_bytes) {
            throw LimitExceeded{Limit::memory, bytes, most_bytes};
        }
    } catch (const LimitExceeded& e) {
        raise_limit(e);
    }
    const Chain chain = chain_of(args.settings);
    return steps_result(chain, lines_of(args.settings).floor);
}

Ref simulate_entry(PyObject*, PyObject* session, PyObject* sessions, PyObject* seed, PyObject* max_work) {
    const SessionArgs args = session_argument(session);
    const long long count = count_argument("sessions", sessions);
    const std::uint64_t seed_value = seed_argument(seed);
    const double max_spins = limit_argument("max_work", max_work);
    const Chain chain = chain_of(args.settings);
    const ChainState start = chain_state_of(chain, args.state);
    const Sampled sampled =
        bounded_sampling(chain, start, count, seed_value, max_spins, "work", [&](const SampleOptions& options) {
            return simulate(chain, start, count, seed_value, options);
        });
    return simulate_result(sampled);
}

Ref session_length_entry(PyObject*, PyObject* session, PyObject* quantiles, PyObject* max_work, PyObject* sessions,
                         PyObject* seed, PyObject* max_sample_work, PyObject* max_states, PyObject* max_memory,
                         PyObject* threads, PyObject* progress) {
    const SessionArgs args = session_argument(session);
    LengthOptions options;
    options.levels = levels_argument("quantiles", quantiles);
    options.max_work = limit_argument("max_work", max_work);
    const long long count = count_argument("sessions", sessions);
    const std::uint64_t seed_value = seed_argument(seed);
    const double sample_limit = limit_argument("max_sample_work", max_sample_work);
    const WorkArgs work = work_arguments(args.settings, max_states, max_memory, threads, progress);
    options.limits = work.limits;
    const Chain chain = chain_of(args.settings);
    const ChainState start = chain_state_of(chain, args.state);
    if (options.max_work == 0.0) {
        // The quantiles will be sampled whatever the solve finds: sampling
        // that could not finish is refused before the solve, by what is
        // known of the spins without it.
        refuse_sampling_past(chain, start, count, seed_value, sample_limit, "sample_work",
                             spins_for_sampling(chain, start, count, seed_value, sample_limit), false);
    }
    // The solve with its time channel (the mean and the deviation), then
    // the pass for the quantiles where it fits, watched as a solve is.
    const bool long_work = states_bound(chain, start) >= small_pass;
    double reached = 0.0;  // the share of the work reported, which the sampling goes on from
    SpinCount spins;
    {
        Watch watch(work.progress, long_work);
        options.pace = watch.pace(long_work ? work.workers : 1);
        const std::function<bool(double)> poll = options.pace.poll;
        options.pace.poll = [&reached, &poll](double share) {
            reached = share;
            return poll(share);
        };
        spins = under_watch(watch, [&] { return exact_length(chain, start, options); });
        if (spins.quantiles_exact) {
            watch.finish();
            return length_result(spins);
        }
        watch.hold();
    }
    // Past the pass's limits the quantiles are sampled, bounded by the
    // exact mean; the mean and the deviation stay the solve's.
    const SessionSpins per{spins.mean.value, SpinsKnown::exact, 0.0};
    sample_within(chain, start, count, seed_value, sample_limit, "sample_work", per, work.progress, reached,
                  [&](const SampleOptions& sample_options) {
                      sampled_quantiles(chain, start, options.levels, count, seed_value, sample_options, spins);
                      return true;
                  });
    return length_result(spins);
}

Ref yardsticks_entry(PyObject*, PyObject* session, PyObject* max_work) {
    const SessionArgs args = session_argument(session);
    YardstickOptions options;
    // The most balances either one-chance session may cover (some 100 bytes
    // each while it is solved).
    options.max_balances = 1e6;
    options.max_work = limit_argument("max_work", max_work);
    std::optional<Cents> from;
    if (args.state) {
        const Chain chain = chain_of(args.settings);
        from = chain_state_of(chain, args.state).balance;
    }
    Yardsticks y;
    try {
        // Flat play's balances, about: most of the work when there are many.
        const Settings& s = args.settings;
        const double units = (std::fabs(s.goal) + std::fabs(s.max_loss)) / s.base_unit;
        // The lock is taken back as the scope ends, before any error is told.
        pyglue::WithoutGil gil(units > small_pass);
        options.interrupted = [&gil] { return gil.signalled_when_due(); };
        y = yardsticks(s, options, from);
    } catch (const LimitExceeded& e) {
        if (e.which != Limit::work) {
            raise_limit(e);
        }
        char text[80];
        std::snprintf(text, sizeof text, "the yardsticks' solves passed %.4g operations", e.needed);
        raise_limit(e, text);
    } catch (const Interrupted&) {
        pyglue::raise_error();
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
                          options.max_balances);
        }
        raise_limit(LimitExceeded{Limit::steps, e.count, options.max_balances}, text);
    }
    return yardsticks_result(y);
}

}  // namespace varkel::odds::binding
