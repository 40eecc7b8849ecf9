// The engine's entries, as the package calls them: each takes a session (any
// object with the settings as attributes; the package's Session) and the
// options of its question, checks them by the one table of rules
// (arguments.hpp) and returns a named result (results.hpp).
#pragma once

#include "pyglue/ref.hpp"

namespace varkel::odds::binding {

// Arguments arrive in the order of the names in solve_sig (module.cpp), and likewise for each
// entry paired with a signature there. They share one type, so a swapped pair would still compile:
// change both lists together.
pyglue::Ref solve_entry(PyObject* module, PyObject* session, PyObject* max_states, PyObject* max_memory,
                        PyObject* threads, PyObject* progress);
// Takes a sequence of sessions where its neighbours take one. The need it reports is the largest
// among all the solves, while the error names the first solve past a limit.
pyglue::Ref check_solves_entry(PyObject* module, PyObject* sessions, PyObject* max_states, PyObject* max_memory,
                               PyObject* threads, PyObject* progress);
pyglue::Ref simulate_entry(PyObject* module, PyObject* session, PyObject* sessions, PyObject* seed,
                           PyObject* max_spins, PyObject* progress);
// Its sampling has a cap of its own, max_sampled_spins, reported as "sampled_spins" because
// limit_name would say "spins".
pyglue::Ref session_length_entry(PyObject* module, PyObject* session, PyObject* quantiles, PyObject* max_state_spins,
                                 PyObject* sessions, PyObject* seed, PyObject* max_sampled_spins,
                                 PyObject* max_states, PyObject* max_memory, PyObject* threads, PyObject* progress);
pyglue::Ref yardsticks_entry(PyObject* module, PyObject* session, PyObject* max_operations, PyObject* progress);
pyglue::Ref steps_entry(PyObject* module, PyObject* session, PyObject* max_memory);
pyglue::Ref season_entry(PyObject* module, PyObject* session, PyObject* pot, PyObject* sessions, PyObject* pot_goal,
                         PyObject* max_operations, PyObject* max_states, PyObject* max_memory, PyObject* threads,
                         PyObject* progress);
// The inverse of season_entry: a risk goes in where the pot did, and the least pot in whole cents
// comes out.
pyglue::Ref pot_for_risk_entry(PyObject* module, PyObject* session, PyObject* risk, PyObject* sessions,
                               PyObject* pot_goal, PyObject* max_operations, PyObject* max_states,
                               PyObject* max_memory, PyObject* threads, PyObject* progress);
// An item of `results` may itself be a list of balances, which is why Where carries an inner
// index.
pyglue::Ref history_entry(PyObject* module, PyObject* session, PyObject* results, PyObject* max_operations,
                          PyObject* max_states, PyObject* max_memory, PyObject* threads, PyObject* progress);
pyglue::Ref systems_entry(PyObject* module, PyObject* session, PyObject* names, PyObject* max_states,
                          PyObject* max_memory, PyObject* threads, PyObject* progress);
pyglue::Ref check_session_entry(PyObject* module, PyObject* session);
pyglue::Ref fair_line_entry(PyObject* module, PyObject* session);
pyglue::Ref stop_at_entry(PyObject* module, PyObject* session, PyObject* balance, PyObject* step);
// Needs no session, so one value can be checked alone under its argument's name.
pyglue::Ref check_argument_entry(PyObject* module, PyObject* name, PyObject* value);

}  // namespace varkel::odds::binding
