// Number helpers, the chip combination search and the bet placement optimiser.
#pragma once

#include "strategy/frame.hpp"

namespace varkel {

Ref is_half_same_decimal(PyObject* module, PyObject* x, PyObject* y);
Ref count_decimals(PyObject* module, PyObject* num);
Ref nearest_below(PyObject* module, PyObject* lst, PyObject* target);
Ref edit_first_multiple_of_two(PyObject* module, PyObject* list1, PyObject* list2);
Ref optimize_bet_placement(PyObject* module, PyObject* casino, PyObject* table, PyObject* currency,
                           PyObject* numbers, PyObject* bet_amount, PyObject* version);

}  // namespace varkel
