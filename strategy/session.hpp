// One simulated session of the progression, written once over a number model.
//
// A model supplies the numbers and their arithmetic, the module's
// `profit_on_step`, the money of a step (`stake(s, step)` is
// round(bet_amount_per_step(step) * base_unit, 2), `winnings(s, profit)` is
// round(base_unit * profit[1], 2)), the lines the balance is tested against
// (`loss_floor(s)` is initial_balance - max_loss, `goal_line(s)` is
// initial_balance + goal) and the host's spin; `both(a, f)` is
// `a and f()`, short-circuited where evaluating f() could be noticed, and
// `pick(c, a, b)` is `a if c else b`.  The
// object model follows Python for any object and never gives up; the native
// model gives up (`in_range()` false, or no profit for a spin) when it can no
// longer promise Python's result: the session state is then left as it was
// before the step it refused, so that the object model can carry on from
// there with the same numbers.
#pragma once

#include "pyglue/ref.hpp"
#include "strategy/progression.hpp"

#include <utility>

namespace varkel::session {

using pyglue::Ref;

template <typename N>
struct State {
    N base_unit;        // never rounded
    N initial_balance;  // the reference for the goal and the loss floor
    N goal;
    N max_loss;
    N peak;             // initial_balance_1: the best balance so far
    N balance;
    N step;
    N bet_amount;       // the money staked by the next spin
};

enum class End { goal_reached, goal_missed, handed_over };

// Rounds the arguments held in `s` and prices the first stake.  False when
// the model cannot go on (nothing observable has happened then).
template <typename Model>
bool open(Model& m, State<typename Model::Number>& s) {
    if (!m.gt(s.base_unit, m.integer(0))) {
        varkel::raise_base_unit();
    }
    s.initial_balance = m.round2(s.initial_balance);
    s.peak = s.initial_balance;
    s.balance = m.round2(s.initial_balance);
    s.max_loss = m.round2(s.max_loss);
    s.goal = m.round2(s.goal);
    s.step = m.integer(1);
    s.bet_amount = m.stake(s, s.step);
    return m.in_range();
}

// Credits the payout of the spin that gave `result`, moves the step and
// prices the next stake.  False, with `s` untouched, when the model gives up.
template <typename Model>
bool settle(Model& m, State<typename Model::Number>& s, PyObject* result) {
    using N = typename Model::Number;
    // One call serves both the payout and the win count, where the live
    // session asks twice: the function depends on its arguments only, and a
    // replaced one gets one call per spin (docs/design.md, "Calls made twice").
    auto profit = m.profit_on_step(result, s.step);
    if (!profit) {
        return false;
    }
    N balance = m.round2(m.add(s.balance, m.winnings(s, *profit)));
    // A gaining spin starts over only from a new best balance; below the peak
    // the step stays.  The step is always an int, so forming step + 1 even
    // when it is not taken changes nothing, and spares the native model a
    // branch on the wheel's whim.
    const N wins = m.wins_of(*profit);
    const N two = m.integer(2);
    const bool gained = m.ge(wins, two);
    const bool new_peak = m.both(gained, [&] { return m.ge(balance, s.peak); });
    const bool lost = m.both(!gained, [&] { return m.lt(wins, two); });
    const N next_step = m.add(s.step, m.integer(1));
    N step = m.pick(new_peak, m.integer(1), m.pick(lost, next_step, s.step));
    N peak = m.pick(new_peak, balance, s.peak);
    N bet_amount = m.stake(s, step);
    if (!m.in_range()) {
        return false;
    }
    s.balance = std::move(balance);
    s.peak = std::move(peak);
    s.step = std::move(step);
    s.bet_amount = std::move(bet_amount);
    return true;
}

// Plays spins until the next stake no longer fits above the loss floor or the
// goal is reached.  `pending` holds the number of a spin not yet settled: the
// native model hands over between the spin and its settlement, when the
// spin's host code may have changed the module.
template <typename Model>
End play(Model& m, State<typename Model::Number>& s, Ref& pending) {
    using N = typename Model::Number;
    unsigned spins = 0;
    for (;;) {
        if (pending) {
            if (!settle(m, s, pending.get())) {
                return End::handed_over;
            }
            pending = Ref();
        }
        // The floor is formed first and the stake added to it; the goal is
        // tested only while the stake fits.
        const bool plays = m.ge(s.balance, m.add(m.loss_floor(s), s.bet_amount)) && m.lt(s.balance, m.goal_line(s));
        if (!m.in_range()) {
            return End::handed_over;
        }
        if (!plays) {
            break;
        }
        N balance = m.round2(m.sub(s.balance, s.bet_amount));
        if (!m.in_range()) {
            return End::handed_over;
        }
        s.balance = std::move(balance);
        // A wheel written in C would otherwise leave Ctrl-C unanswered for a
        // whole estimate; a wheel written in Python answers it itself.
        if (++spins % 64 == 0 && PyErr_CheckSignals() < 0) {
            pyglue::raise_error();
        }
        pending = m.spin();
    }
    const bool reached = m.ge(s.balance, m.goal_line(s));
    if (!m.in_range()) {
        return End::handed_over;
    }
    return reached ? End::goal_reached : End::goal_missed;
}

}  // namespace varkel::session
