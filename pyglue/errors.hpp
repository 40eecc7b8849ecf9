// Holding a raised exception aside while cleanup runs, and the with-statement
// rule for closing a file object.
#pragma once

#include "pyglue/ref.hpp"

#include <type_traits>
#include <utility>

namespace pyglue {

// The pending exception, taken out of the interpreter's error indicator and
// put back (or dropped) later.
class PendingError {
public:
#if PY_VERSION_HEX >= 0x030C0000
    PendingError() noexcept : value_(PyErr_GetRaisedException()) {}
    ~PendingError() { Py_XDECREF(value_); }
    void restore() noexcept { PyErr_SetRaisedException(std::exchange(value_, nullptr)); }
#else
    PendingError() noexcept {
        PyErr_Fetch(&type_, &value_, &traceback_);
        PyErr_NormalizeException(&type_, &value_, &traceback_);
        if (traceback_ != nullptr && value_ != nullptr) {
            PyException_SetTraceback(value_, traceback_);
        }
    }
    ~PendingError() {
        Py_XDECREF(type_);
        Py_XDECREF(value_);
        Py_XDECREF(traceback_);
    }
    void restore() noexcept {
        PyErr_Restore(std::exchange(type_, nullptr), std::exchange(value_, nullptr),
                      std::exchange(traceback_, nullptr));
    }
#endif
    PendingError(const PendingError&) = delete;
    PendingError& operator=(const PendingError&) = delete;

    // The exception instance (borrowed).
    PyObject* value() const noexcept { return value_; }

private:
#if PY_VERSION_HEX < 0x030C0000
    PyObject* type_ = nullptr;
    PyObject* traceback_ = nullptr;
#endif
    PyObject* value_ = nullptr;
};

// Closes `file` after the work on it failed, as a with-statement does: the
// first failure survives a clean close; a failing close takes over, with the
// first failure as its context.
inline void close_after_failure(PyObject* file) noexcept {
    PendingError first;
#if PY_VERSION_HEX >= 0x030B0000
    // The close runs with the first failure as the exception being handled,
    // as a with-statement's exit does, so that the interpreter itself chains
    // a failure of the close to it: setting the context by hand would make a
    // cycle when the close raises the first failure again, or one in its chain.
    PyObject* handled = PyErr_GetHandledException();
    PyErr_SetHandledException(first.value());
    PyObject* closed = PyObject_CallMethod(file, "close", nullptr);
    PyErr_SetHandledException(handled);
    Py_XDECREF(handled);
    if (closed != nullptr) {
        Py_DECREF(closed);
        first.restore();
    }
#else
    PyObject* closed = PyObject_CallMethod(file, "close", nullptr);
    if (closed != nullptr) {
        Py_DECREF(closed);
        first.restore();
        return;
    }
    PendingError second;
    Py_XINCREF(first.value());
    PyException_SetContext(second.value(), first.value());
    second.restore();
#endif
}

// Runs `use` on an open file object and closes it whatever happens, as a
// with-statement does; returns what `use` returns.
template <typename Use>
auto while_open(PyObject* file, Use&& use) -> decltype(use()) {
    auto close = [file] { require(PyObject_CallMethod(file, "close", nullptr)); };
    if constexpr (std::is_void_v<decltype(use())>) {
        try {
            use();
        } catch (const PyErrorSet&) {
            close_after_failure(file);
            throw;
        }
        close();
    } else {
        decltype(use()) result;
        try {
            result = use();
        } catch (const PyErrorSet&) {
            close_after_failure(file);
            throw;
        }
        close();
        return result;
    }
}

// A global name of `module` as Python code in it would see it at this moment:
// the module namespace first, then the builtins; NameError if absent.
inline Ref lookup_global(PyObject* module, PyObject* name) {
    PyObject* found = PyDict_GetItemWithError(PyModule_GetDict(module), name);
    if (found == nullptr && !PyErr_Occurred()) {
        PyObject* builtins = PyEval_GetBuiltins();
        found = builtins == nullptr ? nullptr : PyDict_GetItemWithError(builtins, name);
        if (found == nullptr && !PyErr_Occurred()) {
            PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
        }
    }
    if (found == nullptr) {
        raise_error();
    }
    return Ref::borrow(found);
}

}  // namespace pyglue

namespace pyglue {

// `first, second = value`, with the modules' messages for a wrong length.
inline std::pair<Ref, Ref> unpack_pair(PyObject* value) {
    if ((PyTuple_CheckExact(value) || PyList_CheckExact(value)) && PySequence_Fast_GET_SIZE(value) == 2) {
        PyObject** items = PySequence_Fast_ITEMS(value);
        return {Ref::borrow(items[0]), Ref::borrow(items[1])};
    }
    Ref iterator = Ref::steal(PyObject_GetIter(value));
    if (!iterator) {
        if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object", Py_TYPE(value)->tp_name);
        }
        raise_error();
    }
    Ref items[2];
    for (Py_ssize_t i = 0; i < 2; ++i) {
        items[i] = Ref::steal(PyIter_Next(iterator.get()));
        if (!items[i]) {
            if (!PyErr_Occurred()) {
                PyErr_Format(PyExc_ValueError, "need more than %zd value%.1s to unpack", i, i == 1 ? "" : "s");
            }
            raise_error();
        }
    }
    Ref surplus = Ref::steal(PyIter_Next(iterator.get()));
    if (surplus) {
        PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %zd)", static_cast<Py_ssize_t>(2));
    }
    if (PyErr_Occurred()) {
        raise_error();
    }
    return {std::move(items[0]), std::move(items[1])};
}

}  // namespace pyglue
