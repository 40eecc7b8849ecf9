"""Long work that always answers: settings whose sampling, yardsticks,
season, search for a pot or history would run for minutes or hours either
stop on Ctrl-C at once or are refused before they start; the interpreter
stays free for other threads; the glue gives the lock back when a callback
raises; the tables by step count against max_memory before they are made;
a refusal names the whole call's need, so that a retry at it goes through;
every long entry reports its progress, and a slow progress callback costs
only its own time."""

import json
import subprocess
import sys
import textwrap
import time
import warnings

import pytest

from ticker import Enough, progress_shares, ran_beside, stop_at_once
from varkel_odds import (Session, SolveLimitError, _engine, goal_map, rank_base_units, session_length, session_odds,
                         simulate_odds, yardsticks)

# Each case runs in a process of its own, so that a hang fails the test
# (by its timeout) rather than the suite.  The call is a Python expression.
RUNNER = textwrap.dedent("""
    import json, os, signal, sys, threading, time
    from varkel_odds import *
    from varkel_odds import _engine
    call, interrupt_after = sys.argv[1], float(sys.argv[2])
    fired = []
    def interrupt(signum, frame):
        fired.append(time.perf_counter())
        raise KeyboardInterrupt
    if interrupt_after > 0:  # a Ctrl-C, as ticker.ctrl_c_after makes it
        signal.signal(signal.SIGINT, interrupt)
        threading.Timer(interrupt_after, signal.raise_signal, (signal.SIGINT,)).start()
    started = time.perf_counter()
    outcome = {}
    try:
        eval(call)
        outcome["ended"] = "answered"
    except KeyboardInterrupt:
        outcome["ended"] = "interrupted"
        outcome["after_signal"] = time.perf_counter() - fired[0]
    except SolveLimitError as e:
        outcome.update(ended="refused", limit=e.limit, message=str(e))
    outcome["seconds"] = time.perf_counter() - started
    print(json.dumps(outcome), flush=True)
    # A KeyboardInterrupt that went through eval() sets the exit status to
    # that of an interrupted interpreter, caught or not.
    os._exit(0)
""")


def run(call, interrupt_after=0.0):
    done = subprocess.run([sys.executable, "-c", RUNNER, call, str(interrupt_after)],
                          capture_output=True, encoding="utf-8", timeout=120)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


# The engine's own entries take every limit by keyword, the package's defaults aside.
ENGINE_LIMITS = "max_states=1e11, max_memory=4e9, threads=None, progress=None"

# (call, how it ends by default, the same call with its limit raised for Ctrl-C)
LONG_SETTINGS = [
    # A session of some 3e9 spins: the solve knows it in a millisecond.
    ("simulate_odds(0.00003, 100, 0.05, 0.1, sessions=1000)",
     "simulate_odds(0.00003, 100, 0.05, 0.1, sessions=1000, max_spins=1e18)"),
    ("session_length(0.00003, 100, 0.05, 0.1, max_state_spins=0)",
     "session_length(0.00003, 100, 0.05, 0.1, max_state_spins=0, max_sampled_spins=1e18)"),
    # Stakes that round to 0 cents give no edge to bound: sessions played for
    # a moment tell their length.
    ("session_length(0.0001, 100, 10, 10, max_state_spins=0)",
     "session_length(0.0001, 100, 10, 10, max_state_spins=0, max_sampled_spins=1e18)"),
    # A season of thousands of sessions over a pot of thousands of places.
    ("season_outlook(0.1, 100, 20, 50, pot=20000, sessions=3000, max_operations=1e10)",
     "season_outlook(0.1, 100, 20, 50, pot=20000, sessions=3000, max_operations=1e15)"),
    # The pot for a risk over as many sessions: seasons over pots of tens of
    # thousands of places; the total of as many sessions played.
    (f"_engine.pot_for_risk(Session(0.1, 100, 20, 50), risk=0.05, sessions=3000, pot_goal=None, {ENGINE_LIMITS}, "
     "max_operations=1e10)",
     f"_engine.pot_for_risk(Session(0.1, 100, 20, 50), risk=0.05, sessions=3000, pot_goal=None, {ENGINE_LIMITS}, "
     "max_operations=1e15)"),
    (f"_engine.history(Session(0.1, 100, 20, 50), results=[120.0] * 3000, {ENGINE_LIMITS}, max_operations=1e10)",
     f"_engine.history(Session(0.1, 100, 20, 50), results=[120.0] * 3000, {ENGINE_LIMITS}, max_operations=1e15)"),
    # Bold play with a table's limit far below the distances: a walk of
    # hundreds of stakes each way, for every method.
    ("yardsticks(0.01, 10000, 4999, 4999, max_bet_per_chance=81.18)",
     "yardsticks(0.01, 10000, 4999, 4999, max_bet_per_chance=81.18, max_operations=1e15)"),
]


@pytest.mark.parametrize(("call", "unbounded"), LONG_SETTINGS, ids=[c.split(",")[0] for c, _ in LONG_SETTINGS])
def test_long_work_is_refused_or_stops_on_ctrl_c(call, unbounded):
    refused = run(call)
    assert refused["ended"] == "refused" and refused["limit"] in ("spins", "sampled_spins", "operations"), refused
    interrupted = run(unbounded, interrupt_after=0.3)
    assert interrupted["ended"] == "interrupted", interrupted
    assert interrupted["after_signal"] < 0.5, interrupted


def test_a_sampling_refusal_says_how_long_it_would_take():
    with pytest.raises(SolveLimitError) as refused:
        simulate_odds(0.00003, 100, 0.05, 0.1, sessions=1000)
    error = refused.value
    assert error.limit == "spins" and error.allowed == 2e9
    assert error.needed == pytest.approx(1000 * session_odds(0.00003, 100, 0.05, 0.1).expected_spins, rel=1e-9)
    assert "the exact solve's mean" in str(error) and " hours at the " in str(error)
    assert "more than max_spins=2e+09 allows; raise max_spins to" in str(error)


@pytest.mark.skipif(not hasattr(__import__("signal"), "setitimer"), reason="no interval timer here")
@pytest.mark.parametrize("threads", [1, None])
def test_the_systems_stop_on_ctrl_c(threads):
    # Oscar's grind at 1-cent units: some 6.5e11 states, past the default.
    call = ("__import__('varkel_odds._engine', fromlist=['systems']).systems(Session(0.01, 100, 20, 50), "
            f"names=['oscars-grind'], max_states=1e13, max_memory=4e9, threads={threads}, progress=None)")
    interrupted = run(call, interrupt_after=0.3)
    assert interrupted["ended"] == "interrupted", interrupted
    assert interrupted["after_signal"] < 0.5, interrupted


@pytest.mark.parametrize(("call", "limit"), [
    (lambda: session_odds(0.01, 100, 1000, 1000), "states"),
    (lambda: session_odds(0.01, 100, 10, 50, max_memory=1e6), "memory"),
    (lambda: session_odds(1e-9, 100, 20, 50), "steps"),
    (lambda: simulate_odds(0.5, 100, 20, 50, sessions=10**6, max_spins=1e6), "spins"),
])
def test_every_refusal_names_its_limit_with_the_figures(call, limit):
    with pytest.raises(SolveLimitError) as refused:
        call()
    assert refused.value.limit == limit and refused.value.needed > refused.value.allowed > 0


def test_a_python_thread_runs_beside_a_few_long_sampled_sessions():
    # Some 20 sessions of about a million spins each: a count of sessions
    # that once kept the interpreter's lock for the whole run.
    ran, seen = ran_beside(lambda: simulate_odds(0.0001, 100, 10, 10, sessions=20))
    assert ran, seen


def test_a_map_refused_at_its_last_solve_lets_other_threads_run_and_names_the_whole_need():
    # A base unit of no whole number of cents has no closed form for the
    # needs: each loss limit's chain is made to learn them (some tens of
    # milliseconds each), and only the last one's is past the limit.
    losses = list(range(1000, 10001, 1000))
    sessions = [Session(0.125, 100, 1e5, loss) for loss in losses]

    def need(cell):
        # Below the tables by step the need is theirs alone (at least).
        with pytest.raises(SolveLimitError) as tables:
            _engine.check_solves([cell], max_states=1e30, max_memory=1e3, threads=None, progress=None)
        with pytest.raises(SolveLimitError) as refused:
            _engine.check_solves([cell], max_states=1e30, max_memory=tables.value.needed, threads=None,
                                 progress=None)
        return refused.value

    last, before_last = need(sessions[-1]), need(sessions[-2])
    caught = []

    def refused_map():
        with pytest.raises(SolveLimitError) as refused:
            goal_map(0.125, 100, [1e5], losses, max_states=1e30, max_memory=before_last.needed)
        caught.append(refused.value)

    ran, seen = ran_beside(refused_map)
    assert ran, seen
    error = caught[0]
    assert error.limit == "memory" and error.needed == last.needed and not error.at_least
    assert str(error).startswith(f"the solve of session 10 of 10 would hold up to {last.needed:.4g} bytes")
    _engine.check_solves(sessions, max_states=1e30, max_memory=error.needed, threads=None, progress=None)


def test_the_same_seed_plays_the_same_sessions_however_they_are_polled():
    first = simulate_odds(0.5, 100, 20, 50, sessions=20000, seed=7)
    assert first == simulate_odds(0.5, 100, 20, 50, sessions=20000, seed=7)
    assert first.goal_reached + first.loss_limit + first.table_limit == 20000


@pytest.mark.posix_resource
def test_the_tables_by_step_are_refused_before_they_are_made():
    # A million steps of tables: some 120 MB, refused at max_memory=1e6
    # without the process growing.
    script = textwrap.dedent("""
        import resource
        from varkel_odds import SolveLimitError, session_odds
        session_odds(0.5, 100, 20, 50)
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        try:
            session_odds(0.01, 20000, 10000, 19000, max_memory=1e6)
        except SolveLimitError as e:
            print(e.limit, e.needed, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before)
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    limit, needed, grown_kb = done.stdout.split()
    assert limit == "memory" and float(needed) > 1e8
    assert int(grown_kb) < 10_000, done.stdout


# A process pinned to two of the CPUs it may use asks for 1000 threads.  Its
# threads are counted by the system, as the engine's workers are not
# Python's: Linux's /proc, a Toolhelp snapshot on Windows.
PINNED_TO_TWO = textwrap.dedent("""
    import json, os, sys
    import numpy  # another library's pool of threads, as large as the machine, beside the work's
    from varkel_odds import session_odds
    from varkel_odds.cpus import _windows_affinity_mask, usable_cpus
    if sys.platform == "win32":
        import ctypes
        from ctypes import wintypes

        class THREADENTRY32(ctypes.Structure):
            _fields_ = [(name, wintypes.DWORD) for name in ("dwSize", "cntUsage", "th32ThreadID", "owner")] + [
                ("tpBasePri", wintypes.LONG), ("tpDeltaPri", wintypes.LONG), ("dwFlags", wintypes.DWORD)]

        kernel32 = ctypes.WinDLL("kernel32", use_last_error=True)
        kernel32.GetCurrentProcess.restype = kernel32.CreateToolhelp32Snapshot.restype = wintypes.HANDLE
        kernel32.SetProcessAffinityMask.argtypes = [wintypes.HANDLE, ctypes.c_size_t]
        kernel32.Thread32First.argtypes = kernel32.Thread32Next.argtypes = [wintypes.HANDLE, ctypes.c_void_p]
        kernel32.CloseHandle.argtypes = [wintypes.HANDLE]
        mask = _windows_affinity_mask()
        if bin(mask).count("1") >= 2:
            first = mask & -mask
            two = first | (mask - first) & -(mask - first)  # its two lowest CPUs
            assert kernel32.SetProcessAffinityMask(kernel32.GetCurrentProcess(), two), ctypes.get_last_error()

        def threads():
            snapshot = kernel32.CreateToolhelp32Snapshot(4, 0)  # TH32CS_SNAPTHREAD
            entry, count = THREADENTRY32(dwSize=ctypes.sizeof(THREADENTRY32)), 0
            more = kernel32.Thread32First(snapshot, ctypes.byref(entry))
            while more:
                count += entry.owner == os.getpid()
                more = kernel32.Thread32Next(snapshot, ctypes.byref(entry))
            kernel32.CloseHandle(snapshot)
            return count
    else:
        os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:2])

        def threads():
            return len(os.listdir("/proc/self/task"))
    before, counts = threads(), []
    session_odds(0.02, 100, 10, 50, threads=1000, progress=lambda share: counts.append(threads()))
    print(json.dumps([usable_cpus(), before, max(counts)]))
""")


def test_threads_are_capped_at_the_cpus_this_process_may_use():
    done = subprocess.run([sys.executable, "-c", PINNED_TO_TWO], capture_output=True, encoding="utf-8", timeout=120)
    assert done.returncode == 0, done.stderr
    cpus, before, most = json.loads(done.stdout)
    if cpus < 2:
        pytest.skip("one CPU: nothing to pin")
    assert cpus == 2
    # Two workers at most beside the threads already running (the calling
    # thread among them); a count of the machine's CPUs would start more.
    assert before < most <= before + 2, (before, most)


def test_with_lock_gives_the_lock_back_when_its_callback_raises():
    # Run apart: a lock not given back would hang the process.
    script = textwrap.dedent("""
        import threading, time
        import _varkel_checks as checks
        ticks = []
        done = threading.Event()
        def tick():
            while not done.is_set():
                ticks.append(time.perf_counter())
                time.sleep(0.002)
        ticker = threading.Thread(target=tick)
        ticker.start()
        def callback():
            raise LookupError("from the callback")
        started = time.perf_counter()
        try:
            checks.with_lock_raising(callback, 0.3)
        except LookupError as e:
            print("raised", e)
        ended = time.perf_counter()
        done.set()
        ticker.join()
        print("ticks", sum(started <= t <= ended for t in ticks))
    """)
    pytest.importorskip("_varkel_checks")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=30)
    assert done.returncode == 0, done.stderr
    raised, ticks = done.stdout.splitlines()
    assert raised == "raised from the callback"
    # The wait after the raise ran without the lock: the ticker went on.
    assert int(ticks.split()[1]) >= 20, ticks


# (what, the call with its limit, the limit's keyword, a value far below the need)
RETRIED = [
    ("a state, memory", lambda **limit: session_odds(0.5, 100, 20, 50, state=(85, 100, 7), **limit),
     "max_memory", 1e3),
    # The tables by step alone are some tenth of what the whole solve holds.
    ("one-cent units, memory", lambda **limit: session_odds(0.01, 20, 4, 10, **limit), "max_memory", 1e3),
    ("a ranking, states", lambda **limit: rank_base_units([1, 0.5, 0.2, 0.1, 0.05], 100, 20, 50, **limit),
     "max_states", 1e5),
    ("a ranking, memory", lambda **limit: rank_base_units([1, 0.5, 0.2, 0.1, 0.05], 100, 20, 50, **limit),
     "max_memory", 1e3),
    ("a map, states", lambda **limit: goal_map(0.1, 100, [5, 20], [5, 10, 20, 50], **limit), "max_states", 1e3),
    ("a map, memory", lambda **limit: goal_map(0.1, 100, [5, 20], [5, 10, 20, 50], **limit), "max_memory", 1e3),
    # No edge to bound the spins by (stakes that round to 0 cents): the need
    # is an estimate, the same for a seed on any machine.
    ("sampling by estimate", lambda **limit: simulate_odds(0.0001, 100, 10, 10, sessions=1, **limit),
     "max_spins", 1e3),
]


@pytest.mark.parametrize(("call", "keyword", "value"), [case[1:] for case in RETRIED],
                         ids=[case[0] for case in RETRIED])
def test_a_retry_at_the_figure_a_refusal_names_goes_through(call, keyword, value):
    with pytest.raises(SolveLimitError) as refused:
        call(**{keyword: value})
    first = refused.value
    assert first.needed > first.allowed == value and not first.at_least
    call(**{keyword: first.needed})
    if first.estimate:
        with pytest.raises(SolveLimitError) as again:
            call(**{keyword: value})
        assert again.value.needed == first.needed and "(an estimate)" in str(again.value)


# Long work on the calling thread (threads=1) and watched from it (threads=2),
# sampling and the yardsticks: the next poll is timed from when the callback
# returns, so that a slow callback leaves the work its poll interval.
WATCHED = {
    "solve on the calling thread": lambda progress: session_odds(0.02, 100, 10, 50, threads=1, progress=progress),
    "solve watched": lambda progress: session_odds(0.02, 100, 10, 50, threads=2, progress=progress),
    "sampling": lambda progress: simulate_odds(0.5, 100, 20, 50, sessions=200_000, progress=progress),
    "yardsticks": lambda progress: yardsticks(0.01, 10000, 4999, 4999, progress=progress),
    "systems on the calling thread": lambda progress: _engine.systems(
        Session(0.1, 100, 20, 50), names=None, max_states=1e11, max_memory=4e9, threads=1, progress=progress),
    "systems watched": lambda progress: _engine.systems(
        Session(0.1, 100, 20, 50), names=None, max_states=1e11, max_memory=4e9, threads=2, progress=progress),
}


@pytest.mark.parametrize("work", WATCHED.values(), ids=WATCHED.keys())
def test_a_slow_progress_callback_leaves_the_work_its_interval(work):
    calls = []

    def slow(share):
        entered = time.perf_counter()
        time.sleep(0.02)
        calls.append((entered, time.perf_counter(), share))

    work(slow)
    polls = [call for call in calls if call[2] < 1.0]
    assert len(polls) >= 2, calls
    # From one callback's return to the next call: a poll interval (50 ms) at
    # least, whatever the callback took.
    gaps = [after[0] - before[1] for before, after in zip(polls, polls[1:])]
    assert min(gaps) >= 0.049, gaps


@pytest.mark.parametrize("work", list(WATCHED.values())[2:] + [
    lambda progress: session_length(0.05, 100, 10, 50, max_state_spins=0, sessions=200_000, progress=progress),
], ids=["sampling", "yardsticks", "systems on the calling thread", "systems watched",
        "the length's solve, then its sampling"])
def test_every_long_entry_reports_its_progress_and_stops_when_it_raises(work):
    assert len(progress_shares(work)) > 2
    with pytest.raises(Enough):
        work(stop_at_once)


# (the call with the old keyword, its old name, the same call by the new one)
RENAMED = [
    (lambda **k: simulate_odds(0.5, 100, 20, 50, sessions=10, **k), "max_work", "max_spins"),
    (lambda **k: session_length(0.5, 100, 20, 50, sessions=10, **k), "max_work", "max_state_spins"),
    (lambda **k: session_length(0.5, 100, 20, 50, max_state_spins=0, sessions=10, **k), "max_sample_work",
     "max_sampled_spins"),
    (lambda **k: yardsticks(0.5, 100, 20, 50, **k), "max_work", "max_operations"),
]


@pytest.mark.parametrize(("call", "old", "new"), RENAMED, ids=[f"{old} as {new}" for _, old, new in RENAMED])
def test_an_old_keyword_still_works_for_a_release_and_warns(call, old, new):
    with pytest.warns(DeprecationWarning, match=f"{old}= is deprecated, it is now called {new}="):
        by_old = call(**{old: 1e9})
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert call(**{new: 1e9}) == by_old
    with pytest.raises(TypeError, match=f"got {old}= and {new}="):
        call(**{old: 1e9, new: 1e9})


def test_the_engine_takes_its_options_by_keyword_only():
    from varkel_odds import Session
    session = Session(0.5, 100, 20, 50)
    with pytest.raises(TypeError, match=r"takes exactly 1 positional argument \(5 given\)"):
        _engine.solve(session, 1e11, 4e9, None, None)  # type: ignore[misc]
    with pytest.raises(TypeError, match="missing required keyword-only argument: 'max_operations'"):
        _engine.yardsticks(session, progress=None)  # type: ignore[call-arg]
