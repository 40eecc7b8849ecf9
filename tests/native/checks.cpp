// Test-only module `_varkel_checks`: exposes the native number routines so
// that tests can hold them against Python's own round() and str().  Built
// only with -DVARKEL_TEST_HOOKS=ON; never shipped.
#include "pyglue/module_frame.hpp"
#include "pyglue/numbers.hpp"

namespace {

PyObject* round2(PyObject*, PyObject* arg) {
    const double x = PyFloat_AsDouble(arg);
    if (x == -1.0 && PyErr_Occurred()) {
        return nullptr;
    }
    return PyFloat_FromDouble(pyglue::round2(x));
}

PyObject* round_places(PyObject*, PyObject* args) {
    double x = 0.0;
    int places = 0;
    if (!PyArg_ParseTuple(args, "di", &x, &places)) {
        return nullptr;
    }
    return PyFloat_FromDouble(pyglue::round_places(x, places));
}

PyObject* float_text(PyObject*, PyObject* arg) {
    const double x = PyFloat_AsDouble(arg);
    if (x == -1.0 && PyErr_Occurred()) {
        return nullptr;
    }
    try {
        const std::string text = pyglue::float_text(x);
        return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    } catch (const pyglue::PyErrorSet&) {
        return nullptr;
    }
}

PyMethodDef methods[] = {
    {"round2", round2, METH_O, nullptr},
    {"round_places", round_places, METH_VARARGS, nullptr},
    {"float_text", float_text, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_def = pyglue::module_definition("_varkel_checks", methods, nullptr);

}  // namespace

PyMODINIT_FUNC PyInit__varkel_checks(void) { return PyModuleDef_Init(&module_def); }
