// Spin classification and the stake progression, for any Python argument.
#pragma once

#include "strategy/frame.hpp"

namespace varkel {

Ref get_color(PyObject* module, PyObject* result);
Ref get_range(PyObject* module, PyObject* result);
Ref get_parity(PyObject* module, PyObject* result);
Ref even_bets_per_step(PyObject* module, PyObject* spin);
Ref bet_amount_per_step(PyObject* module, PyObject* step);
Ref profit_on_step(PyObject* module, PyObject* result, PyObject* step, PyObject* spin);
Ref step_after_conservative(PyObject* module, PyObject* delta, PyObject* base_unit);

// ValueError for a base unit of zero or less, which every function that plays
// or searches steps refuses.
[[noreturn]] void raise_base_unit();

}  // namespace varkel
