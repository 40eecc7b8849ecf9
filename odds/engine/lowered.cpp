#include "odds/engine/lowered.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace varkel::odds {
namespace {

// Mixing over this many earlier passes: on these blocks two already do all
// that more would, and each costs a column of n in the least squares.
constexpr std::size_t depth = 4;

// A slot whose mass stays below this share of the tolerance cannot move the
// residual past it: the reference leaves it out, and it is fed back as it is.
constexpr double slot_share = 1e-3;

// A history column that the earlier ones explain to within this share of its
// length adds nothing but rounding to the least squares.
constexpr double dependent = 1e-10;

double l1_norm(const std::vector<double>& a) {
    double sum = 0.0;
    for (double e : a) {
        sum += std::fabs(e);
    }
    return sum;
}

double dot(const double* a, const double* b, std::size_t n) {
    double sum = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        sum += a[k] * b[k];
    }
    return sum;
}

class Solve {
public:
    Solve(const LoweredPass& pass, LoweredWorkspace& w, const LoweredOptions& options, std::size_t n)
        : pass_(pass), w_(w), options_(options), n_(n) {}

    LoweredResult run(std::vector<double>& v);

private:
    void evaluate(const std::vector<double>& at, std::vector<double>& out) {
        pass_(at.data(), out.data());
        ++result_.passes;
    }
    bool stop(LoweredStatus why) {
        result_.status = why;
        return true;
    }
    // Between passes: whether the solve must end here, and why.
    bool must_stop(double residual) {
        if (residual <= options_.tolerance) {
            return stop(LoweredStatus::converged);
        }
        if (result_.passes - result_.reference_passes >= options_.max_passes) {
            return stop(LoweredStatus::out_of_passes);
        }
        return false;
    }
    void build_reference();
    void factor(std::size_t size);
    void precondition(const std::vector<double>& residual, std::vector<double>& out);
    void mix(std::size_t history);

    const LoweredPass& pass_;
    LoweredWorkspace& w_;
    const LoweredOptions& options_;
    const std::size_t n_;
    LoweredResult result_;
};

// One pass per slot that matters, each from the current iterate plus a unit
// in that slot: the difference from the iterate's own pass is G's column
// there.  Built only within `reference_passes`; its passes do not count
// against max_passes, so the solve's last pass is still at an iterate.
void Solve::build_reference() {
    const double significant = options_.tolerance * slot_share;
    std::vector<std::size_t>& slots = w_.slots;
    slots.clear();
    for (std::size_t k = 0; k < n_; ++k) {
        if (w_.x[k] > significant || w_.g[k] > significant) {
            slots.push_back(k);
        }
    }
    const std::size_t size = slots.size();
    if (size == 0 || size > options_.reference_passes) {
        slots.clear();
        return;
    }
    w_.lu.assign(size * size, 0.0);
    w_.column.resize(n_);
    for (std::size_t j = 0; j < size; ++j) {
        w_.next_x = w_.x;
        w_.next_x[slots[j]] += 1.0;
        evaluate(w_.next_x, w_.column);
        // Row i of column j: (I - G)[i][j].
        for (std::size_t i = 0; i < size; ++i) {
            const double entry = w_.column[slots[i]] - w_.g[slots[i]];
            w_.lu[i * size + j] = (i == j ? 1.0 : 0.0) - entry;
        }
    }
    result_.reference_passes += static_cast<long long>(size);
    factor(size);
    result_.built_reference = true;
}

// LU with partial pivoting in place.  I - G is an M-matrix with a dominant
// diagonal by columns (G substochastic), so the pivots stay near 1.
void Solve::factor(std::size_t size) {
    std::vector<double>& a = w_.lu;
    w_.pivots.assign(size, 0);
    for (std::size_t c = 0; c < size; ++c) {
        std::size_t best = c;
        for (std::size_t i = c + 1; i < size; ++i) {
            if (std::fabs(a[i * size + c]) > std::fabs(a[best * size + c])) {
                best = i;
            }
        }
        w_.pivots[c] = best;
        if (best != c) {
            for (std::size_t k = 0; k < size; ++k) {
                std::swap(a[c * size + k], a[best * size + k]);
            }
        }
        const double pivot = a[c * size + c];
        for (std::size_t i = c + 1; i < size; ++i) {
            const double multiplier = a[i * size + c] / pivot;
            a[i * size + c] = multiplier;
            if (multiplier != 0.0) {
                for (std::size_t k = c + 1; k < size; ++k) {
                    a[i * size + k] -= multiplier * a[c * size + k];
                }
            }
        }
    }
}

// out = (I - G_ref)^-1 residual on the reference's slots, the residual
// itself elsewhere (a block may have slots the reference lacks, or lack some
// it has).
void Solve::precondition(const std::vector<double>& residual, std::vector<double>& out) {
    out = residual;
    const std::size_t size = w_.slots.size();
    if (size == 0) {
        return;
    }
    std::vector<double>& b = w_.gathered;
    b.resize(size);
    for (std::size_t i = 0; i < size; ++i) {
        b[i] = w_.slots[i] < n_ ? residual[w_.slots[i]] : 0.0;
    }
    const std::vector<double>& a = w_.lu;
    for (std::size_t c = 0; c < size; ++c) {
        std::swap(b[c], b[w_.pivots[c]]);
        for (std::size_t i = c + 1; i < size; ++i) {
            b[i] -= a[i * size + c] * b[c];
        }
    }
    for (std::size_t c = size; c-- > 0;) {
        double sum = b[c];
        for (std::size_t k = c + 1; k < size; ++k) {
            sum -= a[c * size + k] * b[k];
        }
        b[c] = sum / a[c * size + c];
    }
    for (std::size_t i = 0; i < size; ++i) {
        if (w_.slots[i] < n_) {
            out[w_.slots[i]] = b[i];
        }
    }
}

// The next iterate, into next_x: the step z from x, less the combination of
// the earlier steps (dx, dz, `history` of them, in any order) that best
// explains z by least squares: Anderson mixing on x -> x + M (f + G x - x).  For a linear map
// this is GMRES on the preconditioned equations, one pass per step.
void Solve::mix(std::size_t history) {
    std::vector<double>& next = w_.next_x;
    next.resize(n_);
    for (std::size_t k = 0; k < n_; ++k) {
        next[k] = w_.x[k] + w_.z[k];
    }
    if (history > 0) {
        // Gram-Schmidt (modified) on the dz columns, dropping any that the
        // earlier ones already explain; then the coefficients by back
        // substitution.
        w_.basis.resize(history * n_);
        w_.triangle.assign(history * history, 0.0);
        w_.coefficients.assign(history, 0.0);
        std::vector<std::size_t> kept;
        for (std::size_t j = 0; j < history; ++j) {
            double* q = w_.basis.data() + j * n_;
            const double* column = w_.dz.data() + j * n_;
            std::copy(column, column + n_, q);
            const double length = std::sqrt(dot(q, q, n_));
            for (std::size_t i : kept) {
                const double* qi = w_.basis.data() + i * n_;
                const double projection = dot(qi, q, n_);
                w_.triangle[i * history + j] = projection;
                for (std::size_t k = 0; k < n_; ++k) {
                    q[k] -= projection * qi[k];
                }
            }
            const double rest = std::sqrt(dot(q, q, n_));
            if (!(rest > dependent * length)) {
                continue;
            }
            for (std::size_t k = 0; k < n_; ++k) {
                q[k] /= rest;
            }
            w_.triangle[j * history + j] = rest;
            kept.push_back(j);
        }
        for (std::size_t i : kept) {
            w_.coefficients[i] = dot(w_.basis.data() + i * n_, w_.z.data(), n_);
        }
        for (std::size_t t = kept.size(); t-- > 0;) {
            const std::size_t j = kept[t];
            double sum = w_.coefficients[j];
            for (std::size_t u = t + 1; u < kept.size(); ++u) {
                sum -= w_.triangle[j * history + kept[u]] * w_.coefficients[kept[u]];
            }
            w_.coefficients[j] = sum / w_.triangle[j * history + j];
        }
        for (std::size_t j : kept) {
            const double gamma = w_.coefficients[j];
            const double* dx = w_.dx.data() + j * n_;
            const double* dz = w_.dz.data() + j * n_;
            for (std::size_t k = 0; k < n_; ++k) {
                next[k] -= gamma * (dx[k] + dz[k]);
            }
        }
    }
    // Masses: a step past zero is cut back to it (the pass takes no negative
    // mass, and the solution has none).
    for (double& e : next) {
        e = e > 0.0 ? e : 0.0;
    }
}

LoweredResult Solve::run(std::vector<double>& v) {
    w_.x.resize(n_);
    for (std::size_t k = 0; k < n_; ++k) {
        w_.x[k] = v[k] > 0.0 ? v[k] : 0.0;
    }
    w_.g.resize(n_);
    w_.r.resize(n_);
    w_.next_g.resize(n_);
    w_.dx.assign(depth * n_, 0.0);
    w_.dz.assign(depth * n_, 0.0);
    auto residual_of = [&](const std::vector<double>& x, const std::vector<double>& g, std::vector<double>& r) {
        for (std::size_t k = 0; k < n_; ++k) {
            r[k] = g[k] - x[k];
        }
        return l1_norm(r);
    };

    evaluate(w_.x, w_.g);
    double residual = residual_of(w_.x, w_.g, w_.r);
    double best = residual;
    std::size_t history = 0;
    std::size_t oldest = 0;  // the history is a ring of `depth` columns
    bool fresh = true;       // z not yet formed for x
    bool tried_reference = false;
    while (!must_stop(residual)) {
        if (!tried_reference && !w_.has_reference() && options_.reference_passes > 0) {
            tried_reference = true;
            build_reference();
            fresh = fresh || result_.built_reference;
        }
        if (fresh) {
            precondition(w_.r, w_.z);
            fresh = false;
        }
        mix(history);
        evaluate(w_.next_x, w_.next_g);
        std::vector<double>& next_r = w_.column;
        next_r.resize(n_);
        const double next_residual = residual_of(w_.next_x, w_.next_g, next_r);
        precondition(next_r, w_.next_z);
        const std::size_t slot = history < depth ? history : oldest;
        double* dx = w_.dx.data() + slot * n_;
        double* dz = w_.dz.data() + slot * n_;
        for (std::size_t k = 0; k < n_; ++k) {
            dx[k] = w_.next_x[k] - w_.x[k];
            dz[k] = w_.next_z[k] - w_.z[k];
        }
        if (history < depth) {
            ++history;
        } else {
            oldest = (oldest + 1) % depth;
        }
        std::swap(w_.x, w_.next_x);
        std::swap(w_.g, w_.next_g);
        std::swap(w_.r, next_r);
        std::swap(w_.z, w_.next_z);
        residual = next_residual;
        // Mixing that lost its way (rounding in a history of nearly equal
        // steps) starts again from the current iterate.
        if (residual > 10.0 * best) {
            history = 0;
            oldest = 0;
        }
        best = residual < best ? residual : best;
    }
    v = w_.x;
    result_.residual = residual;
    return result_;
}

}  // namespace

LoweredResult solve_lowered(const LoweredPass& pass, std::vector<double>& v, LoweredWorkspace& workspace,
                            const LoweredOptions& options) {
    Solve solve(pass, workspace, options, v.size());
    return solve.run(v);
}

}  // namespace varkel::odds
