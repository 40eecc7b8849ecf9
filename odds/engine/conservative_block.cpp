#include "odds/engine/conservative_block.hpp"

#include "odds/engine/arithmetic.hpp"

#include <algorithm>

namespace varkel::odds {

void ConservativeBlock::solve(Index p, Source source, double tolerance, bool warm, Index blocks_left, Window& w,
                              BlockOutflow& out, bool timed) {
    const Index slots = pass_.lowered_span(p);
    if (!warm) {
        lowered_.assign(static_cast<std::size_t>(slots), 0.0);
        lowered_time_.assign(static_cast<std::size_t>(slots), 0.0);
        workspace_.forget();
    }
    lowered_.resize(static_cast<std::size_t>(slots), 0.0);
    lowered_time_.resize(static_cast<std::size_t>(slots), 0.0);
    const LoweredPass pass = [&](const double* lowered_in, double* lowered_out) {
        out.reset(w);
        std::fill(lowered_out, lowered_out + slots, 0.0);
        pass_.run(p, source, lowered_in, lowered_out, slots, w, out);
    };
    LoweredOptions options;
    options.tolerance = tolerance;
    options.max_passes = most_block_passes;
    options.reference_passes = static_cast<std::size_t>(blocks_left * passes_saved_per_block);
    const LoweredResult result = solve_lowered(pass, lowered_, workspace_, options);
    residual_ = result.residual;
    passes_ = result.passes;
    if (timed) {
        spilled_.resize(static_cast<std::size_t>(slots));
        const LoweredPass time_pass = [&](const double* time_in, double* time_out) {
            out.reset(w);
            std::fill(spilled_.begin(), spilled_.end(), 0.0);
            std::fill(time_out, time_out + slots, 0.0);
            const TimedLowered channel{time_in, time_out};
            pass_.run(p, source, lowered_.data(), spilled_.data(), slots, w, out, &channel);
        };
        LoweredOptions time_options = options;
        time_options.tolerance = tolerance * greater(out.spins, 1.0);
        time_options.reference_passes = 0;  // the masses' reference serves
        const LoweredResult timing = solve_lowered(time_pass, lowered_time_, workspace_, time_options);
        out.residual_time = timing.residual;
        passes_ += timing.passes;
    }
}

}  // namespace varkel::odds
