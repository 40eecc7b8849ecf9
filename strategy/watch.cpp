#include "strategy/watch.hpp"

#include "strategy/frame.hpp"
#include "strategy/host.hpp"

namespace varkel::watch {

std::uint64_t count = 1;

namespace {

#if PY_VERSION_HEX >= 0x030C0000
int watcher = -1;
bool watcher_tried = false;
#endif
PyObject* module_dict = nullptr;
PyObject* builtins_dict = nullptr;
PyObject* spin_wheel_name = nullptr;

#if PY_VERSION_HEX >= 0x030C0000
int on_change(PyDict_WatchEvent, PyObject* dict, PyObject* key, PyObject*) noexcept {
    // A host module may keep its own state in its globals, written at every
    // spin: only its `spin_wheel` (or the whole dict) matters, and a key of
    // another length is told apart before any text is compared.
    if (dict == module_dict || dict == builtins_dict || key == nullptr || key == spin_wheel_name ||
        (PyUnicode_Check(key) && PyUnicode_GET_LENGTH(key) == PyUnicode_GET_LENGTH(spin_wheel_name) &&
         PyUnicode_Compare(key, spin_wheel_name) == 0)) {
        ++count;
    }
    return 0;
}
#endif

// Starts counting the changes of `dict`; false when they cannot be counted.
bool watch(PyObject* dict) {
#if PY_VERSION_HEX >= 0x030C0000
    if (!watcher_tried) {
        watcher_tried = true;
        spin_wheel_name = host::name(host::Op::spin_wheel);
        watcher = PyDict_AddWatcher(on_change);
        if (watcher < 0) {
            PyErr_Clear();  // all watcher slots taken: look names up instead
        }
    }
    if (watcher < 0) {
        return false;
    }
    if (PyDict_Watch(watcher, dict) < 0) {
        PyErr_Clear();
        return false;
    }
    return true;
#else
    (void)dict;
    return false;
#endif
}

}  // namespace

void enter() {
    if (pyglue::current_builtins() != builtins_dict) {
        ++count;
    }
}

bool watch_globals(PyObject* module) {
    module_dict = PyModule_GetDict(module);
    PyObject* current = pyglue::current_builtins();
    if (current == nullptr || !watch(module_dict) || !watch(current)) {
        return false;
    }
    builtins_dict = current;
    return true;
}

// A module's attribute is its dict entry, and the module type itself cannot
// change, so watching the two dicts suffices.
bool spin_function_watched(PyObject* module, PyObject* spin_function) {
    if (!watch_globals(module)) {
        return false;
    }
    PyObject* host_module = PyDict_GetItemWithError(module_dict, names.Tabrinth);
    if (host_module == nullptr || !PyModule_CheckExact(host_module)) {
        PyErr_Clear();
        return false;
    }
    PyObject* host_dict = PyModule_GetDict(host_module);
    PyObject* found = PyDict_GetItemWithError(host_dict, spin_wheel_name);
    if (found != spin_function) {
        PyErr_Clear();
        return false;
    }
    return watch(host_dict);
}

}  // namespace varkel::watch
