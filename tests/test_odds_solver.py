"""How the exact solve runs: the same bits on any number of threads, the
interpreter free while it works, Ctrl-C and a failing worker stopping it,
limits refused before the work, progress, and an error bound that holds."""

import math
import threading
import time
from fractions import Fraction

import pytest

import odds_twin
from ticker import Enough, ctrl_c_after, progress_shares, ran_beside, stop_at_once
from varkel_odds import DEFAULT_MAX_STATES, SolveLimitError, _engine, session_length, session_odds

# Long enough to be released and watched (a few hundred blocks, tens of
# millions of states), short enough for a test.
MANY_BLOCKS = (0.02, 100, 10, 50)
LONG = (0.01, 100, 10, 50)  # about two billion states: seconds


def figures(odds):
    return (odds.p_goal, odds.p_loss_limit, odds.p_table_limit, odds.expected_spins, odds.expected_staked,
            odds.final_balances, odds.max_balances, odds.states, odds.residual, odds.iterations, odds.neglected,
            odds.error_bound)


@pytest.mark.parametrize(("arguments", "options"), [
    (MANY_BLOCKS, {}),
    ((0.1, 100, 10, 50), {"mode": "conservative"}),
    ((0.05, 100, 10, 40), {"max_bet_per_chance": 2, "wheel": "double-zero"}),
])
def test_every_thread_count_gives_the_same_bits(arguments, options):
    one, two, three = (session_odds(*arguments, threads=n, **options) for n in (1, 2, 3))
    assert figures(one) == figures(two) == figures(three)
    assert one.iterations >= 100  # many blocks, merged in order


@pytest.fixture
def row_form():
    """Sets the engine's row kernels to a form for the test (skipped where the
    processor lacks it, or the build has no such hook), and back after."""
    use = getattr(_engine, "_use_row_form", None)
    if use is None:
        pytest.skip("the engine was built without the test hooks")
    forms = [form for form in ("scalar", "sse2", "avx2") if use(form)]
    widest = forms[-1]
    use(widest)

    def choose(form):
        if form not in forms:
            pytest.skip(f"no {form} on this processor")
        use(form)

    yield choose
    use(widest)


@pytest.mark.parametrize("mode", ["plain", "conservative"])
@pytest.mark.parametrize("form", ["scalar", "sse2"])
def test_every_row_form_gives_the_same_bits(row_form, form, mode):
    # The widest form against each narrower one: the solve, and the length's
    # moments and pass.
    arguments = (0.25, 100, 10, 30)
    widest = session_odds(*arguments, mode=mode), session_length(*arguments, mode=mode)
    row_form(form)
    narrower = session_odds(*arguments, mode=mode), session_length(*arguments, mode=mode)
    assert figures(narrower[0]) == figures(widest[0]) and narrower[1] == widest[1]


def test_a_python_thread_keeps_running_during_a_solve():
    ran, seen = ran_beside(lambda: session_odds(*MANY_BLOCKS, threads=1))
    assert ran, seen


def test_two_python_threads_solve_at_once():
    seen = {}

    def solve(name):
        seen[name] = []
        session_odds(*MANY_BLOCKS, threads=1, progress=lambda share: seen[name].append((time.perf_counter(), share)))

    threads = [threading.Thread(target=solve, args=(name,)) for name in ("a", "b")]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    # Each reported progress before the other had finished: they overlapped.
    first_end = min(seen["a"][-1][0], seen["b"][-1][0])
    assert all(any(t < first_end and share < 1.0 for t, share in seen[name]) for name in seen), seen


def test_progress_comes_on_the_calling_thread_rising_to_one():
    progress_shares(lambda progress: session_odds(*MANY_BLOCKS, threads=2, progress=progress))


@pytest.mark.parametrize("threads", [1, 2])
def test_an_exception_from_progress_stops_the_solve(threads):
    with pytest.raises(Enough):
        session_odds(*LONG, threads=threads, progress=stop_at_once)


@pytest.mark.parametrize("threads", [1, 2])
def test_ctrl_c_stops_a_long_solve_at_once(threads):
    with ctrl_c_after(0.3) as fired, pytest.raises(KeyboardInterrupt):
        session_odds(*LONG, threads=threads)
    stopped = time.perf_counter()
    # Within a poll or two of the signal; seconds would be the fault.
    assert stopped - fired[0] < 1.0


@pytest.mark.parametrize(("arguments", "limit"), [
    ((0.01, 100, 1000, 1000), "max_states"),
    ((0.333, 100, 45000, 50), "max_states"),
    ((0.01, 100, 10, 50), "max_memory"),
])
def test_a_setting_out_of_reach_is_refused_before_the_work(arguments, limit):
    options = {"max_memory": 1e6} if limit == "max_memory" else {}
    started = time.perf_counter()
    with pytest.raises(SolveLimitError, match=f"more than {limit}=.* raise {limit} to .* to go on") as refused:
        session_odds(*arguments, **options)
    assert refused.value.limit == limit.removeprefix("max_") and refused.value.needed > refused.value.allowed
    assert time.perf_counter() - started < 5.0  # a refusal taking seconds is the fault


# A host that sets its locale for its own numbers (a German one writes 0,5)
# sets it for every module that shares the interpreter's C runtime.
IN_A_DECIMAL_COMMA_LOCALE = """
import locale
for name in ("de_DE.UTF-8", "de_DE", "German_Germany.1252", "de-DE"):
    try:
        locale.setlocale(locale.LC_ALL, name)
        break
    except locale.Error:
        pass
if locale.localeconv()["decimal_point"] != ",":
    raise SystemExit(3)
from varkel_odds import SolveLimitError, season_outlook, session_odds
for call in (lambda: session_odds(0.01, 100, 10, 50, max_states=1e6),
             lambda: season_outlook(0.5, 100, 20, 50, pot=500, sessions=30, pot_goal=400.5)):
    try:
        call()
    except Exception as e:
        print(e)
"""


def test_messages_write_numbers_with_a_point_whatever_locale_the_host_sets(run_python):
    done = run_python(IN_A_DECIMAL_COMMA_LOCALE, check=False)
    if done.returncode == 3:
        pytest.skip("no locale here writes a decimal comma")
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        "the solve would visit up to 5.054e+09 states, more than max_states=1e+06 allows; "
        "raise max_states to 5.054e+09 to go on",
        "pot_goal must be above the pot, 500.00, not 400.50",
    ]


@pytest.mark.parametrize(("arguments", "options"), [
    (MANY_BLOCKS, {}),
    ((0.1, 100, 10, 50), {"mode": "conservative"}),
])
def test_the_error_bound_covers_what_the_ends_miss(arguments, options):
    odds = session_odds(*arguments, **options)
    missing = abs(1.0 - math.fsum((odds.p_goal, odds.p_loss_limit, odds.p_table_limit)))
    assert missing <= odds.error_bound <= 1e-10
    assert abs(1.0 - math.fsum(p for _, p in odds.final_balances)) <= odds.error_bound
    assert abs(1.0 - math.fsum(p for _, p in odds.max_balances)) <= odds.error_bound


@pytest.mark.parametrize(("arguments", "options"), [
    ((1, 100, 10, 20), {}),
    ((0.25, 10, 1.5, 2.5), {"mode": "conservative", "max_bet_per_chance": 1}),
    ((1, 100, 5, 10), {"mode": "conservative", "wheel": "double-zero"}),
])
def test_the_error_bound_holds_against_exact_fractions(arguments, options):
    exact = odds_twin.solve(*arguments, **options)
    odds = session_odds(*arguments, **options)
    for name in ("p_goal", "p_loss_limit", "p_table_limit"):
        assert abs(Fraction(getattr(odds, name)) - exact[name]) <= Fraction(odds.error_bound), name
    for (balance, p), (exact_balance, exact_p) in zip(odds.final_balances,
                                                      [pair for pair in exact["final_balances"] if pair[1]],
                                                      strict=True):
        assert balance == float(exact_balance)
        assert abs(Fraction(p) - exact_p) <= Fraction(odds.error_bound)


# (base unit, bankroll, goal, loss limit, Conservative, with the time channel)
NEEDS = [
    (0.5, 100, 20, 50, False, False),
    # A one-cent grid: the cent either way of a row's start is a place.
    (0.01, 20, 4, 10, True, True),
    # A floor off the cents' doubles, and one whose stakes leave a cent below it.
    (1, 100.1, 20, 50.05, False, False),
    (0.01, 0.1, 0.5, 0.09, False, True),
    (2, 1000, 1000, 1000, True, False),
    (1.37, 300, 30, 17.33, False, False),
]


@pytest.mark.parametrize("settings", NEEDS, ids=[str(s[:4]) for s in NEEDS])
def test_the_lines_alone_bound_a_solves_needs(settings):
    checks = pytest.importorskip("_varkel_checks")
    (states, memory), (least, most, bound_memory) = checks.solve_needs(*settings)
    assert least <= states <= most <= 1.2 * states and bound_memory == memory


def test_a_base_unit_of_no_whole_number_of_cents_has_no_closed_form_for_its_needs():
    checks = pytest.importorskip("_varkel_checks")
    assert checks.solve_needs(0.125, 100, 20, 50, False, False)[1] is None


def test_a_bankroll_of_1000_with_10_cent_chips_fits_the_default_limits():
    # Solving it takes seconds; the check before the work is what decides.
    with pytest.raises(SolveLimitError) as refused:
        session_odds(0.1, 1000, 200, 1000, max_states=1)
    needed = float(str(refused.value).split("up to ")[1].split(" states")[0])
    assert needed < DEFAULT_MAX_STATES
