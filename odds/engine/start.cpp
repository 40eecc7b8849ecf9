#include "odds/engine/start.hpp"

#include "odds/engine/arithmetic.hpp"

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <numeric>
#include <tuple>
#include <utility>

namespace varkel::odds {
namespace {

// The shortest text that reads back as `x`, as Python's repr writes it.
std::string shortest(double x) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, x);
    return std::string(text, written.ptr);
}

bool whole_cents(double money) { return money::round2(money) == money && std::fabs(money) < 1e15; }

// The steps that can play, known to the check's caller.
int last_of(const Lines& lines) { return lines.last_step().value_or(0); }

// Why the balance or the peak lies off the session's grid, or "": every
// balance a session reaches is the initial one plus a whole number of grid
// steps (grid_over), found only as far as the two offsets need.
std::string off_grid(const Lines& lines, Cents balance, Cents peak, const SessionState& state) {
    const Cents balance_offset = balance - lines.initial();
    const Cents peak_offset = peak - lines.initial();
    const Cents both = std::gcd(balance_offset, peak_offset);
    const Cents grid = grid_over(last_of(lines), [&](int step) { return lines.price(step); }, both);
    for (const auto& [name, offset, money] : {std::tuple{"balance", balance_offset, state.balance},
                                              std::tuple{"peak", peak_offset, state.peak}}) {
        if (offset % grid != 0) {
            return std::string("the ") + name + " " + shortest(money) +
                   " is not on the session's cent grid (the initial balance " + money_text(lines.initial()) +
                   " plus a whole number of " + money_text(grid) + ")";
        }
    }
    return "";
}

// The step rule's word on a balance at its best (peak): each new best
// starts the steps over at 1, and a spin that wins fewer than two chances
// raises the step by one; there it leaves the balance at its best only
// where it pays back the whole stake.
std::string at_the_best(const Lines& lines, Cents peak, long long step) {
    const long long last = last_of(lines) + 1;
    const std::string best = "the balance is the best so far, and there a session ";
    for (long long t = 1; t < step && t <= last; ++t) {
        if (lines.stop_at(peak, t) != Stop::none) {
            return best + "stops at step " + std::to_string(t);
        }
        const StepPrice p = lines.price(t);
        if (p.stake != 0 && p.payout[1] != p.stake) {
            const std::string rule = best + "is at step 1: a new best balance starts the steps over, and ";
            if (t == 1) {
                return rule + "a spin that wins fewer than two chances leaves the balance below its best";
            }
            return rule + "only a spin that leaves the balance as it was raises the step there; at step " +
                   std::to_string(t) + " none does";
        }
    }
    return "";
}

// The step rule's word on a balance below its best.  Plain mode: the steps
// start over at 1 only on a new best, and each step above it follows one
// spin that lost at most its stake, so a session at step s stands at most
// the stakes of steps 1 .. s - 1 below its best.  Conservative mode: a gain
// below the best lowers the step to 1 only where the first step's stake
// covers three times the shortfall.
std::string below_the_best(const Lines& lines, Cents balance, Cents peak, long long step) {
    const Cents shortfall = peak - balance;
    if (lines.settings().conservative) {
        if (step == 1) {
            const Cents target = lines.lowering_target(peak, balance);
            const Cents stake = lines.price(1).stake;
            if (target > stake) {
                return money_text(shortfall) +
                       " below its best balance a session in conservative mode is at step 2 or above: a gain "
                       "lowers the step to 1 only where the stake of step 1, " + money_text(stake) +
                       ", covers three times the shortfall, " + money_text(target);
            }
        }
        return "";
    }
    if (step == 1) {
        return "below its best balance a session in plain mode is at step 2 or above: the steps start over at 1 "
               "only on a new best balance";
    }
    const long long last = last_of(lines) + 1;
    Cents lost = 0;
    for (long long t = 1; t < step && t <= last && lost < shortfall; ++t) {
        lost += lines.price(t).stake;
    }
    if (lost < shortfall) {
        return "in plain mode a session at step " + std::to_string(step) + " is at most " + money_text(lost) +
               " below its best balance (the stakes of the steps before it, each lost once), not " +
               money_text(shortfall);
    }
    return "";
}

}  // namespace

ChainState chain_start(const Chain& chain) { return {chain.initial(), chain.initial(), 1}; }

std::string impossible_state(const Lines& lines, const SessionState& state) {
    for (const auto& [name, money] : {std::pair{"balance", state.balance}, std::pair{"peak", state.peak}}) {
        if (!whole_cents(money)) {
            return std::string("the ") + name + " " + shortest(money) + " is not a whole number of cents";
        }
    }
    const Cents balance = to_cents(state.balance);
    const Cents peak = to_cents(state.peak);
    std::string wrong = off_grid(lines, balance, peak, state);
    if (!wrong.empty()) {
        return wrong;
    }
    if (peak < lines.initial()) {
        return "the peak " + money_text(peak) + " is below the initial balance " + money_text(lines.initial());
    }
    if (balance > peak) {
        return "the balance " + money_text(balance) + " is above the peak " + money_text(peak);
    }
    const Cents lowest = lines.lowest_balance();
    if (balance < lowest) {
        return "the balance " + money_text(balance) + " is below the floor " + money_text(lowest);
    }
    if (peak >= lines.goal_line()) {
        return "";  // the session stopped where its best balance reached the goal line
    }
    return balance == peak ? at_the_best(lines, peak, state.step) : below_the_best(lines, balance, peak, state.step);
}

Stop stopped_at(const Lines& lines, const SessionState& state, std::string& why) {
    const Cents balance = to_cents(state.balance);
    const Cents peak = to_cents(state.peak);
    if (peak >= lines.goal_line()) {
        why = "its best balance reached the goal line " + money_text(lines.goal_line());
        return Stop::goal;
    }
    // Every step past the last that plays stops alike, as the step after it
    // does; the words name the step given, never one it was not.
    const long long last = last_of(lines);
    const long long step = lesser<long long>(state.step, last + 1);
    const Stop stop = lines.stop_at(balance, step);
    const std::string at = "step " + std::to_string(state.step);
    const bool past = state.step > last + 1;
    const std::string past_last =
        at + (last > 0 ? " is past " + std::to_string(last) + ", the last step a session plays: " : " plays in no session: ");
    switch (stop) {
        case Stop::none: break;
        case Stop::goal: why = "the balance reached the goal line " + money_text(lines.goal_line()); break;
        case Stop::loss_limit:
            why = past ? past_last + "its stake would take the balance below the floor " + money_text(lines.least_left())
                       : "the stake of " + at + ", " + money_text(lines.price(step).stake) +
                             ", would take the balance below the floor " + money_text(lines.least_left());
            break;
        case Stop::table_limit:
            why = past ? past_last + "the table's limit refuses its stake" : "the table's limit refuses the stake of " + at;
            break;
    }
    return stop;
}

ChainState chain_state(const Chain& chain, const SessionState& state) {
    const long long past_last = static_cast<long long>(chain.last_step()) + 1;
    return {to_cents(state.balance), to_cents(state.peak),
            static_cast<int>(state.step < past_last ? state.step : past_last)};
}

}  // namespace varkel::odds
