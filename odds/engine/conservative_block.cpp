#include "odds/engine/conservative_block.hpp"

#include "odds/engine/limits.hpp"

#include <algorithm>
#include <cmath>

namespace varkel::odds {

void ConservativeBlock::solve(Index p, Source source, double tolerance, double max_work, bool warm, Window& w,
                              BlockOutflow& out) {
    p_ = p;
    source_ = source;
    const auto size = static_cast<std::size_t>(pass_.lowered_span(p)) + 1;
    if (!warm) {
        lowered_.assign(size, 0.0);
    }
    lowered_.resize(size, 0.0);
    next_.assign(size, 0.0);
    residual_ = INFINITY;
    passes_ = 0;
    work_ = 0.0;
    iterate(tolerance, max_work, w, out);
}

void ConservativeBlock::refine(double tolerance, double max_work, Window& w, BlockOutflow& out) {
    iterate(tolerance, max_work, w, out);
}

void ConservativeBlock::iterate(double tolerance, double max_work, Window& w, BlockOutflow& out) {
    while (!(residual_ <= tolerance)) {
        out.reset(w);
        std::fill(next_.begin(), next_.end(), 0.0);
        pass_.run(p_, source_, &lowered_, &next_, w, out);
        ++passes_;
        work_ += out.work;
        double residual = 0.0;
        for (std::size_t d = 0; d < next_.size(); ++d) {
            residual += std::fabs(next_[d] - lowered_[d]);
        }
        residual_ = residual;
        lowered_.swap(next_);
        if (work_ > max_work) {
            throw LimitExceeded{Limit::states, work_, max_work, true};
        }
    }
    out.work = work_;
}

}  // namespace varkel::odds
