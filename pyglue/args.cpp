/*
 * Fills one slot per parameter from a fastcall argument array, or raises TypeError. Positional
 * values are copied first, then each remaining parameter searches the keywords for its value, and
 * a last pass rejects keywords that fit no free parameter. The slots hold borrowed references, and
 * an error can leave them partly filled.
 */
#include "pyglue/args.hpp"

namespace pyglue {
namespace {

[[noreturn]] void raise_count(const char* function, std::size_t n, Py_ssize_t given) {
    const Py_ssize_t expected = static_cast<Py_ssize_t>(n);
    PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)", function,
                 "exactly", expected, expected == 1 ? "" : "s", given);
    raise_error();
}

// Index of the parameter that `key` names, or n.  Interned names usually
// match by pointer; otherwise compare the text.
std::size_t find_param(PyObject* const* names, std::size_t n, PyObject* key) {
    for (std::size_t i = 0; i < n; ++i) {
        if (names[i] == key) {
            return i;
        }
    }
    // The key must already be known to be a string here, which the caller checks first.
    for (std::size_t i = 0; i < n; ++i) {
        if (PyUnicode_Compare(names[i], key) == 0) {
            return i;
        }
    }
    return n;
}

}  // namespace

void parse_arguments(const char* function, PyObject* const* names, std::size_t n, std::size_t positional,
                     PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out) {
    const Py_ssize_t nkw = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
    // Too few positionals is final only without keywords; otherwise a keyword may still fill the
    // gap.
    if (nargs > static_cast<Py_ssize_t>(positional) || (nkw == 0 && nargs < static_cast<Py_ssize_t>(positional))) {
        raise_count(function, positional, nargs);
    }
    for (Py_ssize_t i = 0; i < nargs; ++i) {
        out[i] = args[i];
    }
    if (nkw == 0 && nargs == static_cast<Py_ssize_t>(n)) {
        return;
    }
    // Keyword values follow the positionals in the same array, in the order of kwnames.
    PyObject* const* kwvalues = args + nargs;
    for (std::size_t i = static_cast<std::size_t>(nargs); i < n; ++i) {
        out[i] = nullptr;
        for (Py_ssize_t k = 0; k < nkw; ++k) {
            PyObject* key = PyTuple_GET_ITEM(kwnames, k);
            // A key that is not a string is skipped here and reported by the last pass.
            if (key == names[i] || (PyUnicode_Check(key) && PyUnicode_Compare(key, names[i]) == 0)) {
                out[i] = kwvalues[k];
                break;
            }
        }
        if (out[i] == nullptr) {
            if (i >= positional) {
                PyErr_Format(PyExc_TypeError, "%.200s() missing required keyword-only argument: %R", function,
                             names[i]);
                raise_error();
            }
            // The count reported is that of the parameters filled before the gap: with three
            // positional parameters, passing the first by position and the third by keyword gives
            // i = 1, so "(1 given)".
            raise_count(function, positional, static_cast<Py_ssize_t>(i));
        }
    }
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, k);
        if (!PyUnicode_Check(key)) {
            PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", function);
            raise_error();
        }
        const std::size_t index = find_param(names, n, key);
        // A slot below nargs was already filled by position.
        if (index < static_cast<std::size_t>(nargs)) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'", function, key);
            raise_error();
        }
        if (index == n) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", function, key);
            raise_error();
        }
    }
}

}  // namespace pyglue
