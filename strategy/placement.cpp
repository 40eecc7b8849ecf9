#include "strategy/placement.hpp"

namespace varkel {
namespace {
[[noreturn]] Ref not_yet() { pyglue::raise(PyExc_NotImplementedError, "not available yet"); }
}  // namespace

Ref is_half_same_decimal(PyObject*, PyObject*, PyObject*) { not_yet(); }
Ref count_decimals(PyObject*, PyObject*) { not_yet(); }
Ref nearest_below(PyObject*, PyObject*, PyObject*) { not_yet(); }
Ref edit_first_multiple_of_two(PyObject*, PyObject*, PyObject*) { not_yet(); }
Ref optimize_bet_placement(PyObject*, PyObject*, PyObject*, PyObject*, PyObject*, PyObject*, PyObject*) {
    not_yet();
}

}  // namespace varkel
