/*
 * Reproduces Python's rounding, remainder and text of floats natively where exact types allow it.
 * round_in first asks whether the module's round has been replaced and goes on to round_object
 * only if not; both read the recorded builtins, so init_numbers has to run first.
 */
#include "pyglue/numbers.hpp"

#include "pyglue/globals.hpp"

#include <cmath>

namespace pyglue {
double round_places(double x, int places) noexcept {
    if (!std::isfinite(x)) {
        return x;
    }
    // The same two steps as the interpreter: correctly rounded decimal text
    // with `places` digits (halves to even on the exact value), read back.
    char* text = PyOS_double_to_string(x, 'f', places, 0, nullptr);
    if (text == nullptr) {
        PyErr_Clear();
        return x;
    }
    const double value = PyOS_string_to_double(text, nullptr, nullptr);
    PyMem_Free(text);
    // -1.0 can also be a proper result, so only a set exception marks failure; x then comes back
    // unrounded.
    if (value == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        return x;
    }
    return std::copysign(value, x);
}

std::string float_text(double x) {
    char* text = PyOS_double_to_string(x, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
    if (text == nullptr) {
        raise_error();
    }
    std::string result(text);
    PyMem_Free(text);
    return result;
}

std::optional<long long> small_int(PyObject* o) noexcept {
    if (!PyLong_CheckExact(o)) {
        return std::nullopt;
    }
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    // Overflow is reported through the flag, not as an exception. Both bounds are excluded: 2**53
    // - 1 passes, 2**53 does not.
    if (overflow != 0 || v <= -exact_int_limit || v >= exact_int_limit) {
        return std::nullopt;
    }
    return v;
}

Ref round_object(PyObject* x, int places) {
    if (PyLong_CheckExact(x)) {
        return Ref::borrow(x);
    }
    if (PyFloat_CheckExact(x)) {
        const double v = PyFloat_AS_DOUBLE(x);
        return new_float(places == 2 ? round2(v) : round_places(v, places));
    }
    Ref n = new_int(places);
    return call(builtins.builtin_round.own, x, n.get());
}

void init_numbers() { init_builtins(); }

Ref round_in(PyObject* module, PyObject* x, int places) {
    if (Ref round = replacement(module, builtins.builtin_round)) {
        Ref n = new_int(places);
        return call(round.get(), x, n.get());
    }
    return round_object(x, places);
}

double float_mod(double x, double divisor) noexcept {
    double mod = std::fmod(x, divisor);
    if (mod != 0.0) {
        // fmod follows the sign of x, Python that of the divisor: for -1 % 3, fmod gives -1, and
        // -1 + 3 = 2.
        if ((divisor < 0.0) != (mod < 0.0)) {
            mod += divisor;
        }
    } else {
        // A zero remainder takes the divisor's sign too, so 6.0 % -3.0 is -0.0.
        mod = std::copysign(0.0, divisor);
    }
    return mod;
}

}  // namespace pyglue
