#include "odds/engine/systems.hpp"

#include "odds/engine/arithmetic.hpp"
#include "odds/engine/chain.hpp"
#include "odds/engine/costs.hpp"
#include "odds/engine/row_kernels.hpp"
#include "odds/engine/threads.hpp"
#include "odds/engine/yardsticks.hpp"
#include "rules/money.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace varkel::odds {
namespace {

// Balances and stakes in units of one unit's stake, balances counted from
// the start: with a base unit of whole cents every stake is a whole number
// of them, and so is every balance a system holds.
using Units = std::int64_t;

// Past this many states a walk's counts would leave what 64-bit integers
// hold exactly; no limit lets a system through beyond it.
constexpr double most_states = 1e18;

// An Oscar's grind cycle is swept until the mass it has yet to place is at
// most this, per unit entering; what is left counts as not followed.
constexpr double cycle_left = 0x1p-52;
// A Fibonacci block is followed spin by spin until what is still in it is
// at most this, per unit entering, or for at most this many spins (what is
// left then counts as not followed): a block of 60 indices, the most a
// session of money below 1e12 can have, takes some 1,300.
constexpr double block_left = 1e-30;
constexpr int block_spins = 2000;

// The bytes bold play's solves hold per balance, for the memory limit.
constexpr double bold_bytes_per_balance = 256.0;

// The session's lines in units: where the goal test stops a system, where
// a stake of u units starts to fit above the floor, and how many units the
// table takes.
class UnitLines {
public:
    explicit UnitLines(const Lines& lines)
        : lines_(lines),
          base_unit_(lines.settings().base_unit),
          unit_(to_cents(money::round2(base_unit_))),
          start_(lines.initial()),
          goal_(ceil_div(lines.goal_line() - start_, unit_)) {
        const int pockets = lines.settings().double_zero ? 38 : 37;
        win_ = 18.0 / pockets;
        loss_ = (pockets - 18.0) / pockets;
        edge_ = (pockets - 36.0) / pockets;
        most_ = INT64_MAX / 4;
        if (const std::optional<double>& limit = lines.settings().max_bet_per_chance) {
            // The most units whose stake the table takes: a guess from the
            // division, then the test itself (it only grows stricter as the
            // stake grows).
            double guess = std::floor(lesser(*limit * 100.0 / static_cast<double>(unit_), 0x1p60));
            while (lines.table_takes_stake(money(static_cast<Units>(guess) + 1))) {
                guess += 1.0;
            }
            while (guess > 0.0 && !lines.table_takes_stake(money(static_cast<Units>(guess)))) {
                guess -= 1.0;
            }
            most_ = static_cast<Units>(guess);
        }
    }

    Cents unit() const { return unit_; }
    // The least balance at which the goal test stops a session.
    Units goal() const { return goal_; }
    // The least balance at which a stake of `stake` units fits above the
    // floor, by the loop's own test.
    Units fits(Units stake) const { return ceil_div(lines_.fits_above(money(stake)) - start_, unit_); }
    // The most units the table takes (every stake a session can hold,
    // where there is no limit).
    Units most() const { return most_; }
    double win() const { return win_; }
    double loss() const { return loss_; }
    // What a unit staked loses on average, as a share of it.
    double edge() const { return edge_; }

    // Why the loop stops before a spin of `stake` units at `balance`, with
    // `fits_from` the balance that stake fits from.
    Stop stop(Units balance, Units stake, Units fits_from) const {
        if (balance >= goal_) {
            return Stop::goal;
        }
        if (balance < fits_from) {
            return Stop::loss_limit;
        }
        return stake > most_ ? Stop::table_limit : Stop::none;
    }
    Stop stop(Units balance, Units stake) const { return stop(balance, stake, fits(stake)); }

    // The balances a session of these lines can play a unit at, from the
    // lowest to the goal: the span of every system's walk.
    Units span() const { return greater(goal_ - fits(1), Units{0}); }
    // The longest a session can be expected to last from any balance: each
    // spin stakes a unit at least and loses `edge` of what it stakes on
    // average, and no balance goes below the floor, a unit under the lowest
    // that plays (two, for the floating point's cent either side).
    double longest_spins() const { return static_cast<double>(span() + 2) / edge_ + 1.0; }

private:
    double money(Units stake) const { return money::round2(static_cast<double>(stake) * base_unit_); }

    const Lines& lines_;
    double base_unit_;
    Cents unit_;
    Cents start_;
    Units goal_;
    Units most_ = 0;
    double win_ = 0.0;
    double loss_ = 0.0;
    double edge_ = 0.0;
};

// What a system's walk adds up: the chances of its ends, the ends' change
// from the start (in units), the spins, the units staked, and the mass not
// followed.
struct Tally {
    Sum goal;
    Sum floor;
    Sum table;
    Sum change;
    Sum spins;
    Sum staked;
    double neglected = 0.0;
    double states = 0.0;

    // `mass` ending at `balance`.
    void end(Stop why, double mass, Units balance) { end(why, mass, mass * static_cast<double>(balance)); }
    // `mass` ending at balances whose sum weighted by their mass is `weighted`.
    void end(Stop why, double mass, double weighted) {
        (why == Stop::goal ? goal : why == Stop::table_limit ? table : floor).add(mass);
        change.add(weighted);
    }
    void visit(double mass, double stake) {
        spins.add(mass);
        staked.add(mass * stake);
    }
};

// The work's checkpoint now and then, and its share done.
class Beat {
public:
    Beat(Checkpoint& checkpoint, std::atomic<double>& done, double total)
        : checkpoint_(checkpoint), done_(done), total_(greater(total, 1.0)) {}

    void add(double work) {
        work_ += work;
        if (work_ >= next_) {
            next_ = work_ + 4096.0;
            done_.store(lesser(work_ / total_, 1.0), std::memory_order_relaxed);
            checkpoint_.check();
        }
    }

private:
    Checkpoint& checkpoint_;
    std::atomic<double>& done_;
    double total_;
    double work_ = 0.0;
    double next_ = 0.0;
};

// A system's figures from its tally.  `rounding`: the error its arithmetic
// may leave in a chance per spin played (each spin's mass carries a few
// roundings of its own, and the walk never adds mass, so an error made at
// one state moves no more than itself to the ends and spends no more than
// the longest expected session).  `sum_terms`: the most terms a plain sum
// of the walk adds before its total goes into a tally (that many roundings
// of the total at most).
SystemFigures figures_of(const Tally& t, const UnitLines& lines, double rounding, double sum_terms = 0.0) {
    SystemFigures f;
    const double unit = static_cast<double>(lines.unit()) / 100.0;
    f.p_goal = t.goal.value();
    f.p_floor = t.floor.value();
    f.p_table_limit = t.table.value();
    f.expected_spins = t.spins.value();
    f.expected_staked = t.staked.value() * unit;
    f.expected_change = t.change.value() * unit;
    f.states = t.states;
    const double longest = lines.longest_spins();
    const double spins = f.expected_spins;
    const double sums = sum_terms * unit_roundoff;
    f.error_bound = t.neglected + rounding * (spins + 1.0) + sums;
    f.spins_error_bound = t.neglected * longest + rounding * (2.0 * longest * spins + 1.0) + sums * spins;
    return f;
}

// A session that plays no spin: it ends where it starts.
SystemFigures stopped_at_once(Stop why) {
    Tally t;
    t.end(why, 1.0, Units{0});
    SystemFigures f;
    f.p_goal = t.goal.value();
    f.p_floor = t.floor.value();
    f.p_table_limit = t.table.value();
    return f;
}

// Flat play: a unit every spin, a walk along the balances from the lowest
// that plays a unit (lo) to the last below the goal (hi - 1), a win up and
// a loss down.  Solved by its escape chances: a_j, the chance from j of the
// goal before j - 1, from the top down, a_j = p a_(j+1) / (q + p a_(j+1)),
// and b_j, of the floor before j + 1, from the bottom up, b_j = q b_(j-1) /
// (p + q b_(j-1)); then the visits of each balance, the chance of reaching
// it over the chance of leaving it for good, p a_(j+1) + q b_(j-1).  Every
// figure is a sum, product or quotient of positive numbers: nothing
// cancels.  Each recursion's map shrinks relative errors (its slope in
// logarithms is below 1), so a's grows by some 3 roundings a balance and
// b's stays within 3 u / (1 - p / q); the chances of reaching a balance
// multiply a factor of each a balance, each factor's error that of its a or
// b damped by its slope, and the visits' relative error stays within some
// 40 roundings a balance: 64 (N + 64) u bounds it, the spins' too.
SystemFigures flat(const UnitLines& lines, Beat& beat) {
    const Stop at_start = lines.stop(0, 1);
    if (at_start != Stop::none) {
        return stopped_at_once(at_start);
    }
    const Units lo = lines.fits(1);
    const Units hi = lines.goal();
    const auto n = static_cast<std::size_t>(hi - lo);
    const double p = lines.win();
    const double q = lines.loss();
    // a_j at [j - lo], a_hi = 1 at [n]; b_j at [j - lo + 1], b_(lo-1) = 1 at [0].
    std::vector<double> up(n + 1);
    std::vector<double> down(n + 1);
    up[n] = 1.0;
    down[0] = 1.0;
    for (std::size_t i = n; i-- > 0;) {
        const double x = p * up[i + 1];
        up[i] = x / (q + x);
        const double y = q * down[n - 1 - i];
        down[n - i] = y / (p + y);
        beat.add(1.0);
    }
    auto a = [&](Units j) { return up[static_cast<std::size_t>(j - lo)]; };
    auto b = [&](Units j) { return down[static_cast<std::size_t>(j - lo + 1)]; };
    auto visits = [&](Units j, double reach) { return reach / (p * a(j + 1) + q * b(j - 1)); };

    Tally t;
    t.states = static_cast<double>(n);
    double top = 0.0;
    double bottom = 0.0;
    double reach = 1.0;
    for (Units j = 0; j < hi; ++j) {
        const double v = visits(j, reach);
        t.visit(v, 1.0);
        top = v;
        if (j == lo) {
            bottom = v;
        }
        reach *= p / (p + q * b(j - 1));
        beat.add(1.0);
    }
    reach = 1.0;
    for (Units j = 0; j > lo;) {
        reach *= q / (q + p * a(j + 1));
        --j;
        const double v = visits(j, reach);
        t.visit(v, 1.0);
        if (j == lo) {
            bottom = v;
        }
        beat.add(1.0);
    }
    t.end(Stop::goal, p * top, hi);
    t.end(Stop::loss_limit, q * bottom, lo - 1);
    SystemFigures f = figures_of(t, lines, 0.0);
    // Where a chance of reaching a balance underflows it loses its relative
    // precision, at most what a double below 2**-1000 holds a balance.
    const double relative = 64.0 * (static_cast<double>(n) + 64.0) * unit_roundoff;
    f.error_bound = relative + static_cast<double>(n) * 0x1p-1000;
    f.spins_error_bound = relative * f.expected_spins + static_cast<double>(n) * 0x1p-1000 * lines.longest_spins();
    return f;
}

// The martingale: a cycle from a unit doubles the stake after each loss
// and ends at the first win, one unit up (the win of 2^j units less the
// 1 + 2 + ... + 2^(j-1) lost before it).  So its walk is over the balances
// a cycle starts from, each a unit above the last, and a cycle from balance
// k plays its first J(k) stakes (those that fit and that the table takes),
// J growing with k: it wins with the chance 1 - q^J = p (1 + q + ... +
// q^(J-1)), summed so that nothing cancels, and otherwise stops at the
// next stake, 2^J - 1 units down.  A cycle's figures carry a rounding or
// two per stake; the walk multiplies its chance per cycle.
SystemFigures martingale(const UnitLines& lines, Beat& beat) {
    const Stop at_start = lines.stop(0, 1);
    if (at_start != Stop::none) {
        return stopped_at_once(at_start);
    }
    const double p = lines.win();
    const double q = lines.loss();
    // By the stakes played, J: the chance of losing them all, the spins a
    // cycle plays on average, and the units it stakes.
    constexpr int most_levels = 62;
    double all_lost[most_levels + 1];
    double spins[most_levels + 1];
    double staked[most_levels + 1];
    all_lost[0] = 1.0;
    spins[0] = 0.0;
    staked[0] = 0.0;
    for (int j = 0; j < most_levels; ++j) {
        all_lost[j + 1] = all_lost[j] * q;
        spins[j + 1] = spins[j] + all_lost[j];
        staked[j + 1] = staked[j] + all_lost[j] * std::ldexp(1.0, j);
    }
    // The stake after j losses, 2^j, is played from the cycle's start
    // balance fits(2^j) + 2^j - 1 on, where the table takes it: the stakes a
    // cycle plays only grow in number as its start rises.
    Units plays_from[most_levels + 1];
    int levels = 0;
    for (; levels <= most_levels; ++levels) {
        const Units stake = Units{1} << levels;
        plays_from[levels] = lines.fits(stake) + stake - 1;
        if (stake > lines.most() || plays_from[levels] >= lines.goal()) {
            break;
        }
    }
    const int last_level = lesser(levels, most_levels);
    Tally t;
    double mass = 1.0;
    int played = 0;
    for (Units k = 0; k < lines.goal(); ++k) {
        while (played < last_level && k >= plays_from[played]) {
            ++played;
        }
        // The next stake, 2^played, with 2^played - 1 lost: it does not fit,
        // or (fitting) the table refuses it.
        const Units after = k - ((Units{1} << played) - 1);
        const Stop why = k < plays_from[played] ? Stop::loss_limit : Stop::table_limit;
        t.visit(mass * spins[played], 0.0);
        t.staked.add(mass * staked[played]);
        t.states += played;
        t.end(why, mass * all_lost[played], after);
        mass *= p * spins[played];
        beat.add(static_cast<double>(played));
        if (k + 1 == lines.goal()) {
            t.end(Stop::goal, mass, k + 1);
        }
    }
    return figures_of(t, lines, 4.0 * (most_levels + 4) * unit_roundoff);
}

// d'Alembert: a unit more after a loss, a unit less after a win, never
// below one.  With F(d) = 1 + 2 + ... + (d - 1), balance + F(d) stays the
// same on a loss (the stake d taken, F(d + 1) - F(d) = d added) and grows
// by one unit on a win (d added, then d - 1 or, at d = 1, nothing taken):
// it is the count of wins.  So the states fall into blocks of equal wins,
// each reached only from the block before it, and within a block a loss
// only raises the stake: the chain has no cycle, and its mass is carried
// forward once, block by block, stake by stake ascending.  A state whose
// mass falls below `negligible` is not followed (its mass is counted).
SystemFigures dalembert(const UnitLines& lines, Beat& beat) {
    const Stop at_start = lines.stop(0, 1);
    if (at_start != Stop::none) {
        return stopped_at_once(at_start);
    }
    const double p = lines.win();
    const double q = lines.loss();
    // Stakes past `most_stake` never play: they would not fit, or the
    // table refuses them.
    const Units most_stake = lesser(lines.most(), lines.span() + 2);
    std::vector<Units> fits(static_cast<std::size_t>(most_stake) + 2);
    for (Units d = 1; d <= most_stake + 1; ++d) {
        fits[static_cast<std::size_t>(d)] = lines.fits(d);
    }
    std::vector<double> in(static_cast<std::size_t>(most_stake) + 3, 0.0);
    std::vector<double> next(in.size(), 0.0);
    in[1] = 1.0;
    Units low = 1;
    Units high = 1;
    Tally t;
    for (Units wins = 0; low <= high; ++wins) {
        Units next_low = INT64_MAX;
        Units next_high = 0;
        double carry = 0.0;
        double followed = 0.0;
        // Balance + F(d) is `wins`: the balance at stake d.
        Units balance = wins - (low - 1) * low / 2;
        for (Units d = low; d <= high || carry != 0.0; balance -= d, ++d) {
            const auto at = static_cast<std::size_t>(d);
            const double mass = in[at] + carry;
            in[at] = 0.0;
            carry = 0.0;
            if (mass == 0.0) {
                continue;
            }
            const Stop why = lines.stop(balance, d, fits[at]);
            if (why != Stop::none) {
                t.end(why, mass, balance);
                continue;
            }
            if (mass < negligible) {
                t.neglected += mass;
                continue;
            }
            t.visit(mass, static_cast<double>(d));
            followed += 1.0;
            carry = q * mass;
            const Units to = d > 1 ? d - 1 : 1;
            next[static_cast<std::size_t>(to)] += p * mass;
            next_low = lesser(next_low, to);
            next_high = greater(next_high, to);
        }
        std::swap(in, next);
        low = next_low;
        high = next_high;
        t.states += followed;
        beat.add(followed + 1.0);
    }
    return figures_of(t, lines, 16.0 * unit_roundoff);
}

// Fibonacci: stakes 1, 1, 2, 3, 5, ... by an index from 1, one up after a
// loss, two down after a win (never below 1).  With G(i) = fib(1) + ... +
// fib(i - 1), balance + G(i) stays the same on a loss and on a win at
// index 2 or more (fib(i) = fib(i - 1) + fib(i - 2)), and grows by one unit
// on a win at index 1: a block of equal balance + G(i) is entered at index
// 1 and left by a win there.  Within a block the indices that play are
// 1 .. I (the stake fits up to I; I grows with the block), and its walk
// from index 1 depends on I alone: each I's is followed spin by spin
// from a unit at index 1, until what is still in it is negligible (counted
// as not followed), and the blocks are walked in order with it.
struct FibonacciBlock {
    double exit = 0.0;    // a win at index 1: the next block
    double stop = 0.0;    // the loss at index I: the stake of I + 1 does not play
    double spins = 0.0;
    double staked = 0.0;  // units
    double left = 0.0;    // not followed
};

FibonacciBlock fibonacci_block(int top, const std::vector<double>& fib, double p, double q, Beat& beat) {
    const auto n = static_cast<std::size_t>(top);
    std::vector<double> mass(n + 2, 0.0);
    std::vector<double> next(n + 2, 0.0);
    mass[1] = 1.0;
    FibonacciBlock block;
    Sum spins;
    Sum staked;
    for (int spin = 0;; ++spin) {
        double in_block = 0.0;
        double stakes = 0.0;
        for (std::size_t i = 1; i <= n; ++i) {
            in_block += mass[i];
            stakes += mass[i] * fib[i];
        }
        if (in_block <= block_left || spin == block_spins) {
            block.left = in_block;
            break;
        }
        spins.add(in_block);
        staked.add(stakes);
        for (std::size_t i = 1; i <= n; ++i) {
            const double x = mass[i];
            if (x == 0.0) {
                continue;
            }
            mass[i] = 0.0;
            (i < n ? next[i + 1] : block.stop) += q * x;
            (i == 1 ? block.exit : next[i == 2 ? 1 : i - 2]) += p * x;
        }
        std::swap(mass, next);
        beat.add(static_cast<double>(n));
    }
    block.spins = spins.value();
    block.staked = staked.value();
    return block;
}

SystemFigures fibonacci(const UnitLines& lines, Beat& beat) {
    const Stop at_start = lines.stop(0, 1);
    if (at_start != Stop::none) {
        return stopped_at_once(at_start);
    }
    const double p = lines.win();
    const double q = lines.loss();
    // fib(i) and G(i), up to the first stake no balance below the goal fits.
    std::vector<double> fib{0.0, 1.0};
    std::vector<Units> sum_before{0, 0};
    const Units most_stake = lesser(lines.most(), lines.span() + 2);
    while (fib.back() <= static_cast<double>(most_stake)) {
        const std::size_t i = fib.size();
        sum_before.push_back(sum_before[i - 1] + static_cast<Units>(fib[i - 1]));
        fib.push_back(i == 2 ? 1.0 : fib[i - 1] + fib[i - 2]);
    }
    const int most_index = static_cast<int>(fib.size()) - 1;  // its stake never plays
    // Index i plays in block w from w = G(i) + fits(fib(i)) on, where the
    // table takes its stake: the indices a block plays only grow in number.
    std::vector<Units> plays_from(fib.size());
    for (std::size_t i = 1; i < fib.size(); ++i) {
        plays_from[i] = sum_before[i] + lines.fits(static_cast<Units>(fib[i]));
    }
    std::vector<std::unique_ptr<FibonacciBlock>> blocks(fib.size());
    Tally t;
    double mass = 1.0;
    int top = 0;
    for (Units w = 0; w < lines.goal(); ++w) {
        while (top + 1 < most_index && w >= plays_from[static_cast<std::size_t>(top + 1)] &&
               static_cast<Units>(fib[static_cast<std::size_t>(top + 1)]) <= lines.most()) {
            ++top;
        }
        auto& block = blocks[static_cast<std::size_t>(top)];
        if (!block) {
            block = std::make_unique<FibonacciBlock>(fibonacci_block(top, fib, p, q, beat));
        }
        t.visit(mass * block->spins, 0.0);
        t.staked.add(mass * block->staked);
        t.neglected += mass * block->left;
        t.states += top;
        // The loss at the top index leaves the next one's stake unplayed:
        // it does not fit, or (fitting) the table refuses it.
        const auto next = static_cast<std::size_t>(top + 1);
        const Stop why = w < plays_from[next] ? Stop::loss_limit : Stop::table_limit;
        t.end(why, mass * block->stop, w - sum_before[next]);
        mass *= block->exit;
        beat.add(1.0);
        if (w + 1 == lines.goal()) {
            t.end(Stop::goal, mass, w + 1);
        }
    }
    return figures_of(t, lines, 16.0 * unit_roundoff, static_cast<double>(most_index));
}

// Oscar's grind: a cycle's profit c (units, from 0) and a bet b (from 1), b
// at most 1 - c; a win adds b to c, and once c reaches 1 a new cycle
// starts (c = 0, b = 1), else b becomes min(b + 1, 1 - c); a loss takes b
// from c and keeps b.  A cycle ends exactly a unit up, so the cycles start
// from the balances a unit apart, one after another, and each is a chain
// of its own on (c, b), entered once: solved per unit entering, side by
// side.  Within a cycle, with u = 1 - c - b (what is left to win after a
// win at b), a loss moves u up by b at the same bet, and a win at u > b
// moves to bet b + 1 at u - b - 1: forward, bets ascending and u ascending
// within a bet.  Only a win at 1 <= u <= b goes back, to bet u at u = 0,
// one win from the cycle's end; the one at u = b comes back to the same
// bet's u = 0, whose loss led to it, and that pair is solved together as
// its two equations say.  So the mass is carried forward sweep after sweep
// in that order, what the other such wins send back waiting for the next
// sweep.  Each sweep starts with all its mass one win from the end, and
// the pair it starts in ends the cycle (a win at u = 0) with the chance
// p / (1 - p q), so that at most q^2 / (1 - p q) of it is sent back: the
// sweeps stop once what is sent back is at most cycle_left, within
// oscar_sweeps of them.
struct OscarCycle {
    double success = 0.0;
    double floor = 0.0;
    double table = 0.0;
    double floor_at = 0.0;  // their mass times the end's balance less the cycle's start, in units
    double table_at = 0.0;
    double spins = 0.0;
    double staked = 0.0;  // units
    double left = 0.0;
    double states = 0.0;
};

// The sum of x[0 .. last], four lanes side by side (one running sum would
// wait on each addition).
double lane_sum(const double* x, Units last) {
    double s[4] = {0.0, 0.0, 0.0, 0.0};
    Units u = 0;
    for (; u + 3 <= last; u += 4) {
        for (int j = 0; j < 4; ++j) {
            s[j] += x[u + j];
        }
    }
    for (; u <= last; ++u) {
        s[0] += x[u];
    }
    return (s[0] + s[1]) + (s[2] + s[3]);
}

// The sum of x[first .. last] and of each times its index, in lanes too.
void lane_sums(const double* x, Units first, Units last, double& sum, double& by_index) {
    double s[4] = {0.0, 0.0, 0.0, 0.0};
    double w[4] = {0.0, 0.0, 0.0, 0.0};
    double index[4] = {0.0, 1.0, 2.0, 3.0};
    for (int j = 0; j < 4; ++j) {
        index[j] += static_cast<double>(first);
    }
    Units u = first;
    for (; u + 3 <= last; u += 4) {
        for (int j = 0; j < 4; ++j) {
            s[j] += x[u + j];
            w[j] += index[j] * x[u + j];
            index[j] += 4.0;
        }
    }
    for (; u <= last; ++u) {
        s[0] += x[u];
        w[0] += static_cast<double>(u) * x[u];
    }
    sum = (s[0] + s[1]) + (s[2] + s[3]);
    by_index = (w[0] + w[1]) + (w[2] + w[3]);
}

int oscar_sweeps(double win, double loss) {
    const double sent_back = loss * loss / (win + loss * loss);
    return static_cast<int>(std::ceil(52.0 / std::log2(1.0 / sent_back))) + 1;
}

struct OscarSpace {
    std::vector<double> pending;
    std::vector<double> sent;  // by bet: what the wins at 1 <= u < b send back to its u = 0
    std::vector<std::size_t> level_at;
    std::vector<Units> top;  // the highest u that plays at each bet
};

OscarCycle oscar_cycle(const UnitLines& lines, const std::vector<Units>& fits, Units k, OscarSpace& space,
                       Beat& beat) {
    const double p = lines.win();
    const double q = lines.loss();
    // 1 - p q, as a sum that cannot cancel.
    const double pair = p + q * q;
    // At bet b, u plays while the balance k + 1 - u - b pays b above the floor.
    auto highest_u = [&](Units b) { return k + 1 - b - fits[static_cast<std::size_t>(b)]; };
    std::vector<Units>& top = space.top;
    std::vector<std::size_t>& level_at = space.level_at;
    top.assign(1, 0);
    level_at.assign(1, 0);
    std::size_t states = 0;
    for (Units b = 1; b <= lines.most() && static_cast<std::size_t>(b) + 1 < fits.size() && highest_u(b) >= 0; ++b) {
        top.push_back(highest_u(b));
        level_at.push_back(states);
        states += static_cast<std::size_t>(top.back()) + 1;
    }
    const auto bets = static_cast<Units>(top.size()) - 1;
    OscarCycle cycle;
    if (bets == 0) {
        cycle.floor = 1.0;  // no stake fits: only a start below the floor, which is no cycle of a session
        return cycle;
    }
    std::vector<double>& pending = space.pending;
    pending.assign(states, 0.0);
    pending[0] = 1.0;
    std::vector<double>& sent = space.sent;
    sent.assign(static_cast<std::size_t>(bets) + 1, 0.0);
    cycle.states = static_cast<double>(states);
    // Where bet b + 1 stops playing at each bet's balances (it may not play
    // at all: the table's limit, where the stake would fit).
    std::vector<Units> fit_top(static_cast<std::size_t>(bets) + 2);
    for (Units b = 1; b <= bets + 1; ++b) {
        fit_top[static_cast<std::size_t>(b)] = highest_u(b);
    }
    // Each sweep sums its figures in plain sums (one term a bet, each of at
    // most a bet's balances: sum_terms in the bound), then into these.
    Sum spins;
    Sum staked;
    Sum success;
    Sum floor;
    Sum floor_at;
    Sum table;
    Sum table_at;
    const int sweeps = oscar_sweeps(p, q);
    for (int sweep = 0;; ++sweep) {
        double swept[7] = {};  // spins, staked, success, floor, its balances, table, its balances
        for (Units b = 1; b <= bets; ++b) {
            double* row = pending.data() + level_at[static_cast<std::size_t>(b)];
            const Units last = top[static_cast<std::size_t>(b)];
            // The pair u = 0 and u = b: all that enters them from elsewhere
            // has come (from the bet below, and sent back before).
            if (b <= last) {
                row[0] = (row[0] + p * row[b]) / pair;
            }
            // The losses, u ascending: each u's mass is whole once u - b's
            // is, a bet's run of places at a time.
            for (Units u0 = b; u0 <= last; u0 += b) {
                const Units n = lesser(b, last - u0 + 1);
                double* to = row + u0;
                const double* from = row + u0 - b;
                for (Units j = 0; j < n; ++j) {
                    to[j] += q * from[j];
                }
            }
            const double visits = lane_sum(row, last);
            swept[0] += visits;
            swept[1] += visits * static_cast<double>(b);
            swept[2] += p * row[0];
            // The wins at 1 <= u < b go back to bet u, at its u = 0, for the
            // next sweep.
            double* to_bet = sent.data();
            for (Units w = 1; w <= lesser(b - 1, last); ++w) {
                to_bet[w] += p * row[w];
            }
            // The wins at u > b: on to bet b + 1 at u - b - 1, where it plays;
            // else the table's limit where the stake would fit, else the floor.
            const bool next_plays = b + 1 <= bets;
            const Units up_last = next_plays ? top[static_cast<std::size_t>(b + 1)] : -1;
            const Units fit_last = fit_top[static_cast<std::size_t>(b + 1)];
            if (next_plays) {
                double* up = pending.data() + level_at[static_cast<std::size_t>(b + 1)];
                const Units climbs = lesser(last, up_last + b + 1);
                const double* from = row + b + 1;
                for (Units j = 0; j + b + 1 <= climbs; ++j) {
                    up[j] += p * from[j];
                }
            }
            // What ends at this bet: the mass of a run of u and that mass
            // weighted by u, every term of one sign.
            const Units won_from = greater(b + 1, up_last + b + 2);
            double mass = 0.0;
            double at_u = 0.0;
            if (won_from <= last) {
                // The table's limit where the stake b + 1 would fit: u - b - 1 <= fit_last.
                const Units table_last = lesser(last, fit_last + b + 1);
                if (won_from <= table_last) {
                    lane_sums(row, won_from, table_last, mass, at_u);
                    swept[5] += p * mass;
                    swept[6] += p * (mass - at_u);
                }
                if (greater(won_from, table_last + 1) <= last) {
                    lane_sums(row, greater(won_from, table_last + 1), last, mass, at_u);
                    swept[3] += p * mass;
                    swept[4] += p * (mass - at_u);
                }
            }
            // The losses past the last u: the floor, at 1 - u - 2b.
            lane_sums(row, greater(Units{0}, last - b + 1), last, mass, at_u);
            swept[3] += q * mass;
            swept[4] -= q * (static_cast<double>(2 * b - 1) * mass + at_u);
            std::fill(row, row + last + 1, 0.0);
        }
        spins.add(swept[0]);
        staked.add(swept[1]);
        success.add(swept[2]);
        floor.add(swept[3]);
        floor_at.add(swept[4]);
        table.add(swept[5]);
        table_at.add(swept[6]);
        beat.add(static_cast<double>(states));
        double sent_back = 0.0;
        for (Units b = 1; b <= bets; ++b) {
            const auto at = static_cast<std::size_t>(b);
            sent_back += sent[at];
            pending[level_at[at]] = sent[at];
            sent[at] = 0.0;
        }
        if (sent_back <= cycle_left || sweep + 1 == sweeps) {
            cycle.left = sent_back;
            break;
        }
    }
    cycle.success = success.value();
    cycle.floor = floor.value();
    cycle.floor_at = floor_at.value();
    cycle.table = table.value();
    cycle.table_at = table_at.value();
    cycle.spins = spins.value();
    cycle.staked = staked.value();
    return cycle;
}

// The cycles' figures, walked in order from the start.
SystemFigures oscar_walk(const UnitLines& lines, const std::vector<OscarCycle>& cycles) {
    Tally t;
    double mass = 1.0;
    for (Units k = 0; k < lines.goal(); ++k) {
        const OscarCycle& c = cycles[static_cast<std::size_t>(k)];
        t.visit(mass * c.spins, 0.0);
        t.staked.add(mass * c.staked);
        t.neglected += mass * c.left;
        t.states += c.states;
        const double at = static_cast<double>(k);
        t.end(Stop::loss_limit, mass * c.floor, mass * (c.floor * at + c.floor_at));
        t.end(Stop::table_limit, mass * c.table, mass * (c.table * at + c.table_at));
        mass *= c.success;
        if (k + 1 == lines.goal()) {
            t.end(Stop::goal, mass, k + 1);
        }
    }
    // A sweep's sums: a term a bet, each of a bet's balances in four lanes.
    return figures_of(t, lines, 16.0 * unit_roundoff, static_cast<double>(lines.span()) + 8.0);
}

// The stakes Oscar's grind's cycles can bet, and where each fits.
std::vector<Units> oscar_fits(const UnitLines& lines) {
    const Units most_bet = lesser(lines.most(), (lines.span() + 4) / 2);
    std::vector<Units> fits(static_cast<std::size_t>(most_bet) + 2);
    for (Units b = 1; b <= most_bet + 1; ++b) {
        fits[static_cast<std::size_t>(b)] = lines.fits(b);
    }
    return fits;
}

// The states at most of a cycle from `k` units above the start: at bet b
// the values of u from 0 to k + 1 - b - fits(b), and fits(b) is at least
// fits(1) + b - 2 (a cent either side of the decimal sum, at most a unit).
double oscar_cycle_states(Units k, Units lowest, Units most) {
    const double depth = static_cast<double>(k - lowest);
    const double bets = lesser(static_cast<double>(most), std::floor((depth + 3.0) / 2.0));
    return bets < 1.0 ? 0.0 : bets * (depth + 4.0) - bets * (bets + 1.0);
}

// The figures of bold play, as SystemFigures.
SystemFigures from_bold(const BoldFigures& b) {
    SystemFigures f;
    f.p_goal = b.p_goal;
    f.p_floor = b.p_floor;
    f.p_table_limit = b.p_table_limit;
    f.expected_spins = b.expected_spins;
    f.expected_staked = b.expected_staked;
    f.expected_change = b.expected_change;
    f.error_bound = b.error_bound;
    f.spins_error_bound = b.spins_error_bound;
    f.states = b.balances;
    return f;
}

SystemFigures from_odds(const Odds& o) {
    SystemFigures f;
    f.p_goal = o.p_goal;
    f.p_floor = o.p_loss_limit;
    f.p_table_limit = o.p_table_limit;
    f.expected_spins = o.expected_spins;
    f.expected_staked = o.expected_staked;
    f.expected_change = o.expected_change;
    f.error_bound = o.error_bound;
    f.spins_error_bound = o.spins_error_bound;
    f.states = o.states;
    return f;
}

// A piece of the work: a system, or some of Oscar's grind's cycles.
struct Piece {
    double cost = 0.0;    // its states, about
    double memory = 0.0;  // the bytes it holds
    std::function<void(Checkpoint&, std::atomic<double>&)> run;
};

// Runs the pieces on the pace's workers, each piece on one, or on the
// calling thread: each writes only what is its own, so that the order
// they run in changes no figure.  No more run side by side than the
// largest of them fit in `max_memory` together.
void run_pieces(std::vector<Piece>& pieces, const Pace& pace, double max_memory) {
    const std::size_t n = pieces.size();
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return pieces[a].cost > pieces[b].cost;
    });
    auto done = std::make_unique<std::atomic<double>[]>(n);
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        done[i].store(0.0);
        total += pieces[i].cost;
    }
    auto share = [&] {
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            sum += pieces[i].cost * done[i].load(std::memory_order_relaxed);
        }
        return total > 0.0 ? lesser(sum / total, 1.0) : 0.0;
    };
    std::vector<double> largest;
    for (const Piece& piece : pieces) {
        largest.push_back(piece.memory);
    }
    std::sort(largest.begin(), largest.end(), std::greater<>());
    int workers = 0;
    for (double held = 0.0; static_cast<std::size_t>(workers) < n && workers < pace.threads; ++workers) {
        held += largest[static_cast<std::size_t>(workers)];
        if (held > max_memory && workers > 0) {
            break;
        }
    }
#if VARKEL_ODDS_THREADS
    if (workers > 1) {
        Crew crew;
        std::size_t next = 0;
        auto worker = [&](int) {
            StopCheckpoint checkpoint(crew.stop);
            for (;;) {
                std::size_t i = 0;
                {
                    std::lock_guard<std::mutex> lock(crew.mutex);
                    if (crew.stop || next == n) {
                        return;
                    }
                    i = order[next++];
                }
                pieces[i].run(checkpoint, done[i]);
                done[i].store(1.0, std::memory_order_relaxed);
            }
        };
        if (crew.start(workers, worker) > 0) {
            crew.watch(pace, share);
            return;
        }
    }
#endif
    CallerCheckpoint checkpoint(pace, share);
    for (std::size_t i : order) {
        checkpoint.check();
        pieces[i].run(checkpoint, done[i]);
        done[i].store(1.0, std::memory_order_relaxed);
    }
}

// The cycles one piece of Oscar's grind takes: about this many states.
constexpr double oscar_piece_states = 5e3;

}  // namespace

const char* system_name(System system) {
    switch (system) {
        case System::flat: return "flat";
        case System::martingale: return "martingale";
        case System::dalembert: return "dalembert";
        case System::fibonacci: return "fibonacci";
        case System::oscars_grind: return "oscars-grind";
        case System::bold: return "bold";
        case System::varkel: return "varkel";
    }
    return "";
}

std::optional<System> system_named(std::string_view name) {
    for (System s : every_system) {
        if (name == system_name(s)) {
            return s;
        }
    }
    return std::nullopt;
}

bool stakes_whole_cents(const Settings& settings) {
    return money::round2(settings.base_unit) == settings.base_unit;
}

SolveNeeds system_needs(const Settings& settings, System system) {
    const Lines lines(settings);
    const UnitLines units(lines);
    SolveNeeds needs;
    if (units.stop(0, 1) != Stop::none) {
        return needs;
    }
    const double span = static_cast<double>(units.span());
    const double goal = static_cast<double>(units.goal());
    const double most = static_cast<double>(units.most());
    const double most_stake = lesser(most, span + 2.0);
    switch (system) {
        case System::flat:
            // A pass for the escape chances, one for the visits.
            needs.states = 2.0 * span;
            needs.memory = 16.0 * (span + 1.0);
            break;
        case System::martingale:
            needs.states = goal * (std::floor(std::log2(greater(most_stake, 1.0))) + 2.0);
            needs.memory = 1024.0;
            break;
        case System::dalembert: {
            // At stake d the balances from fits(d) >= fits(1) + d - 2 up to
            // the goal, each in one block.
            const double stakes = lesser(most_stake, span + 1.0);
            needs.states = stakes * (span + 2.0) - stakes * (stakes + 1.0) / 2.0;
            needs.memory = 24.0 * (most_stake + 3.0);
            break;
        }
        case System::fibonacci: {
            double indices = 0.0;
            for (double a = 1.0, b = 1.0; a <= most_stake; b = a + b, a = b - a) {
                indices += 1.0;
            }
            // The walk over the blocks, and each I's block solved once.
            needs.states = goal * indices + indices * (indices + 1.0) / 2.0 * block_spins;
            needs.memory = 128.0 * (indices + 3.0);
            break;
        }
        case System::oscars_grind: {
            const Units lowest = units.fits(1);
            const double sweeps = oscar_sweeps(units.win(), units.loss());
            double states = 0.0;
            double widest = 0.0;
            if (goal <= 1e6) {
                for (Units k = 0; k < units.goal(); ++k) {
                    const double cycle = oscar_cycle_states(k, lowest, units.most());
                    states += cycle;
                    widest = greater(widest, cycle);
                }
            } else {
                // Too many cycles to count one by one: each at most the last's.
                widest = oscar_cycle_states(units.goal() - 1, lowest, units.most());
                states = goal * widest;
            }
            needs.states = states * sweeps;
            needs.memory = 8.0 * widest + 24.0 * (lesser(most, span / 2.0 + 2.0) + 3.0);
            break;
        }
        case System::bold:
        case System::varkel:
            break;
    }
    return needs;
}

// The work as planned: the refusals known before it, Varkel's chain, and
// what each system's walk needs.
struct SystemsWork::Plan {
    Plan(const Settings& s, const Limits& l) : settings(s), limits(l), lines(s) {}

    Settings settings;
    Limits limits;
    Lines lines;
    std::optional<UnitLines> units;
    std::vector<SystemAnswer> answers;
    std::vector<SolveNeeds> needs;  // by answer, for the systems that stake units
    std::optional<Chain> chain;
    std::optional<std::size_t> varkel;
    double varkel_seconds = 0.0;
    double seconds = 0.0;
};

SystemsWork::SystemsWork(const Settings& settings, const std::vector<System>& systems, const Limits& limits)
    : plan_(std::make_unique<Plan>(settings, limits)) {
    Plan& plan = *plan_;
    plan.answers.resize(systems.size());
    plan.needs.resize(systems.size());
    for (std::size_t i = 0; i < systems.size(); ++i) {
        SystemAnswer& answer = plan.answers[i];
        answer.system = systems[i];
        if (systems[i] == System::varkel) {
            // Checked as a solve is: its tables by step, its chain, its needs.
            try {
                require_step_tables(settings, limits);
                plan.chain.emplace(plan.lines);
                SolveOptions solve_options;
                solve_options.limits = limits;
                require_within(solve_needs(*plan.chain, solve_options), limits);
                plan.varkel = i;
                plan.varkel_seconds = states_bound(*plan.chain, std::nullopt) * costs::solve_state;
                plan.seconds += plan.varkel_seconds;
            } catch (const LimitExceeded& e) {
                answer.refusal = e;
                plan.chain.reset();
            }
        } else if (systems[i] == System::bold) {
            plan.seconds += bold_balances(plan.lines) * costs::yardstick_balance;
        } else {
            if (!plan.units) {
                plan.units.emplace(plan.lines);
            }
            const SolveNeeds needs = system_needs(settings, systems[i]);
            const double most = lesser(limits.max_states, most_states);
            if (needs.states > most) {
                answer.refusal = LimitExceeded{Limit::states, needs.states, most};
            } else if (needs.memory > limits.max_memory) {
                answer.refusal = LimitExceeded{Limit::memory, needs.memory, limits.max_memory};
            } else {
                plan.needs[i] = needs;
                plan.seconds += needs.states * costs::system_state;
            }
        }
    }
}

SystemsWork::~SystemsWork() = default;

double SystemsWork::seconds() const { return plan_->seconds; }

double SystemsWork::bold_balances(const Lines& lines) {
    const double unit = greater(static_cast<double>(to_cents(money::round2(lines.settings().base_unit))), 1.0);
    return greater(static_cast<double>(lines.goal_line() - lines.least_left()) / unit, 0.0) + 1.0;
}

std::vector<SystemAnswer> SystemsWork::run(const Pace& pace) {
    Plan& plan = *plan_;
    const Limits& limits = plan.limits;
    std::vector<SystemAnswer>& answers = plan.answers;
    std::vector<Piece> pieces;
    std::vector<OscarCycle> cycles;
    std::optional<std::size_t> oscar;
    std::vector<Units> oscar_fit;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        SystemAnswer& answer = answers[i];
        const System system = answer.system;
        if (answer.refusal || system == System::varkel) {
            continue;
        }
        if (system == System::bold) {
            const double balances = bold_balances(plan.lines);
            pieces.push_back(Piece{balances * costs::yardstick_balance, bold_bytes_per_balance * balances,
                                   [&plan, &answer](Checkpoint& checkpoint, std::atomic<double>& done) {
                const Limits& l = plan.limits;
                YardstickOptions bold;
                bold.max_work = l.max_states;
                bold.max_balances = std::floor(lesser(l.max_states, l.max_memory / bold_bytes_per_balance));
                // Polled at every look the solve takes: the checkpoint
                // keeps the time.
                bold.pace.interval = 0.0;
                bold.pace.poll = [&checkpoint, &done](double share) {
                    done.store(share, std::memory_order_relaxed);
                    checkpoint.check();
                    return false;
                };
                try {
                    answer.figures = from_bold(bold_figures(plan.lines, bold));
                } catch (const LimitExceeded& e) {
                    answer.refusal = e;
                } catch (const YardstickLimit& e) {
                    if (e.units) {
                        answer.refusal = LimitExceeded{Limit::steps, e.count, 0x1p52};
                    } else if (l.max_states <= l.max_memory / bold_bytes_per_balance) {
                        answer.refusal = LimitExceeded{Limit::states, e.count, l.max_states, true};
                    } else {
                        answer.refusal = LimitExceeded{Limit::memory, e.count * bold_bytes_per_balance,
                                                       l.max_memory, true};
                    }
                }
            }});
            continue;
        }
        const UnitLines& u = *plan.units;
        const SolveNeeds& needs = plan.needs[i];
        if (system != System::oscars_grind || u.stop(0, 1) != Stop::none) {
            pieces.push_back(Piece{needs.states * costs::system_state, needs.memory,
                                   [&u, &answer, system, states = needs.states](Checkpoint& checkpoint,
                                                                                std::atomic<double>& done) {
                Beat beat(checkpoint, done, states);
                switch (system) {
                    case System::flat: answer.figures = flat(u, beat); break;
                    case System::martingale: answer.figures = martingale(u, beat); break;
                    case System::dalembert: answer.figures = dalembert(u, beat); break;
                    case System::fibonacci: answer.figures = fibonacci(u, beat); break;
                    default: answer.figures = stopped_at_once(u.stop(0, 1)); break;
                }
            }});
            continue;
        }
        // Oscar's grind: its cycles in pieces of some oscar_piece_states
        // states each (the same pieces for any thread count), walked in
        // order once all are solved.
        oscar = i;
        oscar_fit = oscar_fits(u);
        cycles.resize(static_cast<std::size_t>(u.goal()));
        const double sweeps = oscar_sweeps(u.win(), u.loss());
        for (Units first = 0; first < u.goal();) {
            Units last = first;
            double states = 0.0;
            double widest = 0.0;
            while (last < u.goal() && (last == first || states < oscar_piece_states)) {
                const double cycle = oscar_cycle_states(last, u.fits(1), u.most());
                states += cycle;
                widest = greater(widest, cycle);
                ++last;
            }
            const double work = states * sweeps;
            pieces.push_back(Piece{work * costs::system_state, 8.0 * widest,
                                   [&u, &cycles, &oscar_fit, first, last, work](Checkpoint& checkpoint,
                                                                                std::atomic<double>& done) {
                Beat beat(checkpoint, done, work);
                OscarSpace space;
                for (Units k = first; k < last; ++k) {
                    cycles[static_cast<std::size_t>(k)] = oscar_cycle(u, oscar_fit, k, space, beat);
                }
            }});
            first = last;
        }
    }

    // Varkel's solve: on a worker of its own beside the rest where it is no
    // longer than they are together, else first, on every worker.
    double rest = 0.0;
    for (const Piece& piece : pieces) {
        rest += piece.cost;
    }
    double varkel_share = 0.0;
    if (plan.varkel && plan.varkel_seconds <= rest) {
        SystemAnswer& answer = answers[*plan.varkel];
        pieces.push_back(Piece{plan.varkel_seconds, solve_needs(*plan.chain, SolveOptions{}).memory,
                               [&plan, &answer](Checkpoint& checkpoint, std::atomic<double>& done) {
            SolveOptions solve_options;
            solve_options.limits = plan.limits;
            solve_options.pace.interval = 0.0;
            solve_options.pace.poll = [&checkpoint, &done](double share) {
                done.store(share, std::memory_order_relaxed);
                checkpoint.check();
                return false;
            };
            answer.figures = from_odds(solve(*plan.chain, solve_options));
        }});
    } else if (plan.varkel) {
        varkel_share = plan.seconds > 0.0 ? plan.varkel_seconds / plan.seconds : 0.0;
        SolveOptions solve_options;
        solve_options.limits = limits;
        solve_options.pace = within(pace, 0.0, varkel_share);
        answers[*plan.varkel].figures = from_odds(solve(*plan.chain, solve_options));
    }
    if (!pieces.empty()) {
        run_pieces(pieces, within(pace, varkel_share, 1.0), limits.max_memory);
    }
    if (oscar) {
        answers[*oscar].figures = oscar_walk(*plan.units, cycles);
    }
    return answers;
}

}  // namespace varkel::odds
