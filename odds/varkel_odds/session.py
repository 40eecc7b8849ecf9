"""One session of the strategy, asked every question of the package.

A `Session` is its settings (`Settings`: checked once by the engine, with
its lines and its words) and every question as a method: a figure printed
beside another then cannot come from other settings, and the odds, the
length, the yardsticks, the sampled sessions, the ranking of chips, the map
and the season of one `Session` all start where it starts (its `state`,
when it is a session in progress).  Each method's keywords are its limits
and what the question itself takes; the settings are the session's.
"""

from __future__ import annotations

import dataclasses
from collections.abc import Sequence

from .defaults import (DEFAULT_LENGTH_SESSIONS, DEFAULT_MAX_MEMORY, DEFAULT_MAX_OPERATIONS, DEFAULT_MAX_SAMPLED_SPINS,
                       DEFAULT_MAX_SEASON_OPERATIONS, DEFAULT_MAX_STATE_SPINS, DEFAULT_MAX_STATES, DEFAULT_QUANTILES,
                       ESTIMATE_SESSIONS)
from .goal_map import GoalMap, map_of
from .history import History, Results, history_of
from .keywords import renamed_keywords
from .length import SessionLength, length_of
from .odds import SessionOdds, solve
from .ranking import Ranking, ranking_of
from .risk import PotForRisk, pot_of
from .sampling import SimulatedOdds, simulated
from .season import SeasonOutlook, season_of
from .settings import Number, Progress, Settings
from .steps import Progression, progression_of
from .systems import SystemName, Systems, systems_of
from .yardsticks import Yardsticks, yardsticks_of


@dataclasses.dataclass(frozen=True, slots=True, repr=False)
class Session(Settings):
    __doc__ = Settings.__doc__

    def at(self, balance: Number, peak: Number, step: int | None = None, *, each: Number | None = None,
           total: Number | None = None, stake: object = None) -> Session:
        """The same session, in progress at this balance, best balance and
        step: the step of the next spin (1 after a win that reaches a new
        best balance; `steps()` lists them), or instead the stake that step
        places, where exactly one step places it: `each=` on one chance, or
        `total=` on all three together (else ArgumentValueError, naming the
        steps it could be).  Checked as any state is, without solving
        anything."""
        if stake is not None:  # a stake of which kind? the two differ threefold
            raise TypeError("at() takes the stake as each= (on one chance) or total= (the spin's whole stake), "
                            "not stake=")
        if step is None:
            step = self.steps().step_of(each=each, total=total)
        elif each is not None or total is not None:
            raise TypeError("at() takes the step, or its stake as each= or total=, one of them")
        return dataclasses.replace(self, state=(balance, peak, step))

    def odds(self, *, max_states: float = DEFAULT_MAX_STATES, max_memory: float = DEFAULT_MAX_MEMORY,
             threads: int | None = None, progress: Progress | None = None) -> SessionOdds:
        """The exact odds of the session: the chance of the goal, of each
        stop, what a session costs and how its balance ends
        (`SessionOdds`).

        max_states, max_memory: a solve whose passes could visit more
        states, or hold more bytes (its tables by step included), than these
        is refused at once with SolveLimitError, before any work.  threads:
        the worker threads of a large solve (None: one per CPU this process
        may use; 1: the calling thread), never more than those CPUs, than the
        solve has blocks to share out, nor than its size feeds; the figures
        are the same bits for any count.  progress: called on the calling thread now and then with
        the share of the work done, rising from 0.0 to 1.0; an exception it
        raises stops the solve.  A large solve runs without the
        interpreter's lock, so other Python threads go on; Ctrl-C stops it.

        The figures are exact up to `error_bound`: every probability (the
        three end chances, each entry of `final_balances` and
        `max_balances`) is within it of the chain's true value.  It adds
        what states too unlikely to follow hold (`neglected`), what
        Conservative mode's iterations leave unaccounted (`residual`), and a
        bound on the rounding of the arithmetic.

        Raises ArgumentValueError or ArgumentTypeError naming the argument
        refused; SolveLimitError (a ValueError) for a session too large to
        solve within the limits.
        """
        return solve(self, max_states=max_states, max_memory=max_memory, threads=threads, progress=progress)

    @renamed_keywords(max_work="max_state_spins", max_sample_work="max_sampled_spins")
    def length(self, *, quantiles: Sequence[float] = DEFAULT_QUANTILES,
               max_state_spins: float = DEFAULT_MAX_STATE_SPINS, sessions: int = DEFAULT_LENGTH_SESSIONS,
               seed: int = 0, max_sampled_spins: float = DEFAULT_MAX_SAMPLED_SPINS,
               max_states: float = DEFAULT_MAX_STATES, max_memory: float = DEFAULT_MAX_MEMORY,
               threads: int | None = None, progress: Progress | None = None) -> SessionLength:
        """How many spins the session plays (`SessionLength`): the mean, the
        standard deviation and the `quantiles` (each the least t with
        P(spins <= t) >= q, 0 < q < 1).  From a session in progress the
        figures count the spins still to play.

        The mean and the standard deviation are exact, from the solve, which
        max_states and max_memory limit as in `odds` (SolveLimitError).  The
        quantiles are exact when the pass over the chain spin by spin needs
        at most `max_state_spins` states moved, all spins counted (its need
        is estimated from the exact mean and deviation before it starts, and
        its work is counted as it goes) and its states fit max_memory.
        Otherwise they are sampled from `sessions` sessions (spins from
        mt19937_64 seeded with `seed`, as in `simulate`).
        max_state_spins=0 always samples.  The sampling is bounded as
        `simulate`'s is, by `max_sampled_spins` spins: a run whose sessions
        x the exact mean passes it is refused with SolveLimitError (limit
        "sampled_spins") before it starts, saying how long it would take.
        (max_work and max_sample_work, the old names of max_state_spins and
        max_sampled_spins, still work, with a DeprecationWarning.)

        threads: the worker threads of the solve and the pass (None: one per
        CPU this process may use; 1: the calling thread); the figures are
        the same bits for any count.  progress: called on the calling thread
        now and then with the share of the whole job done (the solve, the
        pass and any sampling, each its expected part), rising to 1.0; an
        exception it raises stops the work.  Long work runs without the
        interpreter's lock, so other Python threads go on; Ctrl-C stops it
        (KeyboardInterrupt).
        """
        return length_of(self, quantiles=quantiles, max_state_spins=max_state_spins, sessions=sessions,
                              seed=seed, max_sampled_spins=max_sampled_spins, max_states=max_states,
                              max_memory=max_memory, threads=threads, progress=progress)

    @renamed_keywords(max_work="max_operations")
    def yardsticks(self, *, max_operations: float = DEFAULT_MAX_OPERATIONS,
                   progress: Progress | None = None) -> Yardsticks:
        """The three yardsticks of the session's limits (`Yardsticks`; its
        mode plays no part).  From a session in progress all three start
        from the state's balance, with the same goal line and floor.
        SolveLimitError when a one-chance session would cover more than
        1,000,000 balances, for a base unit `odds` refuses, or when solving
        the two sessions takes more than `max_operations` operations
        (counted as they go: some 3e8 a second; limit "operations"; the same
        answer takes the same work whatever the limit; max_work, its old
        name, still works, with a DeprecationWarning).  progress: called on
        the calling thread now and then with the share of the work done
        (flat play's session the first half, bold play's the second),
        rising to 1.0; an exception it raises stops the work.  Ctrl-C stops
        a long one."""
        return yardsticks_of(self, max_operations=max_operations, progress=progress)

    @renamed_keywords(max_work="max_spins")
    def simulate(self, *, sessions: int = ESTIMATE_SESSIONS, seed: int = 0, confidence_level: float = 0.95,
                 max_spins: float = DEFAULT_MAX_SAMPLED_SPINS,
                 progress: Progress | None = None) -> SimulatedOdds:
        """Plays `sessions` sessions (from the session's state, if any) on
        spins drawn from a Mersenne Twister (mt19937_64) seeded with `seed`:
        the same seed gives the same sessions on every platform
        (`SimulatedOdds`).  `confidence_level` (between 0 and 1) sets the
        interval of the result.

        max_spins: the most spins the sessions may be expected to play
        together (max_work, its old name, still works, with a
        DeprecationWarning).  Their expected spins are known before they
        start: the exact solve's where the session solves in milliseconds,
        else a bound from the house's edge, else an estimate from the
        sessions of some four million spins played first (the same for a
        seed on every machine).  A run expected to pass it is refused at
        once with SolveLimitError (limit "spins"), saying how long it would
        take, and with `needed` a bound or, where it is one, marked an
        estimate (`estimate`).  The spins are also counted as they go: a run
        that passes four times max_spins (its sessions ran far past their
        expected length) is stopped with SolveLimitError (`at_least`).
        progress: called on the calling thread now and then with the share
        of the sessions played, rising to 1.0; an exception it raises stops
        the run.  A long run goes without the interpreter's lock, and Ctrl-C
        stops it within some 50 ms, inside a long session too."""
        return simulated(self, sessions=sessions, seed=seed, confidence_level=confidence_level,
                                 max_spins=max_spins, progress=progress)

    def steps(self, *, max_memory: float = DEFAULT_MAX_MEMORY) -> Progression:
        """The progression (`Progression`): each step that some balance
        below the goal line can still play, with its stakes and the least
        balance that plays it, as the engine's chain holds them; the state
        plays no part.  max_memory: refused with SolveLimitError when the
        steps, held in Python, could need more bytes."""
        return progression_of(self, max_memory=max_memory)

    def season(self, *, pot: Number, sessions: int | None, pot_goal: Number | None = None,
               max_operations: float = DEFAULT_MAX_SEASON_OPERATIONS, max_states: float = DEFAULT_MAX_STATES,
               max_memory: float = DEFAULT_MAX_MEMORY, threads: int | None = None,
               progress: Progress | None = None) -> SeasonOutlook:
        """A season of such sessions from one pot (`SeasonOutlook` gives
        the rule and the figures); each session plays from its start (a
        session with a state is refused).

        pot: the money put aside (an int or a float, rounded as money is; 0
        or more); a pot below one bankroll is ruined at once, no session
        played.  sessions: how many at most (1 to 1,000,000), or None for
        until ruin or the pot goal, which then must be given; the season is
        then followed to its end, exactly, however many sessions that takes.
        pot_goal: a pot at or above which the season stops, above `pot`.

        The pot's distribution is carried session by session from the
        session's exact final balances (one solve, limited by max_states
        and max_memory as in `odds`).  max_operations: the season's
        operations, a bound on which is worked out before it starts
        (SolveLimitError past it, or past max_memory); some 1e10 a second.
        threads, progress and Ctrl-C as for `odds`; the figures are the same
        bits for any count of threads.

        Raises ArgumentValueError or ArgumentTypeError naming the argument
        refused (pot, sessions, pot_goal, ...).
        """
        return season_of(self, pot=pot, sessions=sessions, pot_goal=pot_goal, max_operations=max_operations,
                              max_states=max_states, max_memory=max_memory, threads=threads, progress=progress)

    def pot_for(self, risk: float, sessions: int | None, pot_goal: Number | None = None, *,
                max_operations: float = DEFAULT_MAX_SEASON_OPERATIONS, max_states: float = DEFAULT_MAX_STATES,
                max_memory: float = DEFAULT_MAX_MEMORY, threads: int | None = None,
                progress: Progress | None = None) -> PotForRisk:
        """The least pot, in whole cents, whose season (`season`: the same
        sessions and pot goal) is ruined with a chance of at most `risk`
        (`PotForRisk`, which says why the chance of ruin never grows with
        the pot).  risk: strictly between 0 and 1.  sessions: at least 1, or
        None with a pot goal.  A pot goal that no pot below it meets the
        risk for is refused, naming the least chance of ruin among them.

        The pots are searched by bracketing and bisection, one season a
        step over the one solve's final balances; the whole search's need
        (its seasons, each one's bound) is named before it starts and
        refused past max_operations or max_memory, the solve past
        max_states or max_memory, as for `season`.  threads, progress and
        Ctrl-C as for `odds`; the figures are the same bits for any count of
        threads.

        Raises ArgumentValueError or ArgumentTypeError naming the argument
        refused (risk, sessions, pot_goal, ...).
        """
        return pot_of(self, risk=risk, sessions=sessions, pot_goal=pot_goal, max_operations=max_operations,
                      max_states=max_states, max_memory=max_memory, threads=threads, progress=progress)

    def history(self, results: Results, *, max_operations: float = DEFAULT_MAX_SEASON_OPERATIONS,
                max_states: float = DEFAULT_MAX_STATES, max_memory: float = DEFAULT_MAX_MEMORY,
                threads: int | None = None, progress: Progress | None = None) -> History:
        """Sessions of these settings that were played, held against the
        exact odds of as many (`History`): bad luck, or not.

        results: each session's final balance, or each session's balances
        spin by spin (the balance before every spin, then the final one, as
        the host's graph holds them).  Nothing is guessed: a final balance
        no session of these settings ends at, a change no spin at the step
        the session was on makes, a session that does not start at the
        bankroll, NaN or an empty list is refused with ArgumentValueError
        naming the item (`results[3]`, `results[2][41]`).

        The total's exact distribution is the season's pass without ruin
        (its work bounded before it starts, refused past max_operations or
        max_memory); threads, progress and Ctrl-C as for `odds`.
        """
        return history_of(self, results, max_operations=max_operations, max_states=max_states,
                          max_memory=max_memory, threads=threads, progress=progress)

    def systems(self, names: Sequence[SystemName] | None = None, *, max_states: float = DEFAULT_MAX_STATES,
                max_memory: float = DEFAULT_MAX_MEMORY, threads: int | None = None,
                progress: Progress | None = None) -> Systems:
        """The betting systems players compare (flat, martingale, d'Alembert,
        Fibonacci, Oscar's grind, bold play) beside Varkel, each solved
        exactly on the session's own limits from its start (`Systems` gives
        their rules), ranked by their chance of the goal with what a session
        costs beside it, and the fair line over them.  names: the systems
        asked (None: every one).  The mode changes only Varkel's row; a
        session in progress is refused.

        Each system is an absorbing chain over (balance in cents, the
        system's state), its need known before the work from its shape: a
        system past max_states or max_memory is refused alone (in
        `Systems.refused`, with the figure that lets it through), and the
        others answer.  threads, progress and Ctrl-C as for `odds`; the
        figures are the same bits for any count of threads.
        """
        return systems_of(self, names, max_states=max_states, max_memory=max_memory, threads=threads,
                          progress=progress)

    def rank(self, base_units: Sequence[Number], *, max_states: float = DEFAULT_MAX_STATES,
             max_memory: float = DEFAULT_MAX_MEMORY, threads: int | None = None,
             progress: Progress | None = None) -> Ranking:
        """The chips rated by their exact chance of reaching the goal, each
        in turn as the session's base unit (`Ranking`).  A ranking is asked
        before a session is played: a session with a state is refused.

        A chip is rated when it is at most the goal, the bankroll and the
        loss limit (tested in that order), as the host's search rates it.
        Each rated chip carries, from the same solve, what a session costs
        with it (its expected loss, that loss's share of the money staked,
        its expected spins) and the chip that dominates it, if any (see
        `Candidate`).  Limits as for `odds`; `progress(share)` covers all
        the solves.  Every chip is checked as a session's base unit, an
        error naming its item (`base_units[2]`), whatever its place; a chip
        given twice is refused; the limits are checked before any solve
        runs, in a moment: a SolveLimitError names the first rated chip's
        solve past a limit (counted from 1) and, as its need, the most of any
        of them, so that a retry at it goes through (`at_least` where some
        chip's need could not be told without making its chain: a chip of no
        whole number of cents).
        """
        return ranking_of(self, base_units, max_states=max_states, max_memory=max_memory, threads=threads,
                            progress=progress)

    def map(self, goals: Sequence[Number], losses: Sequence[Number], *, max_states: float = DEFAULT_MAX_STATES,
            max_memory: float = DEFAULT_MAX_MEMORY, threads: int | None = None,
            progress: Progress | None = None) -> GoalMap:
        """The exact chance of reaching each goal with each loss limit, and
        the expected loss of each such session (`GoalMap`); the session's
        own goal and loss limit give way to the grid's.  A map is asked
        before a session is played: a session with a state is refused.

        One solve per loss limit, with the highest goal, gives every goal's
        chance and expected loss: a session with a lower goal plays as that
        one until its balance first reaches the lower goal's line (its
        expected loss is what the solve loses in the spins played while its
        best balance is below that line).  Limits as for `odds`;
        `progress(share)` covers all the solves.  Each goal and each loss
        limit is checked as a session's, an error naming its item
        (`goals[3]`), one given twice refused, and the limits before any
        solve runs, in a moment: a SolveLimitError names the first solve past
        a limit (by its loss limit's place, from 1) and, as its need, the
        most of any of them, so that a retry at it goes through (`at_least`
        where some solve's need could not be told without making its chain:
        a base unit of no whole number of cents).
        """
        return map_of(self, goals, losses, max_states=max_states, max_memory=max_memory, threads=threads,
                             progress=progress)
