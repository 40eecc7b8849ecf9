// The one check of every argument the engine takes, by one table of rules:
// a session's settings read from its attributes, the limits of the work,
// the counts, the levels and the callbacks.  An item of a list argument goes
// through the rule of the argument, and an error names the argument, the
// item and the part of a state (errors.hpp).
#pragma once

#include "odds/binding/errors.hpp"
#include "odds/engine/chain.hpp"
#include "odds/engine/start.hpp"
#include "odds/engine/systems.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace varkel::odds::binding {

// A session as the engine takes it: the settings, and the state of a
// session in progress (empty: from the start).
struct SessionArgs {
    Settings settings;
    std::optional<SessionState> state;
};

// Reads the settings of `session`, each from its attribute of the same name
// and checked by its rule: the table's rows that land in the settings or
// the state, in the table's order.  The state is read, not yet held against
// the chain (chain_state_of does that).
SessionArgs session_argument(PyObject* session);

// Refuses, as the argument `state`, a state the session of `lines` cannot
// be in, or one at which it has already stopped; a session whose stake
// climbs past every step the engine holds as that limit.
void check_state(const Lines& lines, const SessionState& state);

// The chain's state for a session's state (the chain's start for none),
// checked as check_state does.
ChainState chain_state_of(const Chain& chain, const std::optional<SessionState>& state);

// Money beside a session's own (a season's pot and pot goal): an int or a
// float, as the simulator's money is.
double money_argument(const char* name, PyObject* value);
// A limit of the work (max_states, max_memory, max_spins, max_state_spins,
// max_sampled_spins, max_operations): an int or a float.
double limit_argument(const char* name, PyObject* value);
// A balance a session can hold (a whole number of cents) and a step, as
// the parts of a state are read, named `name` in an error.
double balance_argument(const char* name, PyObject* value);
long long step_argument(const char* name, PyObject* value);
// A whole count (threads, sessions).  `threads` may be None: the cores this
// process may use.
long long count_argument(const char* name, PyObject* value);
std::optional<long long> optional_count_argument(const char* name, PyObject* value);
std::uint64_t seed_argument(PyObject* value);
// A level strictly between 0 and 1 (confidence_level), or each item of a
// list of them (quantiles).
double level_argument(const char* name, PyObject* value);
std::vector<double> levels_argument(const char* name, PyObject* values);
// A chance from 0 to 1 (estimate_half_width's p).
double chance_argument(const char* name, PyObject* value);
// Sessions played with one session's settings (results): their final
// balances, or each session's balances spin by spin (the one before every
// spin, then the final one), every balance in whole cents; an item refused
// is named results[k], a balance of a session results[k][j].  Nothing is
// held against the session here.
struct Results {
    bool by_spin = false;
    std::vector<Cents> finals;               // each session's last balance
    std::vector<std::vector<Cents>> paths;   // by_spin: each session's balances
};
Results results_argument(const char* name, PyObject* value);
// The betting systems named, in the order given, each once (names); None
// for every one, in every_system's order.
std::vector<System> systems_argument(const char* name, PyObject* values);
// A callable or None (progress); returned borrowed, None as nullptr.
PyObject* callback_argument(const char* name, PyObject* value);

// Python's `check_argument(name, value)`: the value checked by the rule of
// the argument called `name`, as the engine would take it (a tuple of
// floats for a list of levels, a tuple of the names for the systems, the
// value itself otherwise).
pyglue::Ref checked_argument(PyObject* name, PyObject* value);

}  // namespace varkel::odds::binding
