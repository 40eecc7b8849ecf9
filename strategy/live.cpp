#include "strategy/live.hpp"

namespace varkel {
namespace {
[[noreturn]] Ref not_yet() { pyglue::raise(PyExc_NotImplementedError, "not available yet"); }
}  // namespace

Ref read_data_from_file(PyObject*, PyObject*) { not_yet(); }
Ref process_data(PyObject*, PyObject*) { not_yet(); }
Ref Varkel_Strategy(PyObject*, PyObject*, PyObject*, PyObject*, PyObject*, PyObject*, PyObject*, PyObject*,
                    PyObject*, PyObject*, PyObject*, PyObject*) {
    not_yet();
}

}  // namespace varkel
