// Small integer and ordering helpers the engine's files share.  The Windows
// headers define min and max as macros, so these names stay clear of them.
#pragma once

#include <cstdint>

namespace varkel::odds {

template <typename T>
constexpr T lesser(T a, T b) { return b < a ? b : a; }
template <typename T>
constexpr T greater(T a, T b) { return a < b ? b : a; }

// floor(a / b) and ceil(a / b) for b > 0, any sign of a.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
constexpr std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return -floor_div(-a, b); }

}  // namespace varkel::odds
