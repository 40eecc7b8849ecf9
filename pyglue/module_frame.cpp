/*
 * Holds an extension module to one object per process and lets its body run once. Creation ties
 * the state to the first interpreter, then returns the stored module or builds a fresh one from
 * the spec without storing it. begin_exec stores the object before the body runs, and end_exec
 * drops it if the body failed, so the calls must come in the order create, begin_exec, body,
 * end_exec.
 */
#include "pyglue/module_frame.hpp"

namespace pyglue {
namespace {

// Copies spec.<from> into the module dict as <to>; a missing attribute is
// skipped, and so is None unless `allow_none`.
int copy_spec_attr(PyObject* spec, PyObject* dict, const char* from, const char* to, bool allow_none) {
    PyObject* value = PyObject_GetAttrString(spec, from);
    if (value == nullptr) {
        if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
            PyErr_Clear();
            return 0;
        }
        return -1;
    }
    int status = 0;
    if (allow_none || value != Py_None) {
        status = PyDict_SetItemString(dict, to, value);
    }
    Py_DECREF(value);
    return status;
}

// Whether `dict` holds the key `key`: 1 yes, 0 no, -1 error (a lookup that
// fails, for instance on a key whose comparison raises, is not taken for
// "absent").  PyDict_GetItemStringRef does this from 3.13 on.
int holds_key(PyObject* dict, const char* key) {
#if PY_VERSION_HEX >= 0x030D0000
    PyObject* value = nullptr;
    const int found = PyDict_GetItemStringRef(dict, key, &value);
    Py_XDECREF(value);
    return found;
#else
    PyObject* key_object = PyUnicode_FromString(key);
    if (key_object == nullptr) {
        return -1;
    }
    PyObject* value = PyDict_GetItemWithError(dict, key_object);
    // The lookup returns a borrowed reference, so only the key is released on this path.
    Py_DECREF(key_object);
    if (value == nullptr) {
        return PyErr_Occurred() ? -1 : 0;
    }
    return 1;
#endif
}

int check_single_interpreter(SingleModule& state) {
    const std::int64_t current = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (current == -1) {
        return -1;
    }
    if (state.owner_interpreter == -1) {
        // The first caller claims the module for its interpreter, and nothing here gives the claim
        // back, even when creation fails afterwards.
        state.owner_interpreter = current;
        return 0;
    }
    if (state.owner_interpreter != current) {
        PyErr_SetString(PyExc_ImportError,
                        "Interpreter change detected - this module can only be loaded into one "
                        "interpreter per process.");
        return -1;
    }
    return 0;
}

}  // namespace

PyObject* create_single_module(SingleModule& state, PyObject* spec) noexcept {
    if (check_single_interpreter(state) < 0) {
        return nullptr;
    }
    if (state.module != nullptr) {
        return Py_NewRef(state.module);
    }
    PyObject* name = PyObject_GetAttrString(spec, "name");
    if (name == nullptr) {
        return nullptr;
    }
    PyObject* module = PyModule_NewObject(name);
    Py_DECREF(name);
    if (module == nullptr) {
        return nullptr;
    }
    PyObject* dict = PyModule_GetDict(module);
    // Only __path__ is left out when None, because the import system takes a module that has this
    // attribute for a package.
    if (copy_spec_attr(spec, dict, "loader", "__loader__", true) < 0 ||
        copy_spec_attr(spec, dict, "origin", "__file__", true) < 0 ||
        copy_spec_attr(spec, dict, "parent", "__package__", true) < 0 ||
        copy_spec_attr(spec, dict, "submodule_search_locations", "__path__", false) < 0) {
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}

int begin_exec(SingleModule& state, PyObject* module) noexcept {
    if (state.module != nullptr) {
        if (state.module == module) {
            // A repeated import gets here because creation returned the stored object; 1 makes
            // exec_single_module report success without running the body.
            return 1;
        }
        PyErr_Format(PyExc_RuntimeError,
                     "Module '%s' has already been imported. Re-initialisation is not supported.", state.name);
        return -1;
    }
    // Stored before the body runs, so that an import of the same module from within the body gets
    // this object and not a second one.
    state.module = Py_NewRef(module);
    PyObject* modules = PyImport_GetModuleDict();
    const int present = holds_key(modules, state.name);
    // An entry already under this name is left as it is, whichever object it holds.
    if (present < 0 || (present == 0 && PyDict_SetItemString(modules, state.name, module) < 0)) {
        Py_CLEAR(state.module);
        return -1;
    }
    return 0;
}

void end_exec(SingleModule& state, bool failed) noexcept {
    if (failed) {
        Py_CLEAR(state.module);
    }
}

}  // namespace pyglue
