// Every operation of the host application that the module calls, in one
// place.  Each is fetched from its host module at the moment of use: the
// module is looked up in the namespace, then the attribute on it.
#pragma once

#include "strategy/frame.hpp"

namespace varkel::host {

#define VARKEL_HOST_OPS(X)                                                                          \
    X(Rondivo, get_base_units) X(Rondivo, find_best_combination) X(Rondivo, max_bets)               \
    X(Rondivo, is_light) X(Rondivo, mute) X(Rondivo, speak_message) X(Rondivo, click_on_red)         \
    X(Rondivo, click_on_black) X(Rondivo, click_on_even) X(Rondivo, click_on_odd)                   \
    X(Rondivo, click_on_first_half) X(Rondivo, click_on_second_half) X(Rondivo, click_at)           \
    X(Rondivo, click_at_base_unit) X(Rondivo, click_at_double) X(Rondivo, can_I_bet)                \
    X(Rondivo, bet_time_closed) X(Rondivo, result_check) X(Rondivo, format_time)                    \
    X(Rondivo, save_balance) X(Rondivo, save_data) X(Rondivo, send_email) X(Tabrinth, spin_wheel)    \
    X(Morvane, LiveGraph)

enum class Op {
#define VARKEL_HOST_ENUM(module, name) name,
    VARKEL_HOST_OPS(VARKEL_HOST_ENUM)
#undef VARKEL_HOST_ENUM
        count
};

// The attribute name of `op` (interned).
PyObject* name(Op op);

// The host's object for `op` as it is now (e.g. `Rondivo.click_at`).
Ref attr(PyObject* module, Op op);

// Calls a host operation with positional arguments (borrowed pointers).
template <typename... Args>
Ref call(PyObject* module, Op op, Args... args) {
    Ref f = attr(module, op);
    return pyglue::call(f.get(), args...);
}

// Calls a host operation with positional and keyword arguments: `kwnames` is
// a tuple of the keyword names, whose values follow the positionals in `argv`.
Ref call_with_keywords(PyObject* module, Op op, PyObject* const* argv, Py_ssize_t nargs, PyObject* kwnames);

// Interns the operation names; called once when the module is first set up.
void init_names();

}  // namespace varkel::host
