// Python's number semantics where the module needs them natively: round(x, n)
// for floats and ints, and the decimal text of a float.  A function taking
// `PyObject*` follows Python for any object; one taking `double` or
// `long long` is the native fast path and gives the same value.
#pragma once

#include "pyglue/ref.hpp"

#include <optional>
#include <string>

namespace pyglue {

// round(x, 2) for a float, exactly as Python computes it: the nearest double
// to the exact binary value rounded to two places, halves to the even digit,
// the sign of a zero kept.
double round2(double x) noexcept;

// round(x, n) for a float, any n (slower than round2).
double round_places(double x, int places) noexcept;

// str(x) / repr(x) of a float.
std::string float_text(double x);

// Largest magnitude below which integers convert to float exactly and the
// native paths keep Python's int semantics.
inline constexpr long long exact_int_limit = 1LL << 53;

// The value of an exact int within +-2**53, else nothing (never raises).
std::optional<long long> small_int(PyObject* o) noexcept;

// round(x, places) for any object: ints (exact int type) come back unchanged,
// floats natively, everything else through the object's own __round__.
Ref round_object(PyObject* x, int places);

// Remembers builtins.round for the generic path; call once at module set-up.
void init_numbers();

}  // namespace pyglue
