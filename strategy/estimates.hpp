// The session simulator, the win percentage estimate and the base unit search.
#pragma once

#include "strategy/frame.hpp"

namespace varkel {

Ref Varkel_Simulator(PyObject* module, PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                     PyObject* max_loss);
Ref Varkel_Percentage(PyObject* module, PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                      PyObject* max_loss, PyObject* username, PyObject* already_checked);
Ref Varkel_Optimal_Base_Unit(PyObject* module, PyObject* casino, PyObject* table, PyObject* currency,
                             PyObject* initial_balance, PyObject* goal, PyObject* max_loss, PyObject* username);

}  // namespace varkel
