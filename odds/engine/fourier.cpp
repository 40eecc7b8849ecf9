#include "odds/engine/fourier.hpp"

#include "odds/engine/arithmetic.hpp"

#include <cmath>
#include <numbers>
#include <utility>

namespace varkel::odds {
namespace {

// A transform's cost against a multiply-add of the season's direct sums
// (four at a time with AVX2), per point and stage, as measured here: some
// 0.8 ns against 0.07 ns while the points fit the second-level cache
// (2**15 of them), a third more beyond.
constexpr double operations_per_point_stage = 12.0;
constexpr double operations_out_of_cache = 16.0;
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
    auto angle = [m](std::int64_t k) {
        return std::numbers::pi * (2.0 * static_cast<double>(k) / static_cast<double>(m));
    };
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

namespace {

// The two halves of a butterfly: a + w b and a - w b, w = c + i t.
struct Halves {
    double ar, ai, br, bi;
};

inline Halves butterfly(double ar, double ai, double br, double bi, double c, double t) {
    const double tr = c * br - t * bi;
    const double ti = c * bi + t * br;
    return {ar + tr, ai + ti, ar - tr, ai - ti};
}

// Two stages at once over one group of four quarters of h points: stage h
// joins a with b and c with d at weights w, stage 2h then a with c at
// weights v and b with d at weights v + h.  The weight is cos - i sin
// forward, cos + i sin backward.  The quarters never overlap: told so, the
// compiler takes the places two or four at a time.
template <bool Backward>
void two_stages(double* __restrict ar, double* __restrict ai, double* __restrict br, double* __restrict bi,
                double* __restrict cr, double* __restrict ci, double* __restrict dr, double* __restrict di,
                const double* __restrict wc, const double* __restrict ws, const double* __restrict vc,
                const double* __restrict vs, std::int64_t h) {
    for (std::int64_t j = 0; j < h; ++j) {
        const double t = Backward ? ws[j] : -ws[j];
        const Halves ab = butterfly(ar[j], ai[j], br[j], bi[j], wc[j], t);
        const Halves cd = butterfly(cr[j], ci[j], dr[j], di[j], wc[j], t);
        const Halves ac = butterfly(ab.ar, ab.ai, cd.ar, cd.ai, vc[j], Backward ? vs[j] : -vs[j]);
        const Halves bd = butterfly(ab.br, ab.bi, cd.br, cd.bi, vc[h + j], Backward ? vs[h + j] : -vs[h + j]);
        ar[j] = ac.ar;
        ai[j] = ac.ai;
        cr[j] = ac.br;
        ci[j] = ac.bi;
        br[j] = bd.ar;
        bi[j] = bd.ai;
        dr[j] = bd.br;
        di[j] = bd.bi;
    }
}

// One stage over one pair of halves of h points, a with b at weights w.
template <bool Backward>
void one_stage(double* __restrict ar, double* __restrict ai, double* __restrict br, double* __restrict bi,
               const double* __restrict wc, const double* __restrict ws, std::int64_t h) {
    for (std::int64_t j = 0; j < h; ++j) {
        const Halves ab = butterfly(ar[j], ai[j], br[j], bi[j], wc[j], Backward ? ws[j] : -ws[j]);
        ar[j] = ab.ar;
        ai[j] = ab.ai;
        br[j] = ab.br;
        bi[j] = ab.bi;
    }
}

}  // namespace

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
    // The stages two at a time, each point loaded and stored once for both:
    // the same operations in the same order as stage by stage.
    std::int64_t h = 2;
    for (; 4 * h <= m; h *= 4) {
        const double* wc = cos_.data() + h;
        const double* ws = sin_.data() + h;
        const double* vc = cos_.data() + 2 * h;
        const double* vs = sin_.data() + 2 * h;
        for (std::int64_t at = 0; at < m; at += 4 * h) {
            two_stages<Backward>(re + at, im + at, re + at + h, im + at + h, re + at + 2 * h, im + at + 2 * h,
                                 re + at + 3 * h, im + at + 3 * h, wc, ws, vc, vs, h);
        }
    }
    // An odd stage left: the last, on its own.
    if (h < m) {
        one_stage<Backward>(re, im, re + h, im + h, cos_.data() + h, sin_.data() + h, h);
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
