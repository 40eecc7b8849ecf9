/*
 * Rounds the doubles that round2_real's quick test leaves unsettled.
 */
#include "strategy/pynum.hpp"

namespace varkel {

// NaN and infinities also arrive here, failing that test's range check.
double round2_general(double x) noexcept { return pyglue::round2(x); }

}  // namespace varkel
