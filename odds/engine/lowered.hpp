// The lowered masses of a Conservative block: the solve of (I - G) v = f.
//
// In Conservative mode a gain below the peak may lower the step, and the step
// it lowers to depends only on the shortfall: every lowered move of a block
// lands on one state per balance.  The masses v arriving there, by shortfall,
// are the only unknowns that couple the block; with them given, one forward
// pass in the plain order gives every flow of the block and the lowered
// masses it produces, f + G v, where f is what the unit at the block's entry
// alone produces and G, linear, what v produces.  G is substochastic and its
// spectral radius is about 0.3, so feeding each pass's output to the next
// takes 22 to 25 passes to 1e-13; and its spectrum has no gap for a Krylov
// method to use: they take 11 to 15.
//
// G barely changes from one block to the next when both are read by
// shortfall: only the paths that reach the loss floor differ.  So the solve
// keeps (I - G_ref)^-1 of a reference block, built from one pass per
// shortfall that matters, and mixes the passes preconditioned by it
// (Anderson mixing over the last few).  Started from the block before's v,
// a block then takes 3 to 5 passes: the first measures the start's residual
// (about 1e-5), and each further one gains about three digits.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace varkel::odds {

// One forward pass of a block: from the lowered masses `v` (n of them, by
// shortfall), writes the lowered masses the pass produces to `out` (n), the
// unit at the block's entry included: out = f + G v.  It may be called any
// number of times; the solve's last call is at the v it returns, so the
// flows the pass leaves behind are those of the solution.  The solve only
// passes masses of 0 or more.
using LoweredPass = std::function<void(const double* v, double* out)>;

struct LoweredOptions {
    // The solve stops at a true residual ||f + G v - v||_1 at or below this.
    double tolerance = 1e-13;
    // The most passes the solve may make besides those that build the
    // reference: a guard against a block that stagnates, whose residual
    // then says what it left unaccounted.
    long long max_passes = 10'000;
    // A reference is built (when the workspace holds none) only if it needs
    // at most this many passes; 0 never builds one.  A reference costs one
    // pass per shortfall that matters and saves about 6 passes on each block
    // that uses it, so the caller sets this from the blocks it will serve.
    std::size_t reference_passes = 0;
};

enum class LoweredStatus : unsigned char { converged, out_of_passes };

// Either way the last pass was at the v returned, and `residual` is its
// true residual.
struct LoweredResult {
    LoweredStatus status = LoweredStatus::converged;
    long long passes = 0;            // forward passes made, the reference's included
    long long reference_passes = 0;  // of which built the reference
    double residual = 0.0;           // ||f + G v - v||_1 of the v returned
    bool built_reference = false;
};

// What a solve needs besides the pass: owned by the caller, one per thread
// that solves blocks.  It keeps the reference from the solve that built it
// until `forget`; the rest is the solve's scratch, kept only to reuse its
// memory.  Callers construct, keep and forget it, and touch nothing else.
struct LoweredWorkspace {
    // Drops the reference: the next solve allowed to build one does.  A
    // caller that needs the same bits on any number of threads forgets it at
    // blocks chosen without regard to the thread count.
    void forget() { slots.clear(); }
    bool has_reference() const { return !slots.empty(); }

    // The reference: the shortfalls it covers, and the LU factors of
    // (I - G_ref) restricted to them (row-major, with the row swapped in at
    // each column).
    std::vector<std::size_t> slots;
    std::vector<double> lu;
    std::vector<std::size_t> pivots;
    // Scratch: the iterate, its pass, residual and preconditioned residual,
    // the mixing history (one column of n per entry), the least squares.
    std::vector<double> x, g, r, z, next_x, next_g, next_z, column, gathered;
    std::vector<double> dx, dz, basis, triangle, coefficients;
};

// Solves (I - G) v = f to `options.tolerance`.  `v` holds the start on entry
// (resized to the pass's n by the caller; negative entries are taken as 0)
// and the last pass's input on return.
LoweredResult solve_lowered(const LoweredPass& pass, std::vector<double>& v, LoweredWorkspace& workspace,
                            const LoweredOptions& options);

}  // namespace varkel::odds
