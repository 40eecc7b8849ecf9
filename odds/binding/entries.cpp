#include "odds/binding/entries.hpp"

#include "odds/binding/arguments.hpp"
#include "odds/binding/errors.hpp"
#include "odds/binding/results.hpp"
#include "odds/binding/watch.hpp"
#include "odds/engine/costs.hpp"
#include "odds/engine/history.hpp"
#include "odds/engine/length.hpp"
#include "odds/engine/montecarlo.hpp"
#include "odds/engine/risk.hpp"
#include "odds/engine/sample_work.hpp"
#include "odds/engine/season.hpp"
#include "odds/engine/solver.hpp"
#include "odds/engine/systems.hpp"
#include "odds/engine/threads.hpp"
#include "odds/engine/yardsticks.hpp"
#include "pyglue/gil.hpp"
#include "rules/money.hpp"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>
#include <optional>
#include <vector>

namespace varkel::odds::binding {
namespace {

using pyglue::Ref;

// Whether work of these expected seconds gives the interpreter's lock up.
bool worth_releasing(double seconds) { return seconds >= costs::worth_releasing; }

// Whether making the tables by step of these settings (the chain's, or the
// geometry a bound lays out) is worth giving the lock up for.
bool long_tables(const Settings& settings) {
    return worth_releasing(step_entries_bound(settings) * costs::step_table);
}

// The bound a solve from `start` is checked against, found without the
// lock where its geometry's tables are long.
double states_of(const Chain& chain, const std::optional<ChainState>& start, bool moments = false) {
    pyglue::WithoutGil gil(long_tables(chain.lines().settings()));
    return states_bound(chain, start, moments);
}

// The expected seconds of a solve from `start`, all threads together.
double solve_seconds(const Chain& chain, const std::optional<ChainState>& start) {
    return states_of(chain, start) * costs::solve_state;
}

// ... of the length's solve and pass: the pass moves each state for some
// tens of spins at least.
double length_seconds(const Chain& chain, const ChainState& start) {
    return states_of(chain, start, true) * (costs::timed_solve_state + 10.0 * costs::pass_state_spin);
}
// The share of a season's progress its session's solve stands for, the
// pass the rest.
constexpr double season_solve_share = 0.3;

// The bytes of one step's row of the progression as Python holds it: a
// tuple of an int and four floats.
constexpr double steps_row_bytes = 240.0;

// The chain of the settings, its tables made without the lock where they
// are long; a stake that would climb past every step the engine holds is
// refused as a limit.
Chain chain_of(const Settings& settings) {
    try {
        pyglue::WithoutGil gil(long_tables(settings));
        return Chain(settings);
    } catch (const LimitExceeded& e) {
        raise_limit(e);
    }
}

// The CPUs this process may run on, as the package counts them
// (varkel_odds.cpus: the affinity, on Windows too), else the machine's
// count.  Asked at each call, as the affinity may change.
int usable_cpus() {
    Ref cpus = Ref::steal(PyImport_ImportModule("varkel_odds.cpus"));
    Ref answer = cpus ? Ref::steal(PyObject_CallMethod(cpus.get(), "usable_cpus", nullptr)) : Ref();
    long long n = answer && PyLong_Check(answer.get()) ? PyLong_AsLongLong(answer.get()) : -1;
    PyErr_Clear();
    if (n < 1) {
        n = most_threads();
    }
    return static_cast<int>(n < 1 ? 1 : n > 1024 ? 1024 : n);
}

// How a long piece of work is watched: its progress callback (or nullptr),
// whether it gives the interpreter's lock up, its workers, the part of the
// progress it reports into (from `from` to 1), and the name by which the
// package knows its spins limit.
struct Watched {
    PyObject* progress = nullptr;
    bool release = false;
    int threads = 1;
    double from = 0.0;
    bool finishes = true;  // the progress reported at 1 when the work is done
    const char* spins_limit = "spins";
};

// Runs `work(pace)` watched, the one harness of every long entry: without
// the interpreter's lock where `how` releases it, polled on the calling
// thread, the progress at 1 once done.  Its failures are told as Python
// errors once the lock is taken back: a limit, the caller's stop (the
// Python error the poll left set), or no thread that could start.
template <typename Work>
auto watched(const Watched& how, Work&& work) {
    Watch watch(how.progress, how.release);
    try {
        auto result = work(watch.pace(how.threads, how.from));
        if (how.finishes) {
            watch.finish();
        }
        return result;
    } catch (const LimitExceeded& e) {
        watch.hold();
        raise_limit(e.which == Limit::spins ? how.spins_limit : limit_name(e.which), e);
    } catch (const Abandoned&) {
        watch.hold();
        pyglue::raise_error();
    } catch (const std::system_error& e) {
        // No thread could start, nor could the work run without one.
        watch.hold();
        pyglue::raise(PyExc_RuntimeError, (std::string("could not start the work: ") + e.what()).c_str());
    }
}

// Time in words: seconds, minutes, hours, days or years.
std::string duration_text(double seconds) {
    const auto whole = [](double x) { return number_text(x, std::chars_format::fixed, 0); };
    if (seconds < 90.0) {
        return number_text(seconds, std::chars_format::general, 2) + " seconds";
    } else if (seconds < 5400.0) {
        return whole(seconds / 60.0) + " minutes";
    } else if (seconds < 3.0 * 86400.0) {
        return whole(seconds / 3600.0) + " hours";
    } else if (seconds < 3.0 * 365.25 * 86400.0) {
        return whole(seconds / 86400.0) + " days";
    }
    return number_text(seconds / (365.25 * 86400.0), std::chars_format::general, 2) + " years";
}

// Refuses sampling `sessions` sessions from `start`, each expected to play
// `per.spins`, when they would pass `max_spins`: before it starts, with how
// long it would take.  `limit`: the limit's name for the package.
void refuse_sampling_past(const Chain& chain, const ChainState& start, long long sessions, std::uint64_t seed,
                          double max_spins, const char* limit, const SessionSpins& per) {
    const double spins = per.spins * static_cast<double>(sessions);
    if (!(spins > max_spins)) {
        return;
    }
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
                                                          : "an estimate, from sessions played first";
    const auto general = std::chars_format::general;
    const std::string text = "sampling " + std::to_string(sessions) + " sessions would play " + how + " " +
                             number_text(spins, general, 4) + " spins (" + number_text(per.spins, general, 3) +
                             " a session, " + source + "), some " + duration_text(spins / pace) + " at the " +
                             number_text(pace, general, 2) + " spins a second measured here";
    LimitExceeded e{Limit::spins, spins, max_spins};
    e.estimate = per.known == SpinsKnown::estimate;
    raise_limit(limit, e, text);
}

// The spins a session from `start` plays, known well enough for sampling's
// limit (see session_spins), found without the lock where that may take long.
SessionSpins spins_for_sampling(const Chain& chain, const ChainState& start, long long sessions, std::uint64_t seed,
                                double max_spins) {
    const Watched how{.release = worth_releasing(solve_seconds(chain, start)), .threads = usable_cpus()};
    return watched(how, [&](const Pace& pace) {
        return session_spins(chain, start, pace, seed, static_cast<double>(sessions), max_spins);
    });
}

// Samples `sessions` sessions from `start`, each expected to play
// `per.spins`, watched as `how` says: refused past `max_spins` before it
// starts, and the spins counted as they go.  The lock is given up where
// the run may be long, judged by its spins.
template <typename Sample>
auto sample_within(const Chain& chain, const ChainState& start, long long sessions, std::uint64_t seed,
                   double max_spins, const SessionSpins& per, Watched how, Sample&& sample) {
    refuse_sampling_past(chain, start, sessions, seed, max_spins, how.spins_limit, per);
    const double spins = per.spins * static_cast<double>(sessions);
    how.release = worth_releasing(spins * costs::sampled_spin) || per.known == SpinsKnown::estimate;
    return watched(how, [&](const Pace& pace) {
        SampleOptions options;
        options.max_spins = max_spins;
        options.expected_spins = spins;
        options.pace = pace;
        return sample(options);
    });
}

// What a long piece of work is given besides its session: its limits,
// its workers and its progress callback.
struct WorkArgs {
    Limits limits;
    int workers = 1;
    PyObject* progress = nullptr;
};

WorkArgs work_arguments(PyObject* max_states, PyObject* max_memory, PyObject* threads, PyObject* progress) {
    WorkArgs work;
    work.limits.max_states = limit_argument("max_states", max_states);
    work.limits.max_memory = limit_argument("max_memory", max_memory);
    // As asked (None: one per usable CPU), and no more than the CPUs this
    // process may use, where more would only wait.
    const std::optional<long long> asked = optional_count_argument("threads", threads);
    const int cpus = usable_cpus();
    work.workers = asked && *asked < cpus ? static_cast<int>(*asked) : cpus;
    work.progress = callback_argument("progress", progress);
    return work;
}

// The chain a solve of `settings` would work on, refused before it is made
// where its tables by step alone are past max_memory and too large to make
// just to learn the whole need: that need is then only known to be more.
Chain solvable_chain(const Settings& settings, const Limits& limits) {
    try {
        require_step_tables(settings, limits);
    } catch (const LimitExceeded& e) {
        raise_limit(e);
    }
    return chain_of(settings);
}

// The lines of the session checked last: their least balance left costs a
// pass over the steps, and a player asks one session's states one after
// another (Session.at).  Only ever used with the lock held.
const Lines& lines_of(const Settings& settings) {
    static std::optional<Lines> last;
    if (!last || !(last->settings() == settings)) {
        std::optional<Lines> made;
        {
            // Their least balance left may take a pass over every step.
            pyglue::WithoutGil gil(long_tables(settings));
            made.emplace(settings);
        }
        last = std::move(made);
    }
    return *last;
}

}  // namespace

Ref check_session_entry(PyObject*, PyObject* session) {
    const SessionArgs args = session_argument(session);
    const Lines& lines = lines_of(args.settings);
    Cents start = lines.initial();
    if (args.state) {
        // A state is held against the session's own grid, lines and moves.
        check_state(lines, *args.state);
        start = to_cents(args.state->balance);
    }
    return lines_result(lines, start);
}

Ref fair_line_entry(PyObject*, PyObject* session) {
    const SessionArgs args = session_argument(session);
    const Chain chain = chain_of(args.settings);
    std::optional<Cents> from;
    if (args.state) {
        from = chain_state_of(chain, args.state).balance;
    }
    return fair_line_result(fair_line(chain, from));
}

Ref stop_at_entry(PyObject*, PyObject* session, PyObject* balance, PyObject* step) {
    const SessionArgs args = session_argument(session);
    const double money = balance_argument("balance", balance);
    const long long at = step_argument("step", step);
    const Lines& lines = lines_of(args.settings);
    const Stop stop = lines.stop_at(to_cents(money), at);
    switch (stop) {
        case Stop::goal: return pyglue::new_str("goal");
        case Stop::loss_limit: return pyglue::new_str("loss_limit");
        case Stop::table_limit: return pyglue::new_str("table_limit");
        case Stop::none: break;
    }
    return Ref::borrow(Py_None);
}

Ref check_argument_entry(PyObject*, PyObject* name, PyObject* value) { return checked_argument(name, value); }

Ref solve_entry(PyObject*, PyObject* session, PyObject* max_states, PyObject* max_memory, PyObject* threads,
                PyObject* progress) {
    const SessionArgs args = session_argument(session);
    const WorkArgs work = work_arguments(max_states, max_memory, threads, progress);
    SolveOptions options;
    options.limits = work.limits;
    const Chain chain = solvable_chain(args.settings, work.limits);
    if (args.state) {
        options.start = chain_state_of(chain, args.state);
    }
    const bool long_solve = worth_releasing(solve_seconds(chain, options.start));
    const Watched how{.progress = work.progress, .release = long_solve, .threads = long_solve ? work.workers : 1};
    const Odds odds = watched(how, [&](const Pace& pace) {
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
    return steps_result(chain, chain.lines().least_left());
}

namespace {

// What a solve needs of the limit `which`, states or memory.
double need_of(const SolveNeeds& needs, Limit which) {
    return which == Limit::states ? needs.states : needs.memory;
}

// The needs of the solve of `args` as check_solves judges them: bounded
// from the session's lines alone where that bound decides the limits (or
// `quick`: wherever it holds, the bound's figures), else from its chain.
// Empty where the bound does not hold and `quick` asks for no chain.
std::optional<SolveNeeds> list_needs(const SessionArgs& args, const Limits& limits, bool quick) {
    require_step_tables(args.settings, limits);
    const Lines lines(args.settings);
    if (!args.state) {
        const std::optional<NeedsBound> bound = needs_bound(lines);
        if (bound && (quick || bound->least_states > limits.max_states || bound->most.states <= limits.max_states)) {
            return bound->most;
        }
        if (quick) {
            return std::nullopt;
        }
    }
    const Chain chain(lines);
    SolveOptions options;
    if (args.state) {
        options.start = chain_state(chain, *args.state);
    }
    return solve_needs(chain, options);
}

}  // namespace

Ref check_solves_entry(PyObject*, PyObject* sessions, PyObject* max_states, PyObject* max_memory, PyObject* threads,
                       PyObject* progress) {
    const WorkArgs work = work_arguments(max_states, max_memory, threads, progress);
    Ref items = pyglue::require(PySequence_Fast(sessions, "the sessions must be a sequence"));
    // Every session read and its state checked first, with the lock, which
    // a waiting thread is let in to between them (the sequence's length
    // asked anew, as that thread may change it).
    std::vector<SessionArgs> all;
    all.reserve(static_cast<std::size_t>(PySequence_Fast_GET_SIZE(items.get())));
    pyglue::LetIn let_in;
    for (Py_ssize_t k = 0; k < PySequence_Fast_GET_SIZE(items.get()); ++k) {
        const Ref item = Ref::borrow(PySequence_Fast_GET_ITEM(items.get(), k));
        all.push_back(session_argument(item.get()));
        if (all.back().state) {
            check_state(lines_of(all.back().settings), *all.back().state);
        }
        let_in.let_in();
    }
    // Then the solves in turn, without the lock and stoppable, each bounded
    // from its lines where that decides it, up to the first past a limit.
    // Its figure is that solve's; the rest are bounded where that is quick,
    // and the most of them all named, so that a retry at it goes through.
    struct Past {
        std::size_t index = 0;
        double own = 0.0;  // its own need
        LimitExceeded e{Limit::states, 0.0, 0.0};
    };
    // Bounded from its lines a solve costs some microseconds; its chain, the
    // tables by step.
    double seconds = 0.0;
    for (const SessionArgs& args : all) {
        const double cents = std::nearbyint(args.settings.base_unit * 100.0);
        const bool closed = !args.state && cents >= 1.0 && cents < 1e15 &&
                            args.settings.base_unit == money_of(static_cast<Cents>(cents));
        seconds += costs::bounded_solve + (closed ? 0.0 : step_entries_bound(args.settings) * costs::step_table);
    }
    const Watched how{.progress = work.progress, .release = worth_releasing(seconds), .finishes = false};
    const std::optional<Past> past = watched(how, [&](const Pace& pace) -> std::optional<Past> {
        // The progress stays at 0: the solves that follow report from there.
        CallerCheckpoint checkpoint(within(pace, 0.0, 0.0), [] { return 0.0; });
        for (std::size_t k = 0; k < all.size(); ++k) {
            checkpoint.check();
            try {
                require_within(*list_needs(all[k], work.limits, false), work.limits);
            } catch (const LimitExceeded& e) {
                if (e.which != Limit::states && e.which != Limit::memory) {
                    throw;
                }
                Past found{k, e.needed, e};
                for (std::size_t j = k + 1; j < all.size(); ++j) {
                    checkpoint.check();
                    std::optional<SolveNeeds> needs;
                    try {
                        needs = list_needs(all[j], work.limits, true);
                    } catch (const LimitExceeded&) {
                    }
                    if (needs) {
                        found.e.needed = std::fmax(found.e.needed, need_of(*needs, e.which));
                    } else {
                        found.e.counted = true;  // this one's need unknown: the list needs at least that
                    }
                }
                return found;
            }
        }
        return std::nullopt;
    });
    if (past) {
        const bool states = past->e.which == Limit::states;
        std::string text = "the solve of session " + std::to_string(past->index + 1) + " of " +
                           std::to_string(all.size()) + " would " + (states ? "visit" : "hold") + " up to " +
                           number_text(past->own, std::chars_format::general, 4) + (states ? " states" : " bytes");
        if (past->e.needed > past->own) {
            text += ", and the most of any of them up to " + number_text(past->e.needed, std::chars_format::general, 4);
        }
        raise_limit(limit_name(past->e.which), past->e, text);
    }
    return Ref::borrow(Py_None);
}

Ref simulate_entry(PyObject*, PyObject* session, PyObject* sessions, PyObject* seed, PyObject* max_spins,
                   PyObject* progress) {
    const SessionArgs args = session_argument(session);
    const long long count = count_argument("sessions", sessions);
    const std::uint64_t seed_value = seed_argument(seed);
    const double spins_limit = limit_argument("max_spins", max_spins);
    PyObject* callback = callback_argument("progress", progress);
    const Chain chain = chain_of(args.settings);
    const ChainState start = chain_state_of(chain, args.state);
    const SessionSpins per = spins_for_sampling(chain, start, count, seed_value, spins_limit);
    const Sampled sampled = sample_within(chain, start, count, seed_value, spins_limit, per,
                                          Watched{.progress = callback}, [&](const SampleOptions& options) {
                                              return simulate(chain, start, count, seed_value, options);
                                          });
    return simulate_result(sampled);
}

Ref session_length_entry(PyObject*, PyObject* session, PyObject* quantiles, PyObject* max_state_spins,
                         PyObject* sessions, PyObject* seed, PyObject* max_sampled_spins, PyObject* max_states,
                         PyObject* max_memory, PyObject* threads, PyObject* progress) {
    const SessionArgs args = session_argument(session);
    LengthOptions options;
    options.levels = levels_argument("quantiles", quantiles);
    options.max_work = limit_argument("max_state_spins", max_state_spins);
    options.sessions = count_argument("sessions", sessions);
    options.seed = seed_argument(seed);
    const double sample_limit = limit_argument("max_sampled_spins", max_sampled_spins);
    const WorkArgs work = work_arguments(max_states, max_memory, threads, progress);
    options.limits = work.limits;
    const Chain chain = solvable_chain(args.settings, work.limits);
    const ChainState start = chain_state_of(chain, args.state);
    const char* const limit = "sampled_spins";
    if (options.max_work == 0.0) {
        // The quantiles will be sampled whatever the solve finds: sampling
        // that could not finish is refused before the solve, by what is
        // known of the spins without it.
        refuse_sampling_past(chain, start, options.sessions, options.seed, sample_limit, limit,
                             spins_for_sampling(chain, start, options.sessions, options.seed, sample_limit));
    }
    // The solve with its time channel (the mean and the deviation), then
    // the pass for the quantiles where it fits, then, where it does not, the
    // sampled quantiles: one progress over the whole job.
    const bool long_work = worth_releasing(length_seconds(chain, start));
    Watched how{.progress = work.progress, .release = long_work, .threads = long_work ? work.workers : 1,
                .finishes = false, .spins_limit = limit};
    SpinCount spins = watched(how, [&](const Pace& pace) {
        options.pace = pace;
        return exact_length(chain, start, options);
    });
    if (spins.quantiles_exact) {
        Watch(work.progress, false).finish();
        return length_result(spins);
    }
    // Past the pass's limits the quantiles are sampled, bounded by the
    // exact mean; the mean and the deviation stay the solve's.
    how.from = spins.progress;
    how.finishes = true;
    const SessionSpins per{spins.mean.value, SpinsKnown::exact, 0.0};
    sample_within(chain, start, options.sessions, options.seed, sample_limit, per, how,
                  [&](const SampleOptions& sample_options) {
                      sampled_quantiles(chain, start, options.levels, options.sessions, options.seed, sample_options,
                                        spins);
                      return true;
                  });
    return length_result(spins);
}

Ref yardsticks_entry(PyObject*, PyObject* session, PyObject* max_operations, PyObject* progress) {
    const SessionArgs args = session_argument(session);
    YardstickOptions options;
    // The most balances either one-chance session may cover (some 100 bytes
    // each while it is solved).
    options.max_balances = 1e6;
    options.max_work = limit_argument("max_operations", max_operations);
    PyObject* callback = callback_argument("progress", progress);
    const Chain chain = chain_of(args.settings);
    std::optional<Cents> from;
    if (args.state) {
        from = chain_state_of(chain, args.state).balance;
    }
    // Flat play's balances, about: most of the work when there are many.
    const Settings& s = args.settings;
    const double units = (std::fabs(s.goal) + std::fabs(s.max_loss)) / s.base_unit;
    try {
        const Watched how{.progress = callback, .release = worth_releasing(units * costs::yardstick_balance)};
        return yardsticks_result(watched(how, [&](const Pace& pace) {
            options.pace = pace;
            return yardsticks(chain, options, from);
        }));
    } catch (const YardstickLimit& e) {
        const std::string text =
            e.units ? "is too small for this goal and loss limit: bold play would stake " +
                          number_text(e.count, std::chars_format::general, 3) + " units"
                    : "is too small for this goal and loss limit: the one-chance sessions would cover more than " +
                          number_text(options.max_balances, std::chars_format::fixed, 0) + " balances";
        raise_limit("steps", LimitExceeded{Limit::steps, e.count, options.max_balances}, text);
    }
}

Ref systems_entry(PyObject*, PyObject* session, PyObject* names, PyObject* max_states, PyObject* max_memory,
                  PyObject* threads, PyObject* progress) {
    const SessionArgs args = session_argument(session);
    const std::vector<System> systems = systems_argument("names", names);
    const WorkArgs work = work_arguments(max_states, max_memory, threads, progress);
    if (args.state) {
        refuse(Where{"state"}, "must be None: every system is compared from the session's start");
    }
    for (System system : systems) {
        if (stakes_units(system) && !stakes_whole_cents(args.settings)) {
            Ref base_unit = pyglue::require(PyObject_GetAttrString(session, "base_unit"));
            refuse(Where{"base_unit"}, "must be a whole number of cents for the systems that stake whole units of it "
                                       "(" + std::string(system_name(system)) + " among them), not " +
                                           value_text(base_unit.get()));
        }
    }
    SystemsWork plan(args.settings, systems, work.limits);
    const bool long_work = worth_releasing(plan.seconds());
    const Watched how{.progress = work.progress, .release = long_work, .threads = long_work ? work.workers : 1};
    const std::vector<SystemAnswer> answers = watched(how, [&](const Pace& pace) { return plan.run(pace); });
    return systems_result(answers, lines_of(args.settings).initial());
}

namespace {

// A season's count of sessions: up to season_most_sessions, or None where a
// pot goal can end the season.
std::optional<long long> season_sessions(PyObject* sessions, bool pot_goal) {
    if (sessions == Py_None) {
        if (!pot_goal) {
            refuse(Where{"sessions"},
                   "must be a count when there is no pot goal: the season would end only at ruin");
        }
        return std::nullopt;
    }
    const long long count = count_argument("sessions", sessions);
    if (count > season_most_sessions) {
        refuse(Where{"sessions"}, "must be at most " + std::to_string(season_most_sessions) +
                                      " in a season, not " + value_text(sessions));
    }
    return count;
}

// A pot goal as money is rounded, or None.
std::optional<Cents> pot_goal_of(PyObject* pot_goal) {
    if (pot_goal == Py_None) {
        return std::nullopt;
    }
    return to_cents(money::round2(money_argument("pot_goal", pot_goal)));
}

// A season's rules from its arguments: the pot and the pot goal as money
// is rounded, the sessions counted; a season with no end but ruin, a pot
// goal the pot has already reached, are refused.
SeasonRules season_rules(PyObject* pot, PyObject* sessions, PyObject* pot_goal) {
    SeasonRules rules;
    const double pot_money = money::round2(money_argument("pot", pot));
    rules.pot = to_cents(pot_money);
    rules.pot_goal = pot_goal_of(pot_goal);
    if (rules.pot_goal && *rules.pot_goal <= rules.pot) {
        refuse(Where{"pot_goal"}, "must be above the pot, " + number_text(pot_money, std::chars_format::fixed, 2) +
                                      ", not " + number_text(money_of(*rules.pot_goal), std::chars_format::fixed, 2));
    }
    rules.sessions = season_sessions(sessions, rules.pot_goal.has_value());
    return rules;
}

// Every session of a season, of a search over seasons, of a record of
// sessions played, starts from its bankroll.
void refuse_a_state(const SessionArgs& args, const char* what) {
    if (args.state) {
        refuse(Where{"state"}, std::string("must be None: every session of ") + what + " starts from its bankroll");
    }
}

// The session's exact ends, solved as solve_entry solves them, into the
// first part of the progress of the work that follows.
Odds solve_ends(const Chain& chain, const WorkArgs& work) {
    SolveOptions options;
    options.limits = work.limits;
    const bool long_solve = worth_releasing(solve_seconds(chain, options.start));
    const Watched solving{.progress = work.progress, .release = long_solve,
                          .threads = long_solve ? work.workers : 1, .finishes = false};
    return watched(solving, [&](const Pace& pace) {
        options.pace = within(pace, 0.0, season_solve_share);
        return solve(chain, options);
    });
}

SessionEnds ends_of(Odds& odds, const Chain& chain) {
    return SessionEnds{std::move(odds.final_balances), chain.initial(), chain.grid(), odds.error_bound};
}

SeasonLimits season_limits(double most_operations, const WorkArgs& work) {
    SeasonLimits limits;
    limits.max_operations = most_operations;
    limits.max_memory = work.limits.max_memory;
    limits.threads = work.workers;
    return limits;
}

// A season's plan (or a plan of seasons, `what` naming it: "the season",
// "the search"), made off the lock where its `sessions` are worth it, its
// limits and its end told as the package's errors.
template <typename Plan>
auto planned(const char* what, double sessions, Plan&& plan) {
    try {
        pyglue::WithoutGil gil(worth_releasing(sessions * costs::season_plan_session));
        return plan();
    } catch (const LimitExceeded& e) {
        const std::string needed = number_text(e.needed, std::chars_format::general, 4);
        raise_limit(limit_name(e.which), e,
                    std::string(what) + (e.which == Limit::operations ? " would take up to " + needed + " operations"
                                                                      : " could hold up to " + needed + " bytes"));
    } catch (const UnendingSeason& e) {
        if (std::isinf(e.sessions)) {
            refuse(Where{"sessions"}, "must be given for these settings: a session of them plays no spin and "
                                      "leaves the pot as it was, so the season would never end");
        }
        refuse(Where{"sessions"}, "must be given for these settings: ruin or the pot goal could take more than " +
                                      number_text(e.sessions, std::chars_format::general, 3) + " sessions (at most " +
                                      std::to_string(season_most_sessions) + " are followed)");
    }
}

// The season's pass, or any work over its plans, into the rest of the
// progress after the solve.
Watched passing(const WorkArgs& work, double operations) {
    const bool long_pass = worth_releasing(operations * costs::season_operation);
    return Watched{.progress = work.progress, .release = long_pass, .threads = long_pass ? work.workers : 1,
                   .from = season_solve_share};
}

}  // namespace

Ref season_entry(PyObject*, PyObject* session, PyObject* pot, PyObject* sessions, PyObject* pot_goal,
                 PyObject* max_operations, PyObject* max_states, PyObject* max_memory, PyObject* threads,
                 PyObject* progress) {
    const SessionArgs args = session_argument(session);
    refuse_a_state(args, "a season");
    const SeasonRules rules = season_rules(pot, sessions, pot_goal);
    const double most_operations = limit_argument("max_operations", max_operations);
    const WorkArgs work = work_arguments(max_states, max_memory, threads, progress);
    const Chain chain = solvable_chain(args.settings, work.limits);
    Odds odds = solve_ends(chain, work);
    const SessionEnds ends = ends_of(odds, chain);
    const SeasonPlan plan =
        planned("the season", static_cast<double>(rules.sessions.value_or(season_most_sessions)),
                [&] { return plan_season(ends, rules, season_limits(most_operations, work)); });
    return season_result(
        watched(passing(work, plan.operations), [&](const Pace& pace) { return play_season(plan, pace); }));
}

Ref pot_for_risk_entry(PyObject*, PyObject* session, PyObject* risk, PyObject* sessions, PyObject* pot_goal,
                       PyObject* max_operations, PyObject* max_states, PyObject* max_memory, PyObject* threads,
                       PyObject* progress) {
    const SessionArgs args = session_argument(session);
    refuse_a_state(args, "a season");
    RiskRules rules;
    rules.risk = level_argument("risk", risk);
    rules.pot_goal = pot_goal_of(pot_goal);
    rules.sessions = season_sessions(sessions, rules.pot_goal.has_value());
    const double most_operations = limit_argument("max_operations", max_operations);
    const WorkArgs work = work_arguments(max_states, max_memory, threads, progress);
    const Chain chain = solvable_chain(args.settings, work.limits);
    if (rules.pot_goal && *rules.pot_goal <= chain.initial()) {
        refuse(Where{"pot_goal"}, "must be above one bankroll, " + money_text(chain.initial()) +
                                      ", for a pot below it to fund a session, not " + money_text(*rules.pot_goal));
    }
    Odds odds = solve_ends(chain, work);
    const SessionEnds ends = ends_of(odds, chain);
    const PotSearch search =
        planned("the search", static_cast<double>(rules.sessions.value_or(season_most_sessions)),
                [&] { return plan_pot_search(ends, rules, season_limits(most_operations, work)); });
    std::optional<RiskUnmet> unmet;
    std::optional<PotForRisk> found =
        watched(passing(work, search.operations), [&](const Pace& pace) -> std::optional<PotForRisk> {
            try {
                return pot_for_risk(ends, search, pace);
            } catch (const RiskUnmet& e) {
                unmet = e;
                return std::nullopt;
            }
        });
    if (unmet) {
        auto g = [](double x, int digits) { return number_text(x, std::chars_format::general, digits); };
        auto f = [](double x, int places) { return number_text(x, std::chars_format::fixed, places); };
        std::string text;
        if (unmet->bounded) {
            text = "is below what the season's figures tell apart: at " + f(money_of(unmet->pot), 2) +
                   ", where the chance of ruin is within half of it, the season's figure is " + g(unmet->p_ruin, 3) +
                   ", within " + g(unmet->error_bound, 2);
        } else if (rules.pot_goal) {
            text = "is met by no pot below the pot goal " + f(money_of(*rules.pot_goal), 2) +
                   ": the least chance of ruin among them, at " + f(money_of(unmet->pot), 2) + ", is " +
                   g(unmet->p_ruin, 6) + ", not at most " + g(rules.risk, 6);
        } else {
            text = "is met by no pot up to " + f(money_of(unmet->pot), 0) + ": the chance of ruin there is " +
                   g(unmet->p_ruin, 6) + ", not at most " + g(rules.risk, 6);
        }
        refuse(Where{"risk"}, text);
    }
    return pot_for_risk_result(*found);
}

Ref history_entry(PyObject*, PyObject* session, PyObject* results, PyObject* max_operations, PyObject* max_states,
                  PyObject* max_memory, PyObject* threads, PyObject* progress) {
    const SessionArgs args = session_argument(session);
    refuse_a_state(args, "a record of sessions");
    const Results given = results_argument("results", results);
    const auto count = static_cast<long long>(given.finals.size());
    if (count > season_most_sessions) {
        refuse(Where{"results"}, "must hold at most " + std::to_string(season_most_sessions) + " sessions, not " +
                                     std::to_string(count));
    }
    const double most_operations = limit_argument("max_operations", max_operations);
    const WorkArgs work = work_arguments(max_states, max_memory, threads, progress);
    const Chain chain = solvable_chain(args.settings, work.limits);
    // Each session spin by spin is read back on the chain's own moves before
    // any work; final balances alone are held against the solve's.
    std::optional<SpinTally> tally;
    if (given.by_spin) {
        tally.emplace();
        for (std::size_t k = 0; k < given.paths.size(); ++k) {
            std::size_t at = 0;
            const std::string wrong = read_back(chain, given.paths[k], at, *tally);
            if (!wrong.empty()) {
                refuse(Where{"results", static_cast<Py_ssize_t>(k), nullptr, static_cast<Py_ssize_t>(at)}, wrong);
            }
        }
    }
    Odds odds = solve_ends(chain, work);
    if (!given.by_spin) {
        for (std::size_t k = 0; k < given.finals.size(); ++k) {
            const std::string wrong = impossible_end(chain, odds.final_balances, odds.neglected, given.finals[k]);
            if (!wrong.empty()) {
                refuse(Where{"results", static_cast<Py_ssize_t>(k)}, wrong);
            }
        }
    }
    const double p_goal = odds.p_goal;
    const double p_goal_error = odds.error_bound;
    const SessionEnds ends = ends_of(odds, chain);
    const SeasonPlan plan = planned("the total's distribution", static_cast<double>(count), [&] {
        return plan_total(ends, count, season_limits(most_operations, work));
    });
    const History history = watched(passing(work, plan.operations), [&](const Pace& pace) {
        return history_of(chain, plan, given.finals, p_goal, p_goal_error, pace);
    });
    std::optional<SpinFit> fit;
    if (tally && tally->spins > 0) {
        fit = spin_fit(chain, *tally);
    }
    return history_result(history, tally ? &*tally : nullptr, fit ? &*fit : nullptr);
}

}  // namespace varkel::odds::binding
