#include "pyglue/globals.hpp"

namespace pyglue {

Builtins builtins;

namespace {

// The value under `name` in the namespace, then the builtins; NULL when
// absent, and NULL with an exception set when a lookup failed.
PyObject* find_global(PyObject* module, PyObject* name) {
    PyObject* found = PyDict_GetItemWithError(PyModule_GetDict(module), name);
    if (found == nullptr && !PyErr_Occurred()) {
        PyObject* fallback = current_builtins();
        found = fallback == nullptr ? nullptr : PyDict_GetItemWithError(fallback, name);
    }
    return found;
}

}  // namespace

PyObject* current_builtins() {
#if PY_VERSION_HEX >= 0x030D0000
    // A new reference from 3.13 on; the frame or the interpreter keeps the
    // dict alive for as long as the caller runs.
    PyObject* found = PyEval_GetFrameBuiltins();
    Py_XDECREF(found);
    return found;
#else
    return PyEval_GetBuiltins();
#endif
}

Ref lookup_global(PyObject* module, PyObject* name) {
    PyObject* found = find_global(module, name);
    if (found == nullptr) {
        if (!PyErr_Occurred()) {
            PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
        }
        raise_error();
    }
    return Ref::borrow(found);
}

void init_builtins() {
    static bool done = false;
    if (done) {
        return;
    }
    // The builtins of the code importing the module: the interpreter's own.
    PyObject* dict = current_builtins();
    if (dict == nullptr) {
        raise(PyExc_RuntimeError, "no builtins");
    }
    auto record = [dict](Builtin& b, const char* text) {
        intern(b.name, text);
        PyObject* own = PyDict_GetItemWithError(dict, b.name);
        if (own == nullptr) {
            if (!PyErr_Occurred()) {
                PyErr_Format(PyExc_RuntimeError, "builtins.%s is missing", text);
            }
            raise_error();
        }
        Py_XSETREF(b.own, Py_NewRef(own));
    };
#define PYGLUE_RECORD_BUILTIN(field, text) record(builtins.field, text);
    PYGLUE_BUILTINS(PYGLUE_RECORD_BUILTIN)
#undef PYGLUE_RECORD_BUILTIN
    done = true;
}

Ref replacement(PyObject* module, const Builtin& b) {
    Ref found = lookup_global(module, b.name);
    return found.get() == b.own ? Ref() : found;
}

bool resolves_to_own(PyObject* module, const Builtin& b) {
    PyObject* found = find_global(module, b.name);
    if (found == nullptr && PyErr_Occurred()) {
        raise_error();
    }
    return found != nullptr && found == b.own;
}

namespace {

// `b(o)` through the globals, or `own(o)` while `b` is the interpreter's own.
Ref apply(PyObject* module, const Builtin& b, PyObject* o, PyObject* (*own)(PyObject*)) {
    if (Ref f = replacement(module, b)) {
        return call(f.get(), o);
    }
    return require(own(o));
}

PyObject* length(PyObject* o) {
    const Py_ssize_t n = PyObject_Length(o);
    return n < 0 ? nullptr : PyLong_FromSsize_t(n);
}

}  // namespace

Ref int_of(PyObject* module, PyObject* o) { return apply(module, builtins.builtin_int, o, PyNumber_Long); }
Ref float_of(PyObject* module, PyObject* o) { return apply(module, builtins.builtin_float, o, PyNumber_Float); }
Ref str_of(PyObject* module, PyObject* o) { return apply(module, builtins.builtin_str, o, PyObject_Str); }
Ref abs_of(PyObject* module, PyObject* o) { return apply(module, builtins.builtin_abs, o, PyNumber_Absolute); }
Ref len_of(PyObject* module, PyObject* o) { return apply(module, builtins.builtin_len, o, length); }

}  // namespace pyglue
