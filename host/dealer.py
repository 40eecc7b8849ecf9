"""The game at the stand-in table: betting windows on a clock, the wheel, and
the player's money as the table itself counts it.

A round of the table: betting is open for `betting_seconds`, then the wheel
spins for `spin_seconds` and the next window opens.  The host's calls behave
as a careful screen reader would:

    can_I_bet        waits for an open window and answers True
                     (False for the refusals a test asks for)
    bet_time_closed  waits for the window to close, then spins the wheel and
                     settles what stands on the felt (`virtual_table.TABLE.bets`)
    result_check     the number of the last spin

The table keeps its own account of the player's money: what was on the felt
when the wheel spun is taken, and each winning even chance pays its stake
twice (the stake back and as much again).  A session's bookkeeping can be
held against `money` and against the record of every settled round.
"""

from __future__ import annotations

import random
from dataclasses import dataclass, field
from decimal import Decimal

import virtual_table
from chip_table import money as exact
from virtual_clock import VirtualClock

RED = frozenset({1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36})


def winning_chances(number: int) -> frozenset[str]:
    """The even chances that `number` wins; a zero wins none."""
    if not 1 <= number <= 36:
        return frozenset()
    return frozenset({
        "red" if number in RED else "black",
        "even" if number % 2 == 0 else "odd",
        "low" if number <= 18 else "high",
    })


@dataclass
class SettledRound:
    opened_at: float
    closed_at: float
    option: str
    stakes: dict[str, Decimal]
    number: int
    staked: Decimal
    paid: Decimal
    money_after: Decimal


@dataclass
class Dealer:
    clock: object = field(default_factory=VirtualClock)
    betting_seconds: float = 15.0
    spin_seconds: float = 10.0
    seed: int | None = None
    results: list[int] = field(default_factory=list)  # numbers to spin first, then the random wheel
    money: Decimal = Decimal(0)  # the player's money at the table
    light_polls: int = 0  # how many `is_light` answers are True before the light goes off
    min_seconds_left: float = 3.0  # a window closing sooner than this is let go

    def __post_init__(self) -> None:
        self.money = exact(self.money)
        self.results = list(self.results)
        self.wheel = random.Random(self.seed)
        self.first_window = self.clock.time()
        self.rounds: list[SettledRound] = []
        self.refusals = 0
        self.muted = False
        self.messages: list[float] = []
        self.focus_clicks: list[tuple[float, float]] = []
        self._window: float | None = None  # opening time of the window the bets go into
        self._unread: int | None = None

    # -- windows --------------------------------------------------------------------------------

    @property
    def cycle(self) -> float:
        return self.betting_seconds + self.spin_seconds

    def window_opening(self, moment: float) -> float:
        """When the window around `moment` opened (or the last one before it)."""
        passed = max(0.0, moment - self.first_window)
        return self.first_window + (passed // self.cycle) * self.cycle

    def refuse_bets(self, times: int = 1) -> None:
        """The next `times` asks before a round's bets find no open window."""
        self.refusals += times

    def can_I_bet(self, option: str) -> bool:
        if self.refusals and self._unread is None:
            # The host looked for a window and gave up: a whole cycle went by.
            self.refusals -= 1
            self.clock.sleep(self.cycle)
            return False
        now = self.clock.time()
        opening = self.window_opening(now)
        if now > opening + self.betting_seconds - self.min_seconds_left:
            opening += self.cycle
            self.clock.wait_until(opening)
        self._window = opening
        return True

    def bet_time_closed(self, option: str) -> bool:
        if self._window is None:
            raise RuntimeError("bet_time_closed before any betting window was found")
        closing = self._window + self.betting_seconds
        if self.clock.time() > closing:
            raise RuntimeError("bets were still being placed after betting closed: the table would refuse them")
        self.clock.wait_until(closing)
        self._spin(option, self._window, closing)
        self._window = None
        # The wheel turns until the next window opens.
        return True

    def result_check(self) -> int:
        if self._unread is None:
            raise RuntimeError("result_check with no spin since the last reading")
        number, self._unread = self._unread, None
        return number

    def _spin(self, option: str, opened_at: float, closed_at: float) -> None:
        felt = virtual_table.TABLE.bets
        stakes = felt.standing()
        number = self.results.pop(0) if self.results else self.wheel.randrange(37)
        wins = winning_chances(number)
        staked = felt.total()
        paid = sum((2 * stake for chance, stake in stakes.items() if chance in wins), Decimal(0))
        self.money = self.money - staked + paid
        self.rounds.append(SettledRound(opened_at, closed_at, option, stakes, number, staked, paid, self.money))
        felt.clear()
        self._unread = number

    # -- the screen -----------------------------------------------------------------------------

    def is_light(self) -> bool:
        if self.light_polls > 0:
            self.light_polls -= 1
            return True
        return False

    def mute(self) -> None:
        self.muted = True

    def speak_message(self) -> None:
        self.messages.append(self.clock.time())

    def click_at(self, x, y) -> None:
        self.focus_clicks.append((x, y))


DEALER = Dealer()


def format_time(seconds) -> str:
    """Whole seconds as H:MM:SS."""
    seconds = int(seconds)
    hours, rest = divmod(seconds, 3600)
    minutes, seconds = divmod(rest, 60)
    return f"{hours}:{minutes:02d}:{seconds:02d}"
