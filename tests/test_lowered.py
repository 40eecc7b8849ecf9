"""The odds engine's solve of a Conservative block's lowered masses,
(I - G) v = f, on systems made up here with the shape of a block's (most of
a column's mass to the next lower shortfall, the rest spread, every column
summing to less than one), held against an exact solve over Fraction."""

import random
from fractions import Fraction

import pytest

checks = pytest.importorskip("_varkel_checks")

N = 12
SPECTRAL_BOUND = 0.4  # every column of G sums to at most this


def made_up_system(seed, drift=0.0):
    """(G, f): column j sends most of its mass to j - 1, the rest anywhere;
    `drift` changes every entry by up to that share, as the next block's
    does."""
    rng = random.Random(seed)
    g = [[0.0] * N for _ in range(N)]
    for j in range(N):
        weights = [rng.random() ** 4 for _ in range(N)]
        if j > 0:
            weights[j - 1] += 3.0
        total = sum(weights)
        column_sum = SPECTRAL_BOUND * rng.uniform(0.6, 1.0)
        for i in range(N):
            g[i][j] = column_sum * weights[i] / total
    f = [0.2 * rng.random() ** 2 for _ in range(N)]
    drifted = random.Random(seed + 1)
    g = [[x * (1 + drift * drifted.uniform(-1, 1)) for x in row] for row in g]
    f = [x * (1 + drift * drifted.uniform(-1, 1)) for x in f]
    return g, f


def exact_solution(g, f):
    """(I - G) v = f over Fraction, by Gauss-Jordan elimination."""
    rows = [[Fraction(int(i == j)) - Fraction(g[i][j]) for j in range(N)] + [Fraction(f[i])] for i in range(N)]
    for c in range(N):
        pivot = next(r for r in range(c, N) if rows[r][c] != 0)
        rows[c], rows[pivot] = rows[pivot], rows[c]
        for r in range(N):
            if r != c and rows[r][c] != 0:
                factor = rows[r][c] / rows[c][c]
                rows[r] = [a - factor * b for a, b in zip(rows[r], rows[c])]
    return [rows[i][N] / rows[i][i] for i in range(N)]


def solve(systems, tolerance=1e-13, max_passes=1000, reference_passes=0):
    keys = ("v", "passes", "residual", "status", "built_reference", "last_in", "last_out", "reference_passes")
    return [dict(zip(keys, r, strict=True)) for r in
            checks.solve_lowered(systems, tolerance, max_passes, reference_passes)]


@pytest.mark.parametrize("tolerance", [1e-13, 1e-15])
@pytest.mark.parametrize("reference_passes", [0, N])
@pytest.mark.parametrize("seed", [1, 2, 3])
def test_the_solve_meets_its_tolerance_and_reports_the_true_residual(seed, reference_passes, tolerance):
    g, f = made_up_system(seed)
    (result,) = solve([(g, f)], tolerance=tolerance, reference_passes=reference_passes)
    assert result["status"] == "converged"
    assert result["built_reference"] == (reference_passes > 0)
    # The answer is the last pass's input, so the flows a block keeps are
    # those of its answer, and the residual is that pass's.
    assert result["v"] == result["last_in"]
    true_residual = sum(abs(o - i) for o, i in zip(result["last_out"], result["last_in"]))
    assert result["residual"] == pytest.approx(true_residual, rel=1e-12, abs=1e-300)
    assert result["residual"] <= tolerance
    # ||v - v*||_1 <= ||(I - G)^-1||_1 * residual <= residual / (1 - bound).
    exact = exact_solution(g, f)
    error = sum(abs(Fraction(x) - y) for x, y in zip(result["v"], exact, strict=True))
    assert error <= Fraction(tolerance) / (1 - Fraction(SPECTRAL_BOUND)) + Fraction(1, 10**16)
    if reference_passes:
        # N passes build the exact inverse: one step from the first pass
        # solves the system, the next pass confirms it.
        assert result["passes"] <= N + 3


def test_a_reference_serves_the_blocks_after_the_one_that_built_it():
    systems = [made_up_system(5, drift=1e-4 * k) for k in range(8)]
    results = solve(systems, reference_passes=N)
    assert [r["built_reference"] for r in results] == [True] + [False] * 7
    assert all(r["status"] == "converged" and r["residual"] <= 1e-13 for r in results)
    # Without it, each takes many passes more.
    alone = solve(systems)
    assert max(r["passes"] for r in results[1:]) <= 4 < min(r["passes"] for r in alone[1:])
    for (g, f), result in zip(systems, results, strict=True):
        exact = exact_solution(g, f)
        assert sum(abs(Fraction(x) - y) for x, y in zip(result["v"], exact, strict=True)) <= Fraction(1, 10**12)


@pytest.mark.parametrize("reference_passes", [0, N])
def test_a_solve_out_of_passes_stops_at_an_iterate_with_its_true_residual(reference_passes):
    # The guard counts the passes that iterate, not those that build the
    # reference; no tolerance is met here.
    (result,) = solve([made_up_system(7)], tolerance=1e-300, max_passes=3, reference_passes=reference_passes)
    assert result["status"] == "out_of_passes"
    assert result["passes"] - result["reference_passes"] == 3
    assert result["built_reference"] == (reference_passes > 0)
    assert result["v"] == result["last_in"]
    true_residual = sum(abs(o - i) for o, i in zip(result["last_out"], result["last_in"], strict=True))
    assert result["residual"] == pytest.approx(true_residual, rel=1e-12)
    assert result["residual"] > 1e-300
