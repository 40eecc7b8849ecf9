/*
 * Turns the engine's Odds and Sampled into named Python tuples. Two static field tables describe
 * the tuple types; add_result_types creates them and puts them on the module, and it has to run
 * before solve_result or simulate_result, which build instances from the stored type pointers.
 * Values are matched to fields by position alone, so a table and the function that fills it have
 * to change together.
 */
#include "odds/engine/results.hpp"

#include "odds/engine/montecarlo.hpp"
#include "odds/engine/solver.hpp"

#include <cstddef>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

namespace varkel::odds {
namespace {

using pyglue::Ref;
using pyglue::require;

// Same order as the arguments in solve_result; the null pair at the end is how CPython finds the
// end of the table.
PyStructSequence_Field solve_fields[] = {
    {"p_goal", "the chance that the session ends at or above the goal line"},
    {"p_loss_limit", "the chance that it stops because the next stake no longer fits above the loss floor"},
    {"p_table_limit", "the chance that it stops because the table refuses the next stake"},
    {"expected_spins", "the expected number of spins"},
    {"expected_staked", "the expected money staked"},
    {"final_balances", "((balance, probability), ...), ascending: where a session ends"},
    {"max_balances", "((balance, probability), ...), ascending: the highest balance a session held"},
    {"states", "the live states solved"},
    {"residual", "the probability that Conservative mode's iterations leave unaccounted (0.0 in plain mode)"},
    {"iterations", "the passes over blocks, all blocks together"},
    {"neglected", "the probability held by states too unlikely to follow"},
    {"error_bound", "a bound on the absolute error of each probability: neglected, residual and rounding"},
    {nullptr, nullptr},
};

// The last member is the number of fields seen when the result is used as a plain tuple: 13
// entries less the terminator, so all 12.
PyStructSequence_Desc solve_desc = {
    "varkel_odds._engine.SolveResult",
    "The exact odds of one session, as solve() returns them.",
    solve_fields,
    static_cast<int>(std::size(solve_fields)) - 1,
};

PyStructSequence_Field simulate_fields[] = {
    {"sessions", "the sessions played"},
    {"goal", "how many ended at or above the goal line"},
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

// The module lives once per process (see binding.cpp), and so do its types.
PyTypeObject* solve_type = nullptr;
PyTypeObject* simulate_type = nullptr;

// `type` refers to the static pointer, so a second call finds it set and adds the same type again
// instead of making a new one.
void add_type(PyObject* module, PyTypeObject*& type, PyStructSequence_Desc& desc) {
    if (type == nullptr) {
        type = PyStructSequence_NewType(&desc);
        if (type == nullptr) {
            pyglue::raise_error();
        }
    }
    // The type's name has the module in front of it; the attribute is the rest.
    const char* name = std::strrchr(desc.name, '.') + 1;
    // AddObjectRef takes a reference of its own, so the static pointer keeps the one it got at
    // creation. The name passed is "SolveResult" for "varkel_odds._engine.SolveResult"; a name
    // without a dot would break the search above.
    pyglue::require_status(PyModule_AddObjectRef(module, name, reinterpret_cast<PyObject*>(type)));
}

// Cents become a float in whole money units: 1250 gives 12.5.
Ref money_object(Cents c) { return pyglue::new_float(static_cast<double>(c) / 100.0); }

// ((balance, probability), ...) in the order given.
Ref distribution(const std::vector<std::pair<Cents, double>>& pairs) {
    Ref items = require(PyTuple_New(static_cast<Py_ssize_t>(pairs.size())));
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        Ref balance = money_object(pairs[k].first);
        Ref probability = pyglue::new_float(pairs[k].second);
        // SET_ITEM steals the pair's reference, hence release(); PyTuple_Pack takes its own
        // references, so `balance` and `probability` still drop theirs. No pairs give an empty
        // tuple.
        PyTuple_SET_ITEM(items.get(), static_cast<Py_ssize_t>(k),
                         require(PyTuple_Pack(2, balance.get(), probability.get())).release());
    }
    return items;
}

// A struct sequence of `type` holding `fields`, in order.
template <typename... Fields>
Ref filled(PyTypeObject* type, Fields... fields) {
    Ref result = require(PyStructSequence_New(type));
    // The comma fold runs left to right, so `k` follows the argument order. SetItem steals each
    // reference. The number of arguments has to match the type's fields, as nothing here checks
    // it.
    Py_ssize_t k = 0;
    (PyStructSequence_SetItem(result.get(), k++, fields.release()), ...);
    return result;
}

}  // namespace

void add_result_types(PyObject* module) {
    add_type(module, solve_type, solve_desc);
    add_type(module, simulate_type, simulate_desc);
}

Ref solve_result(const Odds& odds) {
    using pyglue::new_float;
    // The arguments may be evaluated in any order, but all are complete before `filled` starts.
    // `states` is held as a double and shown as a Python int, a conversion that fails for infinity
    // or NaN.
    return filled(solve_type,
        new_float(odds.p_goal),
        new_float(odds.p_loss_limit),
        new_float(odds.p_table_limit),
        new_float(odds.expected_spins),
        new_float(odds.expected_staked),
        distribution(odds.final_balances),
        distribution(odds.max_balances),
        require(PyLong_FromDouble(odds.states)),
        new_float(odds.residual),
        require(PyLong_FromLongLong(odds.iterations)),
        new_float(odds.neglected),
        new_float(odds.error_bound));
}

Ref simulate_result(const Sampled& sampled) {
    // `spins` stays a float because it is summed as a double, while the four counts become ints.
    return filled(simulate_type,
        require(PyLong_FromLongLong(sampled.sessions)),
        require(PyLong_FromLongLong(sampled.goal)),
        require(PyLong_FromLongLong(sampled.loss_limit)),
        require(PyLong_FromLongLong(sampled.table_limit)),
        pyglue::new_float(sampled.spins));
}

}  // namespace varkel::odds
