// Owning references and the error idiom shared by both modules.
//
// Borrowed references are plain `PyObject*`.  A new (owned) reference lives in
// a `Ref`, which releases it when it goes out of scope.  A C API call that
// fails leaves a Python exception set; `require` turns its NULL / -1 into a
// thrown `PyErrorSet`, and the one boundary wrapper of each exported function
// (see `entry.hpp`) turns that back into NULL for the interpreter.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cassert>
#include <exception>
#include <initializer_list>
#include <new>
#include <utility>

namespace pyglue {

// Thrown when a Python exception is set and the current call must unwind.
struct PyErrorSet {};

// Unwinds after a C API call failed: that call has set the exception.
[[noreturn]] inline void raise_error() {
    assert(PyErr_Occurred() != nullptr);
    throw PyErrorSet{};
}

// Sets a Python exception and unwinds.
[[noreturn]] inline void raise(PyObject* type, const char* message) {
    PyErr_SetString(type, message);
    throw PyErrorSet{};
}

class Ref {
public:
    Ref() noexcept = default;
    Ref(const Ref& other) noexcept : p_(other.p_) { Py_XINCREF(p_); }
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ~Ref() { Py_XDECREF(p_); }

    Ref& operator=(Ref other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }

    // Takes over a new reference (may be NULL).
    static Ref steal(PyObject* p) noexcept { return Ref(p); }
    // Takes a new reference to a borrowed one.
    static Ref borrow(PyObject* p) noexcept {
        Py_XINCREF(p);
        return Ref(p);
    }

    PyObject* get() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    // Hands the reference to the caller (the interpreter, a container).
    PyObject* release() noexcept { return std::exchange(p_, nullptr); }

private:
    explicit Ref(PyObject* p) noexcept : p_(p) {}
    PyObject* p_ = nullptr;
};

// A new reference from a call that returns NULL on error.
inline Ref require(PyObject* p) {
    if (p == nullptr) {
        raise_error();
    }
    return Ref::steal(p);
}

// A status from a call that returns -1 on error.
inline int require_status(int status) {
    if (status < 0) {
        raise_error();
    }
    return status;
}

// Python's truth test of any object.
inline bool is_true(PyObject* o) { return require_status(PyObject_IsTrue(o)) != 0; }

// Python's `a == b`, `a <= b`, ... as a truth value (identity counts as equal,
// as in containers and comparisons of the interpreter itself).
inline bool compare(PyObject* a, PyObject* b, int op) {
    return require_status(PyObject_RichCompareBool(a, b, op)) != 0;
}

inline Ref new_int(long long v) { return require(PyLong_FromLongLong(v)); }
inline Ref new_float(double v) { return require(PyFloat_FromDouble(v)); }
inline Ref new_str(const char* s) { return require(PyUnicode_FromString(s)); }

// Calls `callable(args...)` by position; every argument is a borrowed pointer.
template <typename... Args>
Ref call(PyObject* callable, Args... args) {
    PyObject* argv[] = {nullptr, args...};
    return require(PyObject_Vectorcall(callable, argv + 1,
                                       sizeof...(Args) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

// `callable()`, for a call made at every step of a long loop.  A Python
// function is entered through its own vectorcall entry, as a call from Python
// code enters it: PyObject_Vectorcall would add a look-up of the thread state
// and a check of the result that only a faulty C callee can fail (a Python
// frame returns NULL exactly when it raised).  Any other callable goes through
// PyObject_Vectorcall.  The entry is read at each call: it may be replaced.
inline Ref call_no_args(PyObject* callable) {
    PyObject* argv[] = {nullptr};
    if (PyFunction_Check(callable)) {
        const vectorcallfunc entry = PyVectorcall_Function(callable);
        if (entry != nullptr) {
            return require(entry(callable, argv + 1, PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
        }
    }
    return require(PyObject_Vectorcall(callable, argv + 1, PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

// Calls `obj.name(args...)`.
template <typename... Args>
Ref call_method(PyObject* obj, PyObject* name, Args... args) {
    PyObject* argv[] = {obj, args...};
    return require(PyObject_VectorcallMethod(name, argv, (1 + sizeof...(Args)) | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                             nullptr));
}

inline Ref getattr(PyObject* obj, PyObject* name) { return require(PyObject_GetAttr(obj, name)); }

// The next item of an iterator, or an empty Ref at its end.
inline Ref next_item(PyObject* iterator) {
    Ref item = Ref::steal(PyIter_Next(iterator));
    if (!item && PyErr_Occurred()) {
        raise_error();
    }
    return item;
}

// A new list of the given objects (borrowed), in order.
inline Ref list_of(std::initializer_list<PyObject*> items) {
    Ref list = require(PyList_New(static_cast<Py_ssize_t>(items.size())));
    Py_ssize_t i = 0;
    for (PyObject* item : items) {
        assert(item != nullptr);  // PyList_SET_ITEM takes a reference and never checks it
        PyList_SET_ITEM(list.get(), i++, Py_NewRef(item));
    }
    return list;
}

// Puts `item` into slot `i` of a list just made by PyList_New.
inline void set_new_item(PyObject* list, Py_ssize_t i, Ref item) {
    assert(item);  // PyList_SET_ITEM steals the reference and never checks it
    PyList_SET_ITEM(list, i, item.release());
}

// The interned string for `text` in `slot`, made the first time only: the
// modules live in one interpreter per process, so the strings live as long.
inline PyObject* intern(PyObject*& slot, const char* text) {
    if (slot == nullptr) {
        slot = PyUnicode_InternFromString(text);
        if (slot == nullptr) {
            raise_error();
        }
    }
    return slot;
}

// Leaves the Python exception that the C++ exception being handled stands
// for; called in a `catch (...)` block of an entry point, which then returns
// its error value.  The one translation of C++ failures for every boundary.
inline void set_python_error() noexcept {
    try {
        throw;
    } catch (const PyErrorSet&) {
        assert(PyErr_Occurred() != nullptr);
        if (!PyErr_Occurred()) {
            PyErr_SetString(PyExc_SystemError, "error return without exception set");
        }
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_SystemError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "unexpected C++ exception");
    }
}

}  // namespace pyglue
