// The errors the engine raises, as data (varkel_odds.errors): an argument
// refused knows its name, the item of a list and the part of a state; a
// limit knows which, what the work needs and what was allowed.
#pragma once

#include "odds/engine/limits.hpp"
#include "pyglue/ref.hpp"

#include <charconv>
#include <string>

namespace varkel::odds::binding {

// Where a refused value sits: an argument, an item of a list argument
// (index >= 0), a part of the state ("balance", "peak", "step"), and within
// an item that is itself a list, its own item (inner >= 0: a session's
// balance in `results`).
struct Where {
    const char* argument;
    Py_ssize_t index = -1;
    const char* part = nullptr;
    Py_ssize_t inner = -1;
};

// Looks the error types up in varkel_odds.errors, once per process.
void load_error_types();

// Raises ArgumentValueError or ArgumentTypeError (`type_error`) for the
// value at `where`, with `reason` ("must be a positive number").
[[noreturn]] void refuse(Where where, const std::string& reason, bool type_error = false);

// "must be an int or a float, not str": the reason for a value of the wrong type.
std::string not_of_type(const char* wanted, PyObject* value);

// The text of a value for a message: its repr, cut to a readable length
// (an int of thousands of digits is not echoed whole).
std::string value_text(PyObject* value);

// The need of a limit in words, as SolveLimitError says it ("the solve
// would visit up to 9.529e+04 states").
std::string what_of(const LimitExceeded& e);
// A number in a message as printf's %.<precision>g (`general`) or
// %.<precision>f (`fixed`) writes it in the "C" locale.  Never snprintf:
// it reads the C runtime's locale, which the host sets for the modules too
// wherever they share the interpreter's runtime (the Universal CRT of a
// zig or MSVC DLL build, glibc), so that a host's setlocale would put
// decimal commas into a message beside Python's own points.
std::string number_text(double x, std::chars_format format, int precision);

// The package's name for a limit ("states", "memory", ...).
const char* limit_name(Limit which);

// Raises SolveLimitError for a limit the work would pass, the need in the
// limit's own words.  A pending Ctrl-C is raised instead.
[[noreturn]] void raise_limit(const LimitExceeded& e);
// ... naming the limit as the package does where the engine's name is not
// the argument's ("sampled_spins": the length's sampling,
// max_sampled_spins), the need in words, `what`, where given.
[[noreturn]] void raise_limit(const char* limit, const LimitExceeded& e, const std::string& what = "");

}  // namespace varkel::odds::binding
