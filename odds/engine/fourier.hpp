// The discrete Fourier transform of a power-of-two length, radix 2 (the
// Cooley-Tukey form whose rounding is bounded in the 2-norm), on the real
// and imaginary parts held apart.  The season convolves long vectors of
// probabilities with it, where summing every product would cost too much;
// its error is known from the norms of what it transforms.
#pragma once

#include <cstdint>
#include <vector>

namespace varkel::odds {

class Fourier {
public:
    // A transform of 2**log2_size points (1 <= log2_size <= 30).
    explicit Fourier(int log2_size);

    std::int64_t size() const { return std::int64_t{1} << log2_; }
    int log2_size() const { return log2_; }

    // In place: y_j = sum over k of x_k e^{-2 pi i jk / size()}, forward, or
    // with e^{+2 pi i jk / size()}, backward (unscaled: backward(forward(x))
    // is size() x).
    void forward(double* re, double* im) const { run<false>(re, im); }
    void backward(double* re, double* im) const { run<true>(re, im); }

    // The relative error in the 2-norm of either direction: the computed
    // transform lies within growth() ||y||_2 of the exact y.  The weights
    // are sines and cosines of angles no larger than pi / 4, each within an
    // ulp as the C library gives them, so within 4 units of roundoff of the
    // exact weight; each stage adds a complex product's and a sum's rounding.
    double growth() const;

    // The operations (multiply-adds, as the season counts its work) of one
    // transform of 2**log2_size points.
    static double operations(int log2_size);

private:
    template <bool Backward>
    void run(double* re, double* im) const;

    int log2_;
    std::vector<std::uint32_t> reversed_;  // the bit-reversed order of the places
    // The weights of the stage that joins halves of h points, e^{-i pi j / h}
    // for j < h, at places h .. 2h - 1: cosines and (positive) sines.
    std::vector<double> cos_;
    std::vector<double> sin_;
};

}  // namespace varkel::odds
