// Test-only module `_varkel_checks`: exposes the native number routines so
// that tests can hold them against Python's own round() and str().  Built
// only with -DVARKEL_TEST_HOOKS=ON; never shipped.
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

// Every field named: GCC's -Wextra asks for the ones left out, too.
PyModuleDef module_def = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "_varkel_checks",
    .m_doc = nullptr,
    .m_size = 0,
    .m_methods = methods,
    .m_slots = nullptr,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__varkel_checks(void) { return PyModuleDef_Init(&module_def); }
