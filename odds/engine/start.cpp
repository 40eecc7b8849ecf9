#include "odds/engine/start.hpp"

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace varkel::odds {
namespace {

// The shortest text that reads back as `x`, as Python's repr writes it.
std::string shortest(double x) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, x);
    return std::string(text, written.ptr);
}

std::string two_places(Cents c) {
    const Cents whole = (c < 0 ? -c : c) / 100;
    const Cents cents = (c < 0 ? -c : c) % 100;
    return std::string(c < 0 ? "-" : "") + std::to_string(whole) + (cents < 10 ? ".0" : ".") + std::to_string(cents);
}

// Why `money` is not a balance of the chain's session, or "".  The session
// holds round(x, 2) of its sums, and every balance it reaches is the initial
// one plus a whole number of grid steps.
std::string off_grid(const Chain& chain, const char* name, double money) {
    if (money::round2(money) != money || !(std::fabs(money) < 1e15)) {
        return std::string("the ") + name + " " + shortest(money) + " is not a whole number of cents";
    }
    const Cents offset = to_cents(money) - chain.initial();
    if (offset % chain.grid() != 0) {
        return std::string("the ") + name + " " + shortest(money) +
               " is not on the session's cent grid (the initial balance " + two_places(chain.initial()) +
               " plus a whole number of " + two_places(chain.grid()) + ")";
    }
    return "";
}

}  // namespace

ChainState chain_start(const Chain& chain) { return {chain.initial(), chain.initial(), 1}; }

std::string impossible_state(const Chain& chain, const SessionState& state) {
    for (const auto& [name, money] : {std::pair{"balance", state.balance}, std::pair{"peak", state.peak}}) {
        std::string wrong = off_grid(chain, name, money);
        if (!wrong.empty()) {
            return wrong;
        }
    }
    const Cents balance = to_cents(state.balance);
    const Cents peak = to_cents(state.peak);
    if (peak < chain.initial()) {
        return "the peak " + two_places(peak) + " is below the initial balance " + two_places(chain.initial());
    }
    if (balance > peak) {
        return "the balance " + two_places(balance) + " is above the peak " + two_places(peak);
    }
    if (balance < chain.lowest_balance()) {
        return "the balance " + two_places(balance) + " is below the floor " + two_places(chain.lowest_balance());
    }
    return "";
}

bool stopped_at(const Chain& chain, const ChainState& state) {
    return state.peak >= chain.goal_line() || chain.stop_at(state.balance, state.step) != Stop::none;
}

ChainState chain_state(const Chain& chain, const SessionState& state) {
    const long long past_last = static_cast<long long>(chain.last_step()) + 1;
    return {to_cents(state.balance), to_cents(state.peak),
            static_cast<int>(state.step < past_last ? state.step : past_last)};
}

}  // namespace varkel::odds
