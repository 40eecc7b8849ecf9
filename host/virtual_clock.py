"""Time at the stand-in table: a virtual clock that jumps instead of waiting,
or the real one.

Both offer `time()` and `sleep(seconds)`, like the `time` module, so that the
same object can drive the table's betting windows and stand in for the
strategy's `time` during a demo or a test.
"""

from __future__ import annotations

import time as _time


class VirtualClock:
    """Seconds that pass only when someone waits: a session of hours ends at once."""

    def __init__(self, start: float = 0.0) -> None:
        self._now = float(start)

    def time(self) -> float:
        return self._now

    def sleep(self, seconds) -> None:
        if seconds < 0:
            raise ValueError("sleep length must be non-negative")
        self._now += seconds

    def wait_until(self, moment: float) -> None:
        if moment > self._now:
            self._now = float(moment)


class RealClock:
    """The wall clock: waits really wait."""

    def time(self) -> float:
        return _time.time()

    def sleep(self, seconds) -> None:
        _time.sleep(seconds)

    def wait_until(self, moment: float) -> None:
        remaining = moment - _time.time()
        if remaining > 0:
            _time.sleep(remaining)
