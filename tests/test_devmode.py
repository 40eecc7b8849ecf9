"""The modules under the interpreter's development mode and the debug
allocator: a reference dropped once too often, a write past an object's
memory or a warning that the usual run hides ends the process or reaches its
standard error."""

import textwrap

# pyautogui's dependencies leave files to the collector at import; those
# warnings are theirs, so they are read with warnings off and collected before
# the modules' work starts.
PLAY = textwrap.dedent("""
    import gc, sys, warnings
    assert sys.flags.dev_mode
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ResourceWarning)
        import pyautogui
        gc.collect()
    import Varkel, demo
    assert Varkel.optimize_bet_placement("Demo Casino", "Demo Roulette", "USD", 3, 12, "demo") == ([1], [2])
    assert Varkel.optimize_bet_placement("Demo Casino", "Demo Roulette", "USD", 3, 19.2, "demo") == ([0.1], [6])
    # The estimate, the base-unit search and one whole live session with its
    # graph, record and mail, on the virtual clock, in RONDIVO_DATA_DIR.
    code = demo.main([])
    gc.collect()
    sys.exit(code)
""")


def test_estimate_placement_and_live_session_under_dev_mode_and_debug_allocator(run_python, tmp_path):
    # PYTHONDEVMODE=1 is -X dev for the child and its own children.
    done = run_python(PLAY, env={"PYTHONDEVMODE": "1", "PYTHONMALLOC": "debug",
                                 "RONDIVO_DATA_DIR": str(tmp_path / "host")}, check=False)
    assert done.returncode == 0, done.stdout + done.stderr
    assert done.stderr == ""
    assert "agrees with the session after every round" in done.stdout
    assert f"host data: {tmp_path / 'host'}" in done.stdout
    assert "% of 10,000 simulated sessions" in done.stdout
