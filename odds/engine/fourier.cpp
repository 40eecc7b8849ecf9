#include "odds/engine/fourier.hpp"

#include "odds/engine/arithmetic.hpp"

#include <cmath>
#include <numbers>
#include <utility>

namespace varkel::odds {
namespace {

// A transform's cost against a multiply-add of the season's direct sums
// (four at a time with AVX2), per point and stage, as measured here: some
// 1.1 ns against 0.07 ns while the points fit the second-level cache
// (2**15 of them), a third more beyond.
constexpr double operations_per_point_stage = 16.0;
constexpr double operations_out_of_cache = 21.0;
constexpr int cached_log2 = 15;

}  // namespace

Fourier::Fourier(int log2_size) : log2_(log2_size) {
    const std::int64_t m = size();
    reversed_.resize(static_cast<std::size_t>(m));
    for (std::int64_t k = 0; k < m; ++k) {
        std::uint32_t r = 0;
        for (int b = 0; b < log2_; ++b) {
            r |= static_cast<std::uint32_t>((k >> b) & 1) << (log2_ - 1 - b);
        }
        reversed_[static_cast<std::size_t>(k)] = r;
    }
    // e^{-2 pi i k / m} for k < m / 2, every angle brought within pi / 4 of
    // an axis so that the library's sine and cosine work on small angles.
    std::vector<double> c(static_cast<std::size_t>(m / 2));
    std::vector<double> s(c.size());
    auto angle = [m](std::int64_t k) { return std::numbers::pi * (2.0 * static_cast<double>(k) / static_cast<double>(m)); };
    for (std::int64_t k = 0; k < m / 2; ++k) {
        double cosine = 0.0;
        double sine = 0.0;
        if (8 * k <= m) {
            cosine = std::cos(angle(k));
            sine = std::sin(angle(k));
        } else if (4 * k <= m) {
            const double phi = angle(m / 4 - k);
            cosine = std::sin(phi);
            sine = std::cos(phi);
        } else if (8 * k <= 3 * m) {
            const double phi = angle(k - m / 4);
            cosine = -std::sin(phi);
            sine = std::cos(phi);
        } else {
            const double phi = angle(m / 2 - k);
            cosine = -std::cos(phi);
            sine = std::sin(phi);
        }
        c[static_cast<std::size_t>(k)] = cosine;
        s[static_cast<std::size_t>(k)] = sine;
    }
    cos_.assign(static_cast<std::size_t>(m), 0.0);
    sin_.assign(static_cast<std::size_t>(m), 0.0);
    for (std::int64_t h = 1; h < m; h *= 2) {
        for (std::int64_t j = 0; j < h; ++j) {
            const auto from = static_cast<std::size_t>(j * (m / (2 * h)));
            cos_[static_cast<std::size_t>(h + j)] = c[from];
            sin_[static_cast<std::size_t>(h + j)] = s[from];
        }
    }
}

template <bool Backward>
void Fourier::run(double* re, double* im) const {
    const std::int64_t m = size();
    for (std::int64_t k = 0; k < m; ++k) {
        const auto r = static_cast<std::int64_t>(reversed_[static_cast<std::size_t>(k)]);
        if (k < r) {
            std::swap(re[k], re[r]);
            std::swap(im[k], im[r]);
        }
    }
    // Halves of one point join with the weight 1: sums alone.
    for (std::int64_t a = 0; a + 1 < m; a += 2) {
        const double xr = re[a + 1];
        const double xi = im[a + 1];
        re[a + 1] = re[a] - xr;
        im[a + 1] = im[a] - xi;
        re[a] = re[a] + xr;
        im[a] = im[a] + xi;
    }
    for (std::int64_t h = 2; h < m; h *= 2) {
        const double* wc = cos_.data() + h;
        const double* ws = sin_.data() + h;
        for (std::int64_t start = 0; start < m; start += 2 * h) {
            // The halves never overlap: told so, the compiler takes the
            // places two or four at a time.
            double* __restrict ar = re + start;
            double* __restrict ai = im + start;
            double* __restrict br = ar + h;
            double* __restrict bi = ai + h;
            for (std::int64_t j = 0; j < h; ++j) {
                // The weight is cos - i sin forward, cos + i sin backward.
                const double t = Backward ? ws[j] : -ws[j];
                const double tr = wc[j] * br[j] - t * bi[j];
                const double ti = wc[j] * bi[j] + t * br[j];
                br[j] = ar[j] - tr;
                bi[j] = ai[j] - ti;
                ar[j] = ar[j] + tr;
                ai[j] = ai[j] + ti;
            }
        }
    }
}

template void Fourier::run<false>(double*, double*) const;
template void Fourier::run<true>(double*, double*) const;

double Fourier::growth() const {
    // |w^ - w| <= mu for every weight; eta = mu + gamma_4 (sqrt 2 + mu) per
    // stage, and log2(m) stages.
    const double mu = 4.0 * unit_roundoff;
    const double gamma4 = 4.0 * unit_roundoff / (1.0 - 4.0 * unit_roundoff);
    const double eta = mu + gamma4 * (std::numbers::sqrt2 + mu);
    const double stages = static_cast<double>(log2_) * eta;
    return stages / (1.0 - stages);
}

double Fourier::operations(int log2_size) {
    const double per = log2_size <= cached_log2 ? operations_per_point_stage : operations_out_of_cache;
    return per * std::ldexp(1.0, log2_size) * static_cast<double>(greater(log2_size, 1));
}

}  // namespace varkel::odds
