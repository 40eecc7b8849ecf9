#include "strategy/estimates.hpp"

namespace varkel {
namespace {
[[noreturn]] Ref not_yet() { pyglue::raise(PyExc_NotImplementedError, "not available yet"); }
}  // namespace

Ref Varkel_Simulator(PyObject*, PyObject*, PyObject*, PyObject*, PyObject*) { not_yet(); }
Ref Varkel_Percentage(PyObject*, PyObject*, PyObject*, PyObject*, PyObject*, PyObject*, PyObject*) { not_yet(); }
Ref Varkel_Optimal_Base_Unit(PyObject*, PyObject*, PyObject*, PyObject*, PyObject*, PyObject*, PyObject*,
                             PyObject*) {
    not_yet();
}

}  // namespace varkel
