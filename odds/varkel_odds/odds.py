"""The exact odds of one session: `session_odds` and its result."""

from __future__ import annotations

from dataclasses import dataclass
from typing import TypeAlias, Unpack

from . import _engine
from .defaults import DEFAULT_MAX_MEMORY, DEFAULT_MAX_STATES
from .session import Number, Progress, Session, SessionOptions, session_of

Distribution: TypeAlias = tuple[tuple[float, float], ...]


def _money(x: float) -> str:
    return f"{x:.2f}"


def money_span(pairs: Distribution, what: str = "balances") -> str:
    """How many amounts a distribution holds, and from which to which."""
    if not pairs:
        return f"no {what}"
    return f"{len(pairs)} {what} from {_money(pairs[0][0])} to {_money(pairs[-1][0])}"


@dataclass(frozen=True, slots=True)
class SessionOdds:
    """The exact figures of one session (`session`).

    `p_goal`, `p_loss_limit` and `p_table_limit` sum to 1: a session that
    ends at or above the goal line counts as reaching the goal (as the
    simulator answers "yes"), otherwise it stopped because the next stake no
    longer fitted above the floor, or because the table's limit refused it.
    `final_balances` holds (balance, probability) pairs, ascending;
    `max_balances` the same for the best balance a session held (its start
    included; for a session that reached the goal, its final balance).
    `states` counts the states the solve followed.  `residual` is 0 in plain
    mode; in Conservative mode it is the probability its blocks' iterations
    leave unaccounted, after `iterations` passes over blocks in all (in plain
    mode, one pass a block).  `neglected` bounds the probability held by
    states too unlikely to follow (under 1e-30 expected visits each).
    `error_bound` bounds the absolute error of every probability above, and
    `spins_error_bound` that of `expected_spins` (what the states not
    followed and the residual could add, each of their sessions at most the
    longest a session can be expected to last, and the rounding).
    `table_stop_from` is the least final balance at which the table's limit
    stops a session (None when it never does): a session that ends below the
    goal line ends at the table's limit from there up, at the floor below it.
    `losses_by_best_balance` holds (best balance, money) pairs, ascending:
    the money lost on average in the spins played while that was the
    session's best balance (each spin's stake less its expected payout), so
    that a session with a lower goal, which plays as this one until its best
    balance reaches that goal's line, loses on average the sum of those
    below the line; `losses_error_bound` bounds the error of any such sum.
    `expected_change` is the expected final balance less the start, summed
    over the final balances as each one's change from the start (so that
    no large balance cancels); `expected_final_balance` and `expected_loss`
    follow from it.  From a session in progress (`session.state`) every
    figure counts from there on.
    """

    session: Session
    p_goal: float
    p_loss_limit: float
    p_table_limit: float
    expected_spins: float
    expected_staked: float
    expected_change: float
    expected_final_balance: float
    final_balances: Distribution
    max_balances: Distribution
    states: int
    residual: float
    iterations: int
    neglected: float
    error_bound: float
    spins_error_bound: float
    table_stop_from: float | None
    losses_by_best_balance: Distribution
    losses_error_bound: float

    @property
    def expected_loss(self) -> float:
        """What a session costs on average from where it starts (the start,
        or the state's balance) to its expected end."""
        return 0.0 - self.expected_change

    @property
    def loss_share(self) -> float:
        """The expected loss as a share of the money a session stakes on
        average (0 where it stakes nothing)."""
        return self.expected_loss / self.expected_staked if self.expected_staked else 0.0

    def __repr__(self) -> str:
        solved = f"{self.states} states"
        if self.session.mode == "conservative":
            solved += f" in {self.iterations} block passes, residual {self.residual:.1e}"
        return (
            f"SessionOdds({self.session!r}: p_goal={self.p_goal:.6f}, p_loss_limit={self.p_loss_limit:.6f}, "
            f"p_table_limit={self.p_table_limit:.6f}, expected_spins={self.expected_spins:.4f}, "
            f"expected_staked={self.expected_staked:.4f}, "
            f"expected_final_balance={self.expected_final_balance:.4f}; "
            f"final balances: {money_span(self.final_balances)}; best balances: {money_span(self.max_balances)}; "
            f"{solved}, error_bound={self.error_bound:.1e})"
        )


def session_odds(
    base_unit: Number | Session,
    initial_balance: Number | None = None,
    goal: Number | None = None,
    max_loss: Number | None = None,
    *,
    max_states: float = DEFAULT_MAX_STATES,
    max_memory: float = DEFAULT_MAX_MEMORY,
    threads: int | None = None,
    progress: Progress | None = None,
    **options: Unpack[SessionOptions],
) -> SessionOdds:
    """The exact odds of a session: a `Session`, or its settings as `Session`
    takes them (the four numbers, then the rest as keywords).

    max_states, max_memory: a solve whose passes could visit more states, or
    hold more bytes (its tables by step included), than these is refused at
    once with SolveLimitError, before any work.  threads: the worker threads
    of a large solve (None: one per CPU this process may use; 1: the
    calling thread), never more than those CPUs, than the solve has blocks
    to share out, nor than its size feeds; the figures are the same bits
    for any count.  progress: called on the calling thread
    now and then with the share of the work done, rising from 0.0 to 1.0;
    an exception it raises stops the solve.  A large solve runs without the
    interpreter's lock, so other Python threads go on; Ctrl-C stops it.

    The figures are exact up to `error_bound`: every probability (the three
    end chances, each entry of `final_balances` and `max_balances`) is within
    it of the chain's true value.  It adds what states too unlikely to follow
    hold (`neglected`), what Conservative mode's iterations leave unaccounted
    (`residual`), and a bound on the rounding of the arithmetic.

    Raises ArgumentValueError or ArgumentTypeError naming the argument
    refused; SolveLimitError (a ValueError) for a session too large to solve
    within the limits.
    """
    session = session_of("session_odds", base_unit, initial_balance, goal, max_loss, options)
    result = _engine.solve(session, max_states=max_states, max_memory=max_memory, threads=threads,
                           progress=progress)
    return SessionOdds(
        session=session,
        p_goal=result.p_goal,
        p_loss_limit=result.p_loss_limit,
        p_table_limit=result.p_table_limit,
        expected_spins=result.expected_spins,
        expected_staked=result.expected_staked,
        expected_change=result.expected_change,
        expected_final_balance=session.start_balance + result.expected_change,
        final_balances=result.final_balances,
        max_balances=result.max_balances,
        states=result.states,
        residual=result.residual,
        iterations=result.iterations,
        neglected=result.neglected,
        error_bound=result.error_bound,
        spins_error_bound=result.spins_error_bound,
        table_stop_from=result.table_stop_from,
        losses_by_best_balance=result.losses_by_best_balance,
        losses_error_bound=result.losses_error_bound,
    )
