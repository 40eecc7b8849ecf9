"""A Python thread that ticks beside some work: how we see that native work
lets the interpreter run other threads; how it reports its progress; and a
Ctrl-C that comes while it runs."""

import contextlib
import signal
import threading
import time


def ticks_beside(work):
    """Runs `work()` while another thread ticks every 2 ms (taking the
    interpreter's lock for each tick).  Returns the ticks that came while
    the work ran, and its seconds."""
    ticks = []
    done = threading.Event()

    def tick():
        while not done.is_set():
            ticks.append(time.perf_counter())
            time.sleep(0.002)

    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        started = time.perf_counter()
        work()
        seconds = time.perf_counter() - started
    finally:
        done.set()
        ticker.join()
    return sum(started <= t <= started + seconds for t in ticks), seconds


def ran_beside(work):
    """Whether a ticking thread ran all along the work: held, the
    interpreter would let it in once in the whole work."""
    ticks, seconds = ticks_beside(work)
    return ticks >= min(10, seconds / 0.01), (ticks, seconds)


def progress_shares(work):
    """The shares `work(progress)` reports, checked as every long function
    must report them: on the calling thread, never falling, 1.0 last."""
    calls = []
    work(lambda share: calls.append((threading.get_ident(), share)))
    shares = [share for _, share in calls]
    assert {ident for ident, _ in calls} == {threading.get_ident()}, calls
    assert shares == sorted(shares) and shares[-1] == 1.0 and 0.0 <= shares[0], shares
    return shares


@contextlib.contextmanager
def ctrl_c_after(seconds):
    """A Ctrl-C `seconds` from now, while the block runs: SIGINT raised on a
    thread of its own, as Windows runs a console's Ctrl-C handler (and as a
    POSIX signal lands on whichever thread it finds), whose handler raises
    KeyboardInterrupt on the main thread.  Yields the list that receives the
    moment the handler ran.  The work must let go of the interpreter's lock
    for the thread to raise it, as long work does."""
    fired = []

    def interrupt(signum, frame):
        fired.append(time.perf_counter())
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGINT, interrupt)
    timer = threading.Timer(seconds, signal.raise_signal, (signal.SIGINT,))
    timer.start()
    try:
        yield fired
    finally:
        timer.cancel()
        timer.join()
        signal.signal(signal.SIGINT, previous)


class Enough(Exception):
    """Raised by `stop_at_once`: what stops the work is the callback's own error."""


def stop_at_once(share):
    """A progress callback that stops the work at its first report."""
    if share < 1.0:
        raise Enough
