// Unpacking a value into two names, as `first, second = value` does.
#pragma once

#include "pyglue/ref.hpp"

#include <utility>

namespace pyglue {

// `first, second = value`, with the modules' messages for a wrong length.
inline std::pair<Ref, Ref> unpack_pair(PyObject* value) {
    // Exact types only, because a subclass may define its own iteration. A tuple or list of
    // another length falls through to the iterator path, which raises the error.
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
                // i counts the values already fetched: an empty iterable gives "need more than 0
                // values to unpack", a single item "need more than 1 value to unpack".
                PyErr_Format(PyExc_ValueError, "need more than %zd value%.1s to unpack", i, i == 1 ? "" : "s");
            }
            raise_error();
        }
    }
    Ref surplus = Ref::steal(PyIter_Next(iterator.get()));
    if (surplus) {
        PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %zd)", static_cast<Py_ssize_t>(2));
    }
    // Catches both the surplus error set just above and an exception raised by the third fetch
    // itself.
    if (PyErr_Occurred()) {
        raise_error();
    }
    return {std::move(items[0]), std::move(items[1])};
}

}  // namespace pyglue
