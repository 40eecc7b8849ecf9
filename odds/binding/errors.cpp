/*
 * Turns a refused argument or a passed limit into a Python exception that carries its facts as
 * separate values. The three exception types are looked up once by load_error_types and kept in
 * file-wide pointers, so that call must have succeeded before refuse or raise_limit runs. Both
 * build the exception object first, set it as Python's current error and leave through
 * pyglue::raise_error without returning. what_of words a limit's need, while value_text and
 * not_of_type give callers the wording for their reasons.
 */
#include "odds/binding/errors.hpp"

#include "odds/engine/montecarlo.hpp"

#include <cmath>

namespace varkel::odds::binding {
namespace {

using pyglue::Ref;
using pyglue::require;

// The types live for the process, as the module does (it is loaded once).
PyObject* argument_value_error = nullptr;
PyObject* argument_type_error = nullptr;
PyObject* solve_limit_error = nullptr;

// Messages quote at most this much of a value.
constexpr Py_ssize_t longest_text = 40;

}  // namespace

// Four significant digits keep the figures short: 1234567 bytes reads "1.235e+06", while 1500
// stays "1500". The steps text differs from the others: it quotes e.allowed rather than e.needed,
// and starts with a verb because it continues a sentence about the argument.
std::string what_of(const LimitExceeded& e) {
    const auto general = std::chars_format::general;
    switch (e.which) {
        case Limit::states:
            return "the solve would visit up to " + number_text(e.needed, general, 4) + " states";
        case Limit::memory:
            return "the solve would hold up to " + number_text(e.needed, general, 4) + " bytes";
        case Limit::steps:
            return "is too small for this goal and loss limit: the stake would climb past " +
                   number_text(e.allowed, std::chars_format::fixed, 0) + " steps before it outgrows them";
        case Limit::spins:
            return "sampling played " + number_text(e.needed, general, 4) + " spins, " +
                   number_text(spins_past_expected, general, 6) + " times what it was let through for";
        case Limit::operations:
            return "the yardsticks' solves passed " + number_text(e.needed, general, 4) + " operations";
    }
    return "";
}

std::string number_text(double x, std::chars_format format, int precision) {
    char text[400];  // the longest: 1e308 in fixed notation
    const auto written = std::to_chars(text, text + sizeof text, x, format, precision);
    // to_chars writes no terminating null, so the end pointer marks where the text stops. The
    // calls in this file ask for a precision of at most 6, which even with a sign and 309 digits
    // before the point fits the buffer.
    return std::string(text, written.ptr);
}

const char* limit_name(Limit which) {
    switch (which) {
        case Limit::states: return "states";
        case Limit::memory: return "memory";
        case Limit::steps: return "steps";
        case Limit::spins: return "spins";
        case Limit::operations: return "operations";
    }
    // Reached only by a value outside the enumerators. The switch has no default label, so a
    // compiler can still warn when a new Limit lacks a name.
    return "states";
}

void load_error_types() {
    // This pointer is assigned last, so a non-null value means the other two are set as well.
    if (solve_limit_error != nullptr) {
        return;
    }
    Ref errors = require(PyImport_ImportModule("varkel_odds.errors"));
    Ref value = pyglue::getattr(errors.get(), Ref::steal(PyUnicode_InternFromString("ArgumentValueError")).get());
    Ref type = pyglue::getattr(errors.get(), Ref::steal(PyUnicode_InternFromString("ArgumentTypeError")).get());
    Ref limit = pyglue::getattr(errors.get(), Ref::steal(PyUnicode_InternFromString("SolveLimitError")).get());
    // Nothing is stored until all three lookups have succeeded: a failure above leaves the
    // pointers null and a later call starts afresh. release hands each reference to its pointer,
    // which keeps the type alive from then on.
    argument_value_error = value.release();
    argument_type_error = type.release();
    solve_limit_error = limit.release();
}

std::string value_text(PyObject* value) {
    // An int of thousands of digits has no repr (and would fill the screen):
    // its size says enough.
    if (PyLong_Check(value) && !PyBool_Check(value)) {
        Ref counted = Ref::steal(PyObject_CallMethod(value, "bit_length", nullptr));
        const double bits = counted ? PyLong_AsDouble(counted.get()) : 0.0;
        PyErr_Clear();
        // Up to 128 bits the repr is short enough to show whole: 2**128 has 39 digits, and a minus
        // sign makes 40 characters, just what longest_text allows.
        if (bits > 128) {
            // 2**(bits - 1) <= |value| < 2**bits: the digits are those of the
            // lower end, or one more once |value| reaches the next power of ten.
            auto digits = static_cast<long long>(std::floor((bits - 1.0) * 0.30102999566398120)) + 1;
            Ref magnitude = Ref::steal(PyNumber_Absolute(value));
            Ref ten = Ref::steal(PyLong_FromLong(10));
            Ref count = Ref::steal(PyLong_FromLongLong(digits));
            Ref power = magnitude && ten && count ? Ref::steal(PyNumber_Power(ten.get(), count.get(), Py_None)) : Ref();
            // For 130 bits the estimate is floor(129 * 0.30103) + 1 = 39, but 10**39 also has 130
            // bits and 40 digits, so the comparison adds one. If one of the helper objects could
            // not be made, the lower count stands.
            if (power && PyObject_RichCompareBool(magnitude.get(), power.get(), Py_GE) == 1) {
                ++digits;
            }
            PyErr_Clear();
            return "an int of " + std::to_string(digits) + " digits";
        }
    }
    Ref text = Ref::steal(PyObject_Repr(value));
    if (!text) {
        PyErr_Clear();
        return "<a value without a repr>";
    }
    const Py_ssize_t length = PyUnicode_GetLength(text.get());
    if (length > longest_text) {
        // Three characters are left for the dots, so the cut text is again 40 long. The cut counts
        // characters, not bytes, and cannot split one.
        text = Ref::steal(PyUnicode_Substring(text.get(), 0, longest_text - 3));
        if (!text) {
            PyErr_Clear();
            return "<a long value>";
        }
        return std::string(PyUnicode_AsUTF8(text.get())) + "...";
    }
    const char* utf8 = PyUnicode_AsUTF8(text.get());
    if (utf8 == nullptr) {
        PyErr_Clear();
        return "<a value>";
    }
    return utf8;
}

std::string not_of_type(const char* wanted, PyObject* value) {
    // tp_name is bare for a builtin such as "str", but a static extension type carries its module,
    // as in "datetime.date".
    return std::string("must be ") + wanted + ", not " + Py_TYPE(value)->tp_name;
}

void refuse(Where where, const std::string& reason, bool type_error) {
    // Absent places become None, not a null pointer: PyObject_CallFunctionObjArgs takes the first
    // null as the end of its arguments, and would drop those that follow. An index of 0 is a real
    // place, hence the test for >= 0.
    Ref index = where.index >= 0 ? require(PyLong_FromSsize_t(where.index)) : Ref::borrow(Py_None);
    Ref inner = where.inner >= 0 ? require(PyLong_FromSsize_t(where.inner)) : Ref::borrow(Py_None);
    Ref part = where.part != nullptr ? pyglue::new_str(where.part) : Ref::borrow(Py_None);
    Ref argument = pyglue::new_str(where.argument);
    Ref reason_text = require(PyUnicode_FromStringAndSize(reason.data(), static_cast<Py_ssize_t>(reason.size())));
    Ref error = require(PyObject_CallFunctionObjArgs(type_error ? argument_type_error : argument_value_error,
                                                     argument.get(), reason_text.get(), index.get(), part.get(),
                                                     inner.get(), nullptr));
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.get())), error.get());
    pyglue::raise_error();
}

void raise_limit(const LimitExceeded& e) { raise_limit(limit_name(e.which), e); }

void raise_limit(const char* limit, const LimitExceeded& e, const std::string& given) {
    const std::string what = given.empty() ? what_of(e) : given;
    // A Ctrl-C pending, or a signal waiting for its handler, is what the
    // caller gets: a limit met as the work wound down must not hide it.
    if (PyErr_Occurred() != nullptr || PyErr_CheckSignals() < 0) {
        pyglue::raise_error();
    }
    // The arguments pass through C varargs, which convert nothing: each "d" needs a double, and
    // "s#" a pointer followed by a Py_ssize_t, hence the cast. Their order is that of the
    // exception's constructor: limit, needed, allowed, what, counted, estimate.
    Ref error = require(PyObject_CallFunction(solve_limit_error, "sdds#OO", limit, e.needed, e.allowed,
                                              what.data(), static_cast<Py_ssize_t>(what.size()),
                                              e.counted ? Py_True : Py_False, e.estimate ? Py_True : Py_False));
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.get())), error.get());
    pyglue::raise_error();
}

}  // namespace varkel::odds::binding
