"""How many forward passes each method needs to solve a Conservative block's
lowered masses, (I - G) v = f, on the real blocks of a setting.

A research script, not part of the package: it needs numpy and scipy, which
the project does not depend on (`pip install numpy scipy` into any Python).
It rebuilds the chain's moves in Python (money in cents, the simulator's
rounding, as odds/engine/chain.cpp does), writes each block's plain moves as
a sparse matrix (triangular in the plain order) and its lowered moves as the
collection by shortfall, and from them the dense G and f of every block.
Each method then sees G only through passes, v -> f + G v, and is counted in
passes until the true residual ||f + G v - v||_1 is at most the tolerance,
its last pass at the answer (as a block's flows must be the answer's).

    python bench/lowered_methods.py 0.1 100 10 50 [--blocks N]

Prints, per tolerance (1e-13 and 1e-15), the mean passes per block of each
method, its least and greatest; "warm" starts a block from the block
before's solution read by shortfall, "carried" keeps the method's own
history from block to block as well.
"""

import argparse
import bisect
import math

import numpy as np
import scipy.sparse as sparse
import scipy.sparse.linalg as sparse_linalg

WIN_CHANCES = [5 / 37, 14 / 37, 14 / 37, 4 / 37]  # 0 .. 3 of three even chances, single zero


def cents(x):
    return int(round(x * 100.0))


class Chain:
    """The moves of the simulated session in cents, as the engine forms them
    (no table limit, single-zero wheel)."""

    def __init__(self, base, initial, goal, max_loss):
        initial, goal, max_loss = round(initial, 2), round(goal, 2), round(max_loss, 2)
        self.initial = cents(initial)
        line = self.initial + cents(goal)
        while (line - 1) / 100 >= initial + goal:
            line -= 1
        while line / 100 < initial + goal:
            line += 1
        self.goal_line = line
        floor_money, floor = initial - max_loss, self.initial - cents(max_loss)
        self.stake, self.payout, self.fits = [0], [[0] * 4], [0]
        step = 1
        while True:
            stake_money = round(3.0 * step * base, 2)
            self.stake.append(cents(stake_money))
            self.payout.append([0] + [cents(round(base * (step * 2.0 * w), 2)) for w in (1, 2, 3)])
            fits = floor + cents(stake_money)
            while (fits - 1) / 100 >= floor_money + stake_money:
                fits -= 1
            while fits / 100 < floor_money + stake_money:
                fits += 1
            self.fits.append(fits)
            if fits > line - 1:
                self.last_step = step - 1
                break
            step += 1
        grid = 0
        for s in range(1, self.last_step + 1):
            grid = math.gcd(grid, self.stake[s], *self.payout[s][1:])
        self.grid = grid
        lowest = min([self.initial] + [self.fits[s] - self.stake[s] for s in range(1, self.last_step + 1)])
        self.origin = self.initial - (self.initial - lowest + grid - 1) // grid * grid
        self.first_peak = (self.initial - self.origin) // grid
        self.last_peak = (line - 1 - self.origin) // grid
        self.net = [None] + [[(self.payout[s][w] - self.stake[s]) // grid for w in range(4)]
                             for s in range(1, self.last_step + 2)]

    def balance(self, i):
        return self.origin + i * self.grid

    def index_at_or_above(self, c):
        return -((self.origin - c) // self.grid)

    def lowered(self, peak, balance, step):
        """The step after a gain to `balance` below `peak` at `step`."""
        target = cents(round(3.0 * (peak / 100 - balance / 100), 2))
        top = min(step, len(self.stake))
        found = bisect.bisect_left(self.stake, target, 1, top)
        return found if found < top else step


def block_system(chain, p):
    """(shortfalls, G, f) of the block of peak index p, over the shortfalls
    whose lowered state the block holds."""
    peak = chain.balance(p)
    first, offset, size = [None], [0], 0
    for step in range(1, chain.last_step + 1):
        start = max(chain.index_at_or_above(chain.fits[step]), 0)
        if start > p:
            break
        first.append(start)
        offset.append(size)
        size += p - start + 1
    rows = len(first) - 1

    def at(step, i):
        return offset[step] + i - first[step]

    def live(i, step):
        return chain.fits[step] <= chain.balance(i) < chain.goal_line

    plain, collected = ([], [], []), ([], [], [])
    for step in range(1, rows + 1):
        net = chain.net[step]
        for i in range(first[step], p + 1):
            for wins in (0, 1):
                j = i + net[wins]
                if step < rows and j >= first[step + 1] and live(j, step + 1):
                    for part, value in zip(plain, (at(step + 1, j), at(step, i), WIN_CHANCES[wins])):
                        part.append(value)
            for wins in (2, 3):
                j = i + net[wins]
                if j >= p:
                    continue
                target = collected if chain.lowered(peak, chain.balance(j), step) != step else plain
                to = j if target is collected else at(step, j)
                for part, value in zip(target, (to, at(step, i), WIN_CHANCES[wins])):
                    part.append(value)
    moves = sparse.csc_matrix((plain[2], (plain[0], plain[1])), shape=(size, size))
    collect = sparse.csr_matrix((collected[2], (collected[0], collected[1])), shape=(p + 1, size))
    landing = {}
    for j in range(p):
        step = chain.lowered(peak, chain.balance(j), 10**9)
        if step <= rows and j >= first[step] and live(j, step):
            landing[j] = at(step, j)
    balances = np.array(sorted(landing))
    inject = sparse.csr_matrix((np.ones(len(balances)), ([landing[j] for j in balances], range(len(balances)))),
                               shape=(size, len(balances)))
    solver = sparse_linalg.splu(sparse.identity(size, format="csc") - moves, permc_spec="NATURAL",
                                diag_pivot_thresh=0.0)
    entry = np.zeros(size)
    entry[at(1, p)] = 1.0
    f = (collect @ solver.solve(entry))[balances]
    g = np.zeros((len(balances), len(balances)))
    for a in range(0, len(balances), 64):
        g[:, a:a + 64] = (collect @ solver.solve(inject[:, a:a + 64].toarray()))[balances]
    return p - balances, g, f


class Passes:
    def __init__(self, g, f):
        self.g, self.f, self.count = g, f, 0

    def __call__(self, v):
        self.count += 1
        return self.f + self.g @ v


def l1(x):
    return float(np.abs(x).sum())


def richardson(passes, x, tol, _state):
    while True:
        r = passes(x) - x
        if l1(r) <= tol or passes.count >= 500:
            return x
        x = x + r


def gmres(passes, x, tol, _state, m=30):
    """Restarted GMRES; G w as f + G (x + w) - (f + G x); each restart ends
    with a pass at the new x."""
    base = passes(x)
    r = base - x
    while l1(r) > tol and passes.count < 500:
        beta = np.linalg.norm(r)
        basis, h = [r / beta], np.zeros((m + 1, m))
        for k in range(m):
            w = basis[k] - (passes(x + basis[k]) - base)
            for j in range(k + 1):
                h[j, k] = basis[j] @ w
                w = w - h[j, k] * basis[j]
            h[k + 1, k] = np.linalg.norm(w)
            rhs = np.zeros(k + 2)
            rhs[0] = beta
            y = np.linalg.lstsq(h[:k + 2, :k + 1], rhs, rcond=None)[0]
            if h[k + 1, k] < 1e-300 or np.linalg.norm(h[:k + 2, :k + 1] @ y - rhs) <= 0.3 * tol:
                break
            basis.append(w / h[k + 1, k])
        x = x + np.array(basis[:len(y)]).T @ y
        base = passes(x)
        r = base - x
    return x


def bicgstab(passes, x, tol, _state):
    base_x = x.copy()
    base = passes(x)
    r = base - x
    while l1(r) > tol and passes.count < 500:
        def apply(w):
            return w - (passes(base_x + w) - base)
        shadow, rho, alpha, omega = r.copy(), 1.0, 1.0, 1.0
        v, p = np.zeros_like(x), np.zeros_like(x)
        while passes.count < 500:
            rho_next = shadow @ r
            p = r + (rho_next / rho) * (alpha / omega) * (p - omega * v)
            rho = rho_next
            v = apply(p)
            alpha = rho / (shadow @ v)
            s = r - alpha * v
            t = apply(s)
            omega = (t @ s) / (t @ t)
            x = x + alpha * p + omega * s
            r = s - omega * t
            if l1(r) <= 0.3 * tol:
                break
        base_x, base = x.copy(), passes(x)
        r = base - x
    return x


def anderson(passes, x, tol, state, depth=4, carried=False, precondition=None):
    """Anderson mixing on x -> x + M (f + G x - x), cut at zero; `carried`
    keeps the history across blocks."""
    m = precondition or (lambda r: r)
    g = passes(x)
    r = g - x
    z = m(r)
    history = [(remap(a, state["shortfalls"]), remap(b, state["shortfalls"])) for a, b in state.get("history", [])] \
        if carried else []
    while l1(r) > tol and passes.count < 500:
        step = x + z
        if history:
            dx, dz = (np.array(h).T for h in zip(*history))
            step = step - (dx + dz) @ np.linalg.lstsq(dz, z, rcond=None)[0]
        step = np.maximum(step, 0.0)
        g = passes(step)
        r_next = g - step
        z_next = m(r_next)
        history = (history + [(step - x, z_next - z)])[-depth:]
        x, r, z = step, r_next, z_next
    if carried:
        state["history"] = [(dict(zip(state["shortfalls"], a)), dict(zip(state["shortfalls"], b)))
                            for a, b in history]
    return x


def broyden(passes, x, tol, state):
    """Inverse Broyden ("good"), its matrix carried across blocks."""
    h = remap_matrix(state["H"], state["H_shortfalls"], state["shortfalls"]) if "H" in state \
        else np.eye(len(x))
    r = passes(x) - x
    while l1(r) > tol and passes.count < 500:
        step = np.maximum(x + h @ r, 0.0)
        r_next = passes(step) - step
        s, y = step - x, r - r_next
        hy = h @ y
        if abs(s @ hy) > 1e-300:
            h += np.outer(s - hy, s @ h) / (s @ hy)
        x, r = step, r_next
    state["H"], state["H_shortfalls"] = h, state["shortfalls"]
    return x


def exact_previous(passes, x, tol, state):
    """(I - G)^-1 of the block before as the preconditioner: what reuse from
    one block to the next can at best give."""
    previous = state.get("previous_g")
    if previous is None:
        inverse = None
    else:
        g = remap_matrix(previous[0], previous[1], state["shortfalls"], fill=0.0)
        inverse = np.linalg.inv(np.eye(len(x)) - g)
    state["previous_g"] = (state["g"], state["shortfalls"])
    while True:
        r = passes(x) - x
        if l1(r) <= tol or passes.count >= 500:
            return x
        x = np.maximum(x + (r if inverse is None else inverse @ r), 0.0)


def reference(passes, x, tol, state, run=128):
    """The engine's method: a reference block's exact (I - G)^-1 over the
    shortfalls that matter, built by one pass per shortfall at the first
    block of each run, then Anderson mixing preconditioned by it."""
    if state["index"] % run == 0:
        g0 = passes(x)
        keep = np.where((g0 > tol * 1e-3) | (x > tol * 1e-3))[0]
        columns = np.array([passes(x + np.eye(len(x))[k]) - g0 for k in keep]).T
        state["ref"] = (np.linalg.inv(np.eye(len(keep)) - columns[keep]), state["shortfalls"][keep])
        passes.count -= 1  # the solve below evaluates the start again; the engine does not
    inverse, covered = state["ref"]
    where = {d: k for k, d in enumerate(covered)}
    slots = [k for k, d in enumerate(state["shortfalls"]) if d in where]
    rows = [where[state["shortfalls"][k]] for k in slots]
    local = inverse[np.ix_(rows, rows)]

    def precondition(r):
        out = r.copy()
        out[slots] = local @ r[slots]
        return out
    return anderson(passes, x, tol, state, precondition=precondition)


def remap(by_shortfall, shortfalls):
    return np.array([by_shortfall.get(d, 0.0) for d in shortfalls])


def remap_matrix(matrix, old, new, fill=1.0):
    where = {d: k for k, d in enumerate(old)}
    index = np.array([where.get(d, -1) for d in new])
    out = np.eye(len(new)) * fill
    ok = np.where(index >= 0)[0]
    out[np.ix_(ok, ok)] = matrix[np.ix_(index[ok], index[ok])]
    return out


METHODS = [
    ("Richardson (the sweeps before)", richardson, False),
    ("Richardson", richardson, True),
    ("GMRES(30)", gmres, False),
    ("GMRES(30)", gmres, True),
    ("BiCGSTAB", bicgstab, False),
    ("BiCGSTAB", bicgstab, True),
    ("Anderson, depth 4", anderson, False),
    ("Anderson, depth 4", anderson, True),
    ("Anderson, depth 20, carried", lambda *a: anderson(*a, depth=20, carried=True), True),
    ("Broyden, carried", broyden, True),
    ("exact inverse of the block before", exact_previous, True),
    ("reference per 128 blocks + Anderson", reference, True),
]


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("settings", nargs=4, type=float, metavar="BASE INITIAL GOAL MAX_LOSS")
    parser.add_argument("--blocks", type=int, default=None, help="only the first N blocks")
    options = parser.parse_args(argv)
    chain = Chain(*options.settings)
    peaks = range(chain.first_peak, chain.last_peak + 1)
    blocks = [block_system(chain, p) for p in list(peaks)[:options.blocks]]
    largest = max(len(b[0]) for b in blocks)
    spectral = max(max(abs(np.linalg.eigvals(b[1]))) for b in blocks)
    print(f"{tuple(options.settings)}: {len(blocks)} blocks, up to {largest} shortfalls, "
          f"spectral radius of G up to {spectral:.3f}")
    for tol in (1e-13, 1e-15):
        for name, method, warm in METHODS:
            state, counts, previous = {}, [], None
            for index, (shortfalls, g, f) in enumerate(blocks):
                state.update(index=index, shortfalls=shortfalls, g=g)
                start = remap(previous, shortfalls) if warm and previous else np.zeros(len(shortfalls))
                passes = Passes(g, f)
                previous = dict(zip(shortfalls, method(passes, start, tol, state)))
                counts.append(passes.count)
            print(f"  tol {tol:.0e}  {name:37} {'warm' if warm else 'cold'}  passes per block "
                  f"{np.mean(counts):6.2f}  ({min(counts)} to {max(counts)})", flush=True)


if __name__ == "__main__":
    main()
