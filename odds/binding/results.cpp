/*
 * Turns the engine's C++ results into Python struct sequences. Each kind of result has a table of
 * field names and docs, a descriptor built on that table, and a type pointer that is null until
 * add_result_types fills it, so that call must succeed before a converter runs. A converter builds
 * its Python values and passes them with the type to filled, which sets them by position alone:
 * its arguments and the field table must keep the same order and number. Long tuples are built by
 * tuple_of, which can let other threads run, so the engine's data must stay alive and unchanged
 * during a conversion.
 */
#include "odds/binding/results.hpp"

#include "odds/binding/errors.hpp"
#include "odds/engine/chain.hpp"
#include "odds/engine/history.hpp"
#include "odds/engine/length.hpp"
#include "odds/engine/montecarlo.hpp"
#include "odds/engine/risk.hpp"
#include "odds/engine/season.hpp"
#include "odds/engine/solver.hpp"
#include "odds/engine/systems.hpp"
#include "odds/engine/yardsticks.hpp"
#include "pyglue/gil.hpp"

#include <cstddef>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varkel::odds::binding {
namespace {

using pyglue::Ref;
using pyglue::require;

// Each entry's position is the index at which solve_result stores its value, so a field added here
// needs its value at the same place there. The closing null entry is what PyStructSequence_NewType
// reads as the end.
PyStructSequence_Field solve_fields[] = {
    {"p_goal", "the chance that the session ends at or above the goal line"},
    {"p_loss_limit", "the chance that it stops because the next stake no longer fits above the loss floor"},
    {"p_table_limit", "the chance that it stops because the table refuses the next stake"},
    {"expected_spins", "the expected number of spins"},
    {"expected_staked", "the expected money staked"},
    {"expected_change", "the expected final balance less the start: the change summed over the final balances"},
    {"final_balances", "((balance, probability), ...), ascending: where a session ends"},
    {"max_balances", "((balance, probability), ...), ascending: the highest balance a session held"},
    {"states", "the live states solved"},
    {"residual", "the probability that Conservative mode's iterations leave unaccounted (0.0 in plain mode)"},
    {"iterations", "the passes over blocks, all blocks together"},
    {"neglected", "the probability held by states too unlikely to follow"},
    {"error_bound", "a bound on the absolute error of each probability: neglected, residual and rounding"},
    {"spins_error_bound", "a bound on the absolute error of expected_spins"},
    {"table_stop_from", "the least final balance at which the table's limit stops a session, or None"},
    {"losses_by_best_balance",
     "((best balance, money lost), ...), ascending: the expected loss of the spins played while it was the best"},
    {"losses_error_bound", "a bound on the absolute error of any sum of losses_by_best_balance"},
    {nullptr, nullptr},
};

// The last number is how many fields the tuple shows: 18 entries less the closing null one gives
// 17. The name needs a dot, since add_type takes what follows the last one, here SolveResult, as
// the attribute.
PyStructSequence_Desc solve_desc = {
    "varkel_odds._engine.SolveResult",
    "The exact odds of one session, as solve() returns them.",
    solve_fields,
    static_cast<int>(std::size(solve_fields)) - 1,
};

// The first four are Python ints, but simulate_result gives spins as a float.
PyStructSequence_Field simulate_fields[] = {
    {"sessions", "the sessions played"},
    {"goal_reached", "how many ended at or above the goal line"},
    {"loss_limit", "how many stopped at the loss limit"},
    {"table_limit", "how many stopped at the table's limit"},
    {"spins", "the spins of all sessions together"},
    {nullptr, nullptr},
};

PyStructSequence_Desc simulate_desc = {
    "varkel_odds._engine.SimulateResult",
    "Sessions on random spins, as simulate() returns them.",
    simulate_fields,
    static_cast<int>(std::size(simulate_fields)) - 1,
};

// The two ranges and each quantile are plain tuples, so their inner order is part of the interface
// too; length_result fixes it with format strings.
PyStructSequence_Field length_fields[] = {
    {"exact", "whether the quantiles are exact (else sampled); the mean and the deviation always are"},
    {"mean", "the expected spins"},
    {"mean_range", "(low, high): the range the expected spins lie in"},
    {"std", "the standard deviation of the spins"},
    {"std_range", "(low, high): the range the standard deviation lies in"},
    {"quantiles", "((level, spins, low, high), ...), in the order asked for"},
    {"survival", "(P(spins > t) for t = 0, 1, ...)"},
    {"survival_exact", "how many of the survival's first values are exact"},
    {"tail", "what follows them: 'none', 'solved' (geometric, from the exact mean) or 'sampled'"},
    {"states", "the most states the pass held (0 when sampled)"},
    {"state_spins", "the states the pass moved, all spins counted (0 when sampled)"},
    {"sessions", "the sessions sampled (0 when exact)"},
    {nullptr, nullptr},
};

PyStructSequence_Desc length_desc = {
    "varkel_odds._engine.LengthResult",
    "How many spins a session plays, as session_length() returns it.",
    length_fields,
    static_cast<int>(std::size(length_fields)) - 1,
};

PyStructSequence_Field yardsticks_fields[] = {
    {"fair_ceiling", "max_loss / (goal + max_loss): the chance of the goal no strategy passes, where subfair"},
    {"bold_play", "the chance of the goal of bold play on one even chance"},
    {"flat_play", "the chance of the goal of flat one-unit bets on one even chance"},
    {"error_bound", "a bound on the absolute error of the three chances (one below its bound reads 0.0)"},
    {"balances", "the balances the two one-chance sessions were solved over"},
    {"subfair", "whether every step of the session gives the house an edge (false: its rounding pays back more)"},
    {nullptr, nullptr},
};

PyStructSequence_Desc yardsticks_desc = {
    "varkel_odds._engine.YardsticksResult",
    "Three chances of the goal under the same limits, as yardsticks() returns them.",
    yardsticks_fields,
    static_cast<int>(std::size(yardsticks_fields)) - 1,
};

PyStructSequence_Field fair_line_fields[] = {
    {"fair_ceiling", "the chance of the goal a fair game's walk from the start reaches: the ceiling, where subfair"},
    {"subfair", "whether every step of the session gives the house an edge (false: its rounding pays back more)"},
    {nullptr, nullptr},
};

PyStructSequence_Desc fair_line_desc = {
    "varkel_odds._engine.FairLine",
    "The fair line between the goal line and the floor, as fair_line() returns it.",
    fair_line_fields,
    static_cast<int>(std::size(fair_line_fields)) - 1,
};

// steps nests five values per row, by position and without names; steps_result must keep their
// order.
PyStructSequence_Field steps_fields[] = {
    {"steps", "((step, stake per chance, stake, plays from balance, above the floor), ...), from step 1"},
    {"next_refused_by", "why no session plays the step after the last: 'floor' or 'table limit'"},
    {nullptr, nullptr},
};

PyStructSequence_Desc steps_desc = {
    "varkel_odds._engine.StepsResult",
    "The stakes of the progression, as steps() returns them.",
    steps_fields,
    static_cast<int>(std::size(steps_fields)) - 1,
};

PyStructSequence_Field season_fields[] = {
    {"p_ruin", "the chance that the pot falls below one bankroll, after any session, the last included"},
    {"p_ahead", "the chance that the pot ends above where it started"},
    {"p_pot_goal", "the chance that the pot reaches the pot goal"},
    {"expected_pot", "the pot's expected end"},
    {"expected_sessions", "the expected number of sessions played"},
    {"pot_distribution", "((pot, probability), ...), ascending: where the pot ends"},
    {"ruin_by_session", "(the chance of ruin by the end of session k, for k = 1, 2, ...)"},
    {"error_bound", "a bound on the total absolute error of pot_distribution, and so of each chance"},
    {"normal_p_ruin",
     "the chance of ruin by the normal formula on the same line (the pot below one bankroll): the pot a normal walk "
     "with one session's exact mean and deviation, pot - bankroll from ruin"},
    {nullptr, nullptr},
};

PyStructSequence_Desc season_desc = {
    "varkel_odds._engine.SeasonResult",
    "A season of sessions from one pot, as season() returns it.",
    season_fields,
    static_cast<int>(std::size(season_fields)) - 1,
};

// The season field holds a whole SeasonResult, so that type has to be registered before a result
// of this kind is made.
PyStructSequence_Field pot_for_risk_fields[] = {
    {"pot", "the least pot, in whole cents, whose season's chance of ruin is at most the risk"},
    {"season", "the season at that pot, a SeasonResult"},
    {"p_ruin_below", "the chance of ruin of the season from a cent below the pot"},
    {"below_error_bound", "a bound on the absolute error of p_ruin_below"},
    {"normal_pot", "the least pot at which the normal formula on the same line gives the risk, or None below "
                   "the pot goal (or 1e12)"},
    {"steps", "the seasons the search played, each from the one solve's final balances"},
    {nullptr, nullptr},
};

PyStructSequence_Desc pot_for_risk_desc = {
    "varkel_odds._engine.PotForRiskResult",
    "The least pot whose season keeps the chance of ruin within a risk, as pot_for_risk() returns it.",
    pot_for_risk_fields,
    static_cast<int>(std::size(pot_for_risk_fields)) - 1,
};

// Four fields can be None, in two pairs: spins and spin_counts go with the tally,
// expected_spin_counts and p_spins with the fit.
PyStructSequence_Field history_fields[] = {
    {"sessions", "the sessions given"},
    {"total_change", "the sum of their final balances less the bankroll"},
    {"p_total_at_most", "the chance that as many sessions total this little or less"},
    {"p_total_at_least", "the chance that as many sessions total this much or more"},
    {"percentile", "100 (P(total < this) + P(total = this) / 2): where the total stands among totals of as many"},
    {"goals", "the sessions that ended at or above the goal line"},
    {"p_goals_at_most", "the chance that as many sessions reach the goal this few times or fewer"},
    {"error_bound", "a bound on the absolute error of the three chances (of percentile, 100 times it)"},
    {"spins", "the spins of the sessions given spin by spin, or None"},
    {"spin_counts", "(the spins that won 0, 1, 2, 3 of their three chances), or None"},
    {"expected_spin_counts", "(the wheel's expected counts of those spins), or None"},
    {"p_spins", "the chance of a chi-square (3 degrees of freedom) at least the counts' against the wheel's, "
                "or None"},
    {"total_distribution", "((total change, probability), ...), ascending: the totals of as many sessions"},
    {nullptr, nullptr},
};

PyStructSequence_Desc history_desc = {
    "varkel_odds._engine.HistoryResult",
    "Sessions played held against the exact odds of their settings, as history() returns it.",
    history_fields,
    static_cast<int>(std::size(history_fields)) - 1,
};

PyStructSequence_Field system_fields[] = {
    {"name", "the system: 'flat', 'martingale', 'dalembert', 'fibonacci', 'oscars-grind', 'bold' or 'varkel'"},
    {"p_goal", "the chance that the session ends at or above the goal line"},
    {"p_floor", "the chance that it stops because the next stake would pass the floor"},
    {"p_table_limit", "the chance that it stops because the next stake is over the table's limit"},
    {"expected_final_balance", "the expected final balance"},
    {"expected_loss", "the start less the expected final balance"},
    {"loss_share", "expected_loss as a share of expected_staked (0.0 where nothing is staked)"},
    {"expected_staked", "the expected money staked"},
    {"expected_spins", "the expected number of spins"},
    {"error_bound", "a bound on the absolute error of each of the three chances"},
    {"spins_error_bound", "a bound on the absolute error of expected_spins"},
    {"states", "the states of its chain the solve followed"},
    {nullptr, nullptr},
};

PyStructSequence_Desc system_desc = {
    "varkel_odds._engine.SystemRow",
    "One betting system's figures under the session's limits, as systems() returns them.",
    system_fields,
    static_cast<int>(std::size(system_fields)) - 1,
};

// These rows share one tuple with the SystemRow ones; both kinds have name first, but the fields
// after it differ, so a reader must check the type before going on.
PyStructSequence_Field refused_fields[] = {
    {"name", "the system, as SystemRow names it"},
    {"limit", "the limit that refused it, as SolveLimitError names it: 'states', 'memory' or 'steps'"},
    {"needed", "what its work needs: a retry with the limit raised to it goes through (past it, with at_least)"},
    {"allowed", "what the limit allowed"},
    {"what", "the need in words, as SolveLimitError's what says it"},
    {"at_least", "whether needed is only what the work had spent when it met the limit"},
    {nullptr, nullptr},
};

PyStructSequence_Desc refused_desc = {
    "varkel_odds._engine.SystemRefused",
    "A betting system its limits refused, as systems() returns it; the others still answer.",
    refused_fields,
    static_cast<int>(std::size(refused_fields)) - 1,
};

PyStructSequence_Field lines_fields[] = {
    {"initial", "the initial balance as the session holds it, round(initial_balance, 2)"},
    {"start", "the balance the figures start from: the state's, or the initial balance"},
    {"goal_line", "the least balance at which the goal test stops the session"},
    {"goal_sum", "initial + goal in whole cents"},
    {"floor", "the least balance a stake may leave, by the loop's own test at each step"},
    {"floor_sum", "initial - max_loss in whole cents"},
    {"last_step", "the highest step at which a session can still play, or None past every step held"},
    {"table_step", "the first step the table's limit refuses where its stake would fit, or None"},
    {"first_stake", "the whole stake of a spin at step 1"},
    {nullptr, nullptr},
};

PyStructSequence_Desc lines_desc = {
    "varkel_odds._engine.SessionLines",
    "The lines the session's own tests draw, as check_session() returns them.",
    lines_fields,
    static_cast<int>(std::size(lines_fields)) - 1,
};

// The module lives once per process (see module.cpp), and so do its types.
PyTypeObject* solve_type = nullptr;
// Each pointer keeps the reference that PyStructSequence_NewType returned and nothing here gives
// it back, so the type outlives any module object that also holds it.
PyTypeObject* simulate_type = nullptr;
PyTypeObject* length_type = nullptr;
PyTypeObject* yardsticks_type = nullptr;
PyTypeObject* fair_line_type = nullptr;
PyTypeObject* steps_type = nullptr;
PyTypeObject* season_type = nullptr;
PyTypeObject* lines_type = nullptr;
PyTypeObject* pot_for_risk_type = nullptr;
PyTypeObject* history_type = nullptr;
PyTypeObject* system_type = nullptr;
PyTypeObject* refused_type = nullptr;

// Takes the pointer by reference, so the type made here is the one the converters find later. It
// must run with the interpreter's lock held.
void add_type(PyObject* module, PyTypeObject*& type, PyStructSequence_Desc& desc) {
    // A repeated call adds the same type object again, so results made before it still pass
    // isinstance checks against the module's attribute.
    if (type == nullptr) {
        type = PyStructSequence_NewType(&desc);
        // The pointer is still null after a failure, with a Python exception set, so a later call
        // tries again.
        if (type == nullptr) {
            pyglue::raise_error();
        }
    }
    // The type's name has the module in front of it; the attribute is the rest.
    const char* name = std::strrchr(desc.name, '.') + 1;
    // PyModule_AddObjectRef takes a reference of its own and leaves ours in the static pointer; a
    // call that stole it would leave the converters with a pointer they do not own.
    pyglue::require_status(PyModule_AddObjectRef(module, name, reinterpret_cast<PyObject*>(type)));
}

// Amounts in Cents reach Python as floats in units of money, not as counts of cents.
Ref money_object(Cents c) { return pyglue::new_float(money_of(c)); }

// The tuple (item(0), ..., item(n - 1)), made in order: a long one lets a
// waiting thread in between its items, kept out of the collector's sight
// until it is whole.
template <typename Item>
Ref tuple_of(std::size_t n, Item&& item) {
    // The slots start out null. Should item throw midway, the half-filled tuple can still be
    // freed, as tuple deallocation skips null slots.
    Ref items = require(PyTuple_New(static_cast<Py_ssize_t>(n)));
    // Python hands out one shared empty tuple, whose tracking by the collector is not ours to
    // change, so it must leave before the calls below.
    if (n == 0) {
        return items;
    }
    // Making an item can start a collection, and a waiting thread could list the collector's
    // objects: neither may meet a tuple that still has null slots.
    PyObject_GC_UnTrack(items.get());
    constexpr std::size_t piece = 1024;
    std::optional<pyglue::LetIn> let_in;
    // A tuple of up to 1024 items is built in one go. With 3000 items, other threads are let in
    // after k = 1023 and k = 2047.
    if (n > piece) {
        let_in.emplace();
    }
    for (std::size_t k = 0; k < n; ++k) {
        // PyTuple_SET_ITEM takes over the reference, hence release(). It does not drop what the
        // slot held, which is right only because each slot is written once.
        PyTuple_SET_ITEM(items.get(), static_cast<Py_ssize_t>(k), item(k).release());
        if (let_in && k % piece == piece - 1) {
            let_in->let_in();
        }
    }
    // Only now is every slot filled. Unlike the pairs, the outer tuple goes back under the
    // collector, as item may return objects of any kind.
    PyObject_GC_Track(items.get());
    return items;
}

// A tuple of numbers, out of the collector's sight: it can be in no cycle,
// and a long result of them would otherwise make each collection longer.
template <typename... Items>
Ref numbers_tuple(const Items&... items) {
    // PyTuple_Pack adds its own reference to each item, so the Refs passed in keep theirs and drop
    // them as usual.
    Ref t = require(PyTuple_Pack(sizeof...(Items), items.get()...));
    PyObject_GC_UnTrack(t.get());
    return t;
}

// ((balance, probability), ...) in the order given.
Ref distribution(const std::vector<std::pair<Cents, double>>& pairs) {
    // 1050 cents with probability 0.25 becomes the pair (10.5, 0.25). Nothing is sorted here: the
    // ascending order the field docs promise has to come from the engine.
    return tuple_of(pairs.size(), [&](std::size_t k) {
        return numbers_tuple(money_object(pairs[k].first), pyglue::new_float(pairs[k].second));
    });
}

// A struct sequence of `type` holding `fields`, in order.
template <typename... Fields>
Ref filled(PyTypeObject* type, Fields... fields) {
    // The new object has null fields, and nothing compares their number with the arguments: too
    // few values would leave nulls for Python to read, too many would be written past the end.
    Ref result = require(PyStructSequence_New(type));
    // The fold over the comma runs left to right, so k pairs the first value with field 0. The
    // values themselves are built by the caller in an order C++ leaves open, so none may rely on
    // another having been made.
    Py_ssize_t k = 0;
    (PyStructSequence_SetItem(result.get(), k++, fields.release()), ...);
    return result;
}

}  // namespace

// The calls do not depend on each other. If one fails, the types before it stay made, and a repeat
// call reuses them.
void add_result_types(PyObject* module) {
    add_type(module, solve_type, solve_desc);
    add_type(module, simulate_type, simulate_desc);
    add_type(module, length_type, length_desc);
    add_type(module, yardsticks_type, yardsticks_desc);
    add_type(module, fair_line_type, fair_line_desc);
    add_type(module, steps_type, steps_desc);
    add_type(module, season_type, season_desc);
    add_type(module, lines_type, lines_desc);
    add_type(module, pot_for_risk_type, pot_for_risk_desc);
    add_type(module, history_type, history_desc);
    add_type(module, system_type, system_desc);
    add_type(module, refused_type, refused_desc);
}

// The figures come from odds; chain serves only for the table's stop. The states are a double in
// the engine and become an int through PyLong_FromDouble, which drops a fraction and fails on
// infinity or NaN.
Ref solve_result(const Odds& odds, const Chain& chain) {
    using pyglue::new_float;
    // Empty where the table's limit stops no session; the field is then None rather than a number
    // that could pass for a balance.
    const std::optional<Cents> table_stop = chain.table_stop_from();
    return filled(solve_type,
        new_float(odds.p_goal),
        new_float(odds.p_loss_limit),
        new_float(odds.p_table_limit),
        new_float(odds.expected_spins),
        new_float(odds.expected_staked),
        new_float(odds.expected_change),
        distribution(odds.final_balances),
        distribution(odds.max_balances),
        require(PyLong_FromDouble(odds.states)),
        new_float(odds.residual),
        require(PyLong_FromLongLong(odds.iterations)),
        new_float(odds.neglected),
        new_float(odds.error_bound),
        new_float(odds.spins_error_bound),
        table_stop ? money_object(*table_stop) : Ref::borrow(Py_None),
        distribution(odds.losses_by_peak),
        new_float(odds.losses_error_bound));
}

// The counts go through PyLong_FromLongLong and stay exact; spins is passed as a double, so its
// total reads as a float.
Ref simulate_result(const Sampled& sampled) {
    return filled(simulate_type,
        require(PyLong_FromLongLong(sampled.sessions)),
        require(PyLong_FromLongLong(sampled.goal)),
        require(PyLong_FromLongLong(sampled.loss_limit)),
        require(PyLong_FromLongLong(sampled.table_limit)),
        pyglue::new_float(sampled.spins));
}

Ref length_result(const SpinCount& spins) {
    // Makes (low, high) only; the value between them goes into the field just before the range.
    auto range = [](const Ranged& r) { return require(Py_BuildValue("(dd)", r.low, r.high)); };
    Ref quantiles = require(PyTuple_New(static_cast<Py_ssize_t>(spins.quantiles.size())));
    for (std::size_t k = 0; k < spins.quantiles.size(); ++k) {
        const SpinQuantile& q = spins.quantiles[k];
        // Py_BuildValue reads its arguments by the format alone: d needs a double and L a long
        // long, so a changed type in SpinQuantile must change the letters as well.
        PyTuple_SET_ITEM(quantiles.get(), static_cast<Py_ssize_t>(k),
                         require(Py_BuildValue("(dLLL)", q.level, q.spins, q.low, q.high)).release());
    }
    // The index is the spin count itself: entry 0 is P(spins > 0), entry 10 is P(spins > 10).
    Ref survival = tuple_of(spins.survival.size(), [&](std::size_t t) { return pyglue::new_float(spins.survival[t]); });
    // Every value other than solved and sampled reads as 'none', so a new kind of tail must be
    // named here or it will pass for no tail.
    const char* tail = spins.tail == Tail::solved ? "solved" : spins.tail == Tail::sampled ? "sampled" : "none";
    // Both tuples are moved in, as filled takes its fields by value and gives their references to
    // the result.
    return filled(length_type,
        Ref::borrow(spins.quantiles_exact ? Py_True : Py_False),
        pyglue::new_float(spins.mean.value),
        range(spins.mean),
        pyglue::new_float(spins.deviation.value),
        range(spins.deviation),
        std::move(quantiles),
        std::move(survival),
        require(PyLong_FromSize_t(spins.survival_exact)),
        pyglue::new_str(tail),
        require(PyLong_FromDouble(spins.states)),
        require(PyLong_FromDouble(spins.state_spins)),
        require(PyLong_FromLongLong(spins.sessions)));
}

Ref yardsticks_result(const Yardsticks& y) {
    using pyglue::new_float;
    // Storing a field uses up one reference. Py_True and Py_False are shared objects, so
    // Ref::borrow wraps them instead of Ref::steal, which would give away a reference we do not
    // own.
    return filled(yardsticks_type,
        new_float(y.fair_ceiling),
        new_float(y.bold_play),
        new_float(y.flat_play),
        new_float(y.error_bound),
        require(PyLong_FromDouble(y.balances)),
        Ref::borrow(y.subfair ? Py_True : Py_False));
}

namespace {

// A system's refusal in words: what its work needs, as SolveLimitError's
// `what` says it.
std::string refusal_what(System system, const LimitExceeded& e) {
    // For this system the engine's own text is used unchanged; the others get a sentence that
    // names them, since several can be refused in one answer.
    if (system == System::varkel) {
        return what_of(e);
    }
    // Only the sentence says "bold play"; the name field of the row still comes from system_name.
    const std::string name = system == System::bold ? "bold play" : system_name(system);
    // Shortened for reading. The needed field carries e.needed itself, and that is the figure to
    // use when raising a limit.
    const std::string needed = number_text(e.needed, std::chars_format::general, 4);
    switch (e.which) {
        // counted tells two cases apart: work that had already spent this much when it was
        // stopped, or a need estimated as an upper bound.
        case Limit::states:
            return e.counted ? name + "'s solves passed " + needed + " operations, counted as states"
                             : name + "'s walk would visit up to " + needed + " states";
        case Limit::memory:
            return e.counted ? name + "'s solves would hold " + needed + " bytes or more"
                             : name + "'s walk would hold up to " + needed + " bytes";
        // This text begins with a verb and has no subject, unlike the two above, so whatever shows
        // it must put the name of the setting in front. It does not look at counted.
        case Limit::steps:
            return "is too small for this goal and loss limit: " + name + " would stake " +
                   number_text(e.needed, std::chars_format::general, 3) + " units";
        // A limit without wording of its own here falls back to the engine's text, so the field is
        // still filled.
        default:
            return what_of(e);
    }
}

// Needs answer.figures to be set, which systems_result checks before it calls.
Ref system_row(const SystemAnswer& answer, Cents start) {
    using pyglue::new_float;
    const SystemFigures& f = *answer.figures;
    // Subtracting from 0.0 instead of negating keeps a change of 0.0 from becoming -0.0, which
    // Python would print with its sign.
    const double loss = 0.0 - f.expected_change;
    // With a start of 100.00, a change of -2.5 and 50 staked, the row reads 97.5 for the final
    // balance, 2.5 for the loss and 0.05 for the share. With nothing staked the share is set to
    // 0.0, as 0 / 0 would give NaN.
    return filled(system_type,
        pyglue::new_str(system_name(answer.system)),
        new_float(f.p_goal),
        new_float(f.p_floor),
        new_float(f.p_table_limit),
        new_float(money_of(start) + f.expected_change),
        new_float(loss),
        new_float(f.expected_staked != 0.0 ? loss / f.expected_staked : 0.0),
        new_float(f.expected_staked),
        new_float(f.expected_spins),
        new_float(f.error_bound),
        new_float(f.spins_error_bound),
        require(PyLong_FromDouble(f.states)));
}

Ref system_refused(const SystemAnswer& answer) {
    // Read without a test: an answer that has no figures must carry a refusal.
    const LimitExceeded& e = *answer.refusal;
    // Kept in a local, since its bytes are read by pointer and length when the Python string is
    // made below.
    const std::string what = refusal_what(answer.system, e);
    return filled(refused_type,
        pyglue::new_str(system_name(answer.system)),
        pyglue::new_str(limit_name(e.which)),
        pyglue::new_float(e.needed),
        pyglue::new_float(e.allowed),
        require(PyUnicode_FromStringAndSize(what.data(), static_cast<Py_ssize_t>(what.size()))),
        Ref::borrow(e.counted ? Py_True : Py_False));
}

}  // namespace

// Row k belongs to answers[k], so a refused system keeps its place and does not shift the others.
Ref systems_result(const std::vector<SystemAnswer>& answers, Cents start) {
    Ref rows = require(PyTuple_New(static_cast<Py_ssize_t>(answers.size())));
    for (std::size_t k = 0; k < answers.size(); ++k) {
        // The figures decide: where they are present, a refusal is not looked at.
        Ref row = answers[k].figures ? system_row(answers[k], start) : system_refused(answers[k]);
        PyTuple_SET_ITEM(rows.get(), static_cast<Py_ssize_t>(k), row.release());
    }
    return rows;
}

Ref fair_line_result(const FairLine& line) {
    return filled(fair_line_type, pyglue::new_float(line.fair_ceiling), Ref::borrow(line.subfair ? Py_True : Py_False));
}

Ref lines_result(const Lines& lines, Cents start) {
    // Maps an empty optional to None, which keeps "no such step" apart from a real step number.
    auto count_or_none = [](std::optional<int> n) {
        return n ? require(PyLong_FromLong(*n)) : Ref::borrow(Py_None);
    };
    // start is passed in apart from lines, because the figures may begin at a balance other than
    // the initial one. The floor comes from least_left() and floor_sum from floor_sum(): two
    // separate values, not one shown twice.
    return filled(lines_type,
        money_object(lines.initial()),
        money_object(start),
        money_object(lines.goal_line()),
        money_object(lines.goal_sum()),
        money_object(lines.least_left()),
        money_object(lines.floor_sum()),
        count_or_none(lines.last_step()),
        count_or_none(lines.table_step()),
        money_object(lines.price(1).stake));
}

Ref steps_result(const Chain& chain, Cents floor) {
    // A last step of 8 gives rows for steps 1 to 8, and 0 gives an empty tuple. It must not be
    // negative, as the cast would turn that into a huge count.
    Ref steps = tuple_of(static_cast<std::size_t>(chain.last_step()), [&](std::size_t k) {
        const int step = static_cast<int>(k) + 1;
        // The last value is subtracted in Cents and only then converted: fits_from 4700 with a
        // floor of 4000 gives 7.0, with no error from subtracting floats.
        return numbers_tuple(pyglue::new_int(step), money_object(chain.stake_per_chance(step)),
                             money_object(chain.stake(step)), money_object(chain.fits_from(step)),
                             money_object(chain.fits_from(step) - floor));
    });
    // The step after the last is refused by the table only where a balance
    // below the goal line would still pay its stake above the floor.
    const bool by_table = chain.lines().table_step().has_value();
    return filled(steps_type, std::move(steps), pyglue::new_str(by_table ? "table limit" : "floor"));
}

Ref season_result(const Season& season) {
    using pyglue::new_float;
    // Entry 0 belongs to session 1, so the chance of ruin by the end of session k is at index k -
    // 1.
    Ref by_session =
        tuple_of(season.ruin_by_session.size(), [&](std::size_t k) { return new_float(season.ruin_by_session[k]); });
    return filled(season_type,
        new_float(season.p_ruin),
        new_float(season.p_ahead),
        new_float(season.p_pot_goal),
        new_float(season.expected_pot),
        new_float(season.expected_sessions),
        distribution(season.pot_distribution),
        std::move(by_session),
        new_float(season.error_bound),
        new_float(season.normal_p_ruin));
}

Ref pot_for_risk_result(const PotForRisk& found) {
    using pyglue::new_float;
    // season_result makes a complete struct of its own, which goes in as one field. An empty
    // normal_pot becomes None.
    return filled(pot_for_risk_type,
        money_object(found.pot),
        season_result(found.season),
        new_float(found.p_ruin_below),
        new_float(found.below_error_bound),
        found.normal_pot ? money_object(*found.normal_pot) : Ref::borrow(Py_None),
        require(PyLong_FromLong(found.steps)));
}

// tally and fit may each be null and are tested separately, so the counts can be present while the
// expected counts and their chance are None.
Ref history_result(const History& history, const SpinTally* tally, const SpinFit* fit) {
    using pyglue::new_float;
    // Takes a function rather than a value: all arguments of filled are evaluated, so reading
    // tally->spins directly would follow a null pointer where no tally was given.
    auto or_none = [](bool given, auto make) { return given ? make() : Ref::borrow(Py_None); };
    return filled(history_type,
        require(PyLong_FromLongLong(history.sessions)),
        money_object(history.total_change),
        new_float(history.p_total_at_most),
        new_float(history.p_total_at_least),
        new_float(history.percentile),
        require(PyLong_FromLongLong(history.goals)),
        new_float(history.p_goals_at_most),
        new_float(history.error_bound),
        or_none(tally != nullptr, [&] { return require(PyLong_FromLongLong(tally->spins)); }),
        or_none(tally != nullptr, [&] {
            // The index is the number of chances a spin won, 0 to 3. The L letters need long long
            // counts.
            const auto& c = tally->counts;
            return require(Py_BuildValue("(LLLL)", c[0], c[1], c[2], c[3]));
        }),
        or_none(fit != nullptr, [&] {
            // Expected counts need not be whole, hence d here where the tally's counts use L.
            const auto& e = fit->expected;
            return require(Py_BuildValue("(dddd)", e[0], e[1], e[2], e[3]));
        }),
        or_none(fit != nullptr, [&] { return new_float(fit->p); }),
        distribution(history.total_distribution));
}

}  // namespace varkel::odds::binding
