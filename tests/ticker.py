"""A Python thread that ticks beside some work: how we see that native work
lets the interpreter run other threads."""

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
