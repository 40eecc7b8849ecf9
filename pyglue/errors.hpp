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
    if constexpr (std::is_void_v<decltype(use())>) {
        while_open(file, [&use] {
            use();
            return true;
        });
    } else {
        decltype(use()) result;
        try {
            result = use();
        } catch (const PyErrorSet&) {
            close_after_failure(file);
            throw;
        }
        require(PyObject_CallMethod(file, "close", nullptr));
        return result;
    }
}

}  // namespace pyglue
