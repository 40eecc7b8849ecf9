// The live session at a table, and the settings file it reads its mode from.
#pragma once

#include "strategy/frame.hpp"

namespace varkel {

Ref read_data_from_file(PyObject* module, PyObject* file_path);
Ref process_data(PyObject* module, PyObject* data);
Ref Varkel_Strategy(PyObject* module, PyObject* casino, PyObject* table, PyObject* currency, PyObject* base_unit,
                    PyObject* initial_balance, PyObject* goal, PyObject* max_loss, PyObject* number,
                    PyObject* to_addr, PyObject* version, PyObject* liveStats);

}  // namespace varkel
