/*
 * Solves one block by giving solve_lowered a pass that turns assumed lowered masses into those
 * they produce, keeping masses and workspace between calls for warm starts.
 */
#include "odds/engine/conservative_block.hpp"

#include <algorithm>

namespace varkel::odds {

void ConservativeBlock::solve(Index p, Source source, double tolerance, bool warm, Index blocks_left, Window& w,
                              BlockOutflow& out) {
    const Index slots = pass_.lowered_span(p);
    if (!warm) {
        lowered_.assign(static_cast<std::size_t>(slots), 0.0);
        workspace_.forget();
    }
    // After a warm start, earlier masses keep their shortfalls and added slots begin at zero;
    // after a cold one this changes nothing.
    lowered_.resize(static_cast<std::size_t>(slots), 0.0);
    const LoweredPass pass = [&](const double* lowered_in, double* lowered_out) {
        // Passes reuse these buffers, so both are cleared before each run.
        out.reset(w);
        std::fill(lowered_out, lowered_out + slots, 0.0);
        pass_.run(p, source, lowered_in, lowered_out, slots, w, out);
    };
    LoweredOptions options;
    options.tolerance = tolerance;
    options.max_passes = most_block_passes;
    // With 5 blocks left, this allows 5 * 6 = 30 passes.
    options.reference_passes = static_cast<std::size_t>(blocks_left * passes_saved_per_block);
    const LoweredResult result = solve_lowered(pass, lowered_, workspace_, options);
    residual_ = result.residual;
    passes_ = result.passes;
}

}  // namespace varkel::odds
