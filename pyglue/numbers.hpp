// Python's number semantics where the module needs them natively: round(x, n)
// for floats and ints, float's `%`, and the decimal text of a float.  A function taking
// `PyObject*` follows Python for any object; one taking `double` or
// `long long` is the native fast path and gives the same value.
#pragma once

#include "pyglue/ref.hpp"
#include "rules/money.hpp"

#include <optional>
#include <string>

namespace pyglue {

// The money rounding lives with the rules both modules share.
using varkel::money::round2;
using varkel::money::round2_exact_limit;

// round(x, n) for a float, any n (slower than round2).
double round_places(double x, int places) noexcept;

// str(x) / repr(x) of a float.
std::string float_text(double x);

// Largest magnitude below which integers convert to float exactly and the
// native paths keep Python's int semantics.
inline constexpr long long exact_int_limit = 1LL << 53;

// The value of an exact int within +-2**53, else nothing (never raises).
std::optional<long long> small_int(PyObject* o) noexcept;

// `x % divisor` for floats: the remainder takes the divisor's sign.
double float_mod(double x, double divisor) noexcept;

// round(x, places) of the interpreter's own round for any object: ints (exact
// int type) come back unchanged, floats natively, everything else through the
// interpreter's round.
Ref round_object(PyObject* x, int places);

// What round_object needs: the interpreter's own round, recorded with the
// other builtins (pyglue::init_builtins); call once at module set-up.
void init_numbers();

// round(x, places) as the code of `module` computes it at this moment: through
// whatever its global `round` resolves to, natively while that is the
// interpreter's own.
Ref round_in(PyObject* module, PyObject* x, int places);

}  // namespace pyglue
