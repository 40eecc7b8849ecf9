"""A Python thread that ticks beside some work: how we see that native work
lets the interpreter run other threads; and how it reports its progress."""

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


class Enough(Exception):
    """Raised by `stop_at_once`: what stops the work is the callback's own error."""


def stop_at_once(share):
    """A progress callback that stops the work at its first report."""
    if share < 1.0:
        raise Enough
