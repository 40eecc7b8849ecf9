#include "odds/engine/conservative_block.hpp"

#include "odds/engine/limits.hpp"

#include <algorithm>

namespace varkel::odds {
namespace {

// About how many passes a block saves by a reference (one pass per
// shortfall that carries mass to build): one is built when the blocks it
// would serve save more than it costs.
constexpr Index passes_saved_per_block = 6;

}  // namespace

void ConservativeBlock::solve(Index p, Source source, double tolerance, double max_work, bool warm,
                              Index blocks_left, Window& w, BlockOutflow& out) {
    const Index slots = pass_.lowered_span(p);
    if (!warm) {
        lowered_.assign(static_cast<std::size_t>(slots), 0.0);
        workspace_.forget();
    }
    lowered_.resize(static_cast<std::size_t>(slots), 0.0);
    double work = 0.0;
    const LoweredPass pass = [&](const double* lowered_in, double* lowered_out) {
        out.reset(w);
        std::fill(lowered_out, lowered_out + slots, 0.0);
        pass_.run(p, source, lowered_in, lowered_out, slots, w, out);
        work += out.work;
        if (work > max_work) {
            throw LimitExceeded{Limit::states, work, max_work, true};
        }
    };
    LoweredOptions options;
    options.tolerance = tolerance;
    options.max_passes = INT64_MAX;  // the work limit bounds them
    options.reference_passes = static_cast<std::size_t>(blocks_left * passes_saved_per_block);
    const LoweredResult result = solve_lowered(pass, lowered_, workspace_, options);
    residual_ = result.residual;
    passes_ = result.passes;
    out.work = work;
}

}  // namespace varkel::odds
