#include "odds/engine/yardsticks.hpp"

#include "odds/engine/arithmetic.hpp"

#include <cmath>
#include <cstddef>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace varkel::odds {
namespace {

struct Lines {
    Cents initial = 0;
    Cents goal_line = 0;
    Cents floor = 0;
};

// A session on one even chance: the stake at each balance below the goal
// line (0 when the session stops there), and the chance that the chance wins.
struct OneChance {
    Lines lines;
    std::function<Cents(Cents)> stake;
    double win = 0.0;
};

// The chance that the session reaches the goal line from the initial
// balance, by eliminating balances one by one from the graph of its moves
// (Grassmann, Taksar and Heyman's way): a balance's moves are divided by the
// sum of its chances of leaving it, never by 1 minus its chance of staying,
// so nothing cancels and every figure keeps its relative precision.  A
// spin that leads back to the balance it left only repeats it and is
// dropped.  Balances go in the reverse of the order they were found in, the
// farthest from the start first, so a session that moves along a line (flat
// stakes) keeps two neighbours a balance.
double chance_of_goal(const OneChance& session, double max_balances, double& balances) {
    const Lines& lines = session.lines;
    if (lines.initial >= lines.goal_line) {
        return 1.0;
    }
    struct Node {
        Cents balance = 0;
        std::vector<std::pair<std::size_t, double>> out;  // to other balances still in the graph
        std::vector<std::size_t> in;                      // may hold balances no longer pointing here
        double goal = 0.0;
        double other_end = 0.0;
    };
    std::vector<Node> nodes;
    std::unordered_map<Cents, std::size_t> found;
    auto node_of = [&](Cents balance) {
        const auto placed = found.emplace(balance, nodes.size());
        if (placed.second) {
            if (static_cast<double>(nodes.size()) >= max_balances) {
                throw YardstickLimit{false, static_cast<double>(nodes.size()) + 1};
            }
            nodes.push_back({balance, {}, {}, 0.0, 0.0});
        }
        return placed.first->second;
    };
    if (session.stake(lines.initial) == 0) {
        return 0.0;
    }
    node_of(lines.initial);
    for (std::size_t v = 0; v < nodes.size(); ++v) {
        const Cents balance = nodes[v].balance;
        const Cents stake = session.stake(balance);
        for (const auto& [to, chance] : {std::pair{balance + stake, session.win},
                                         std::pair{balance - stake, 1.0 - session.win}}) {
            if (to >= lines.goal_line) {
                nodes[v].goal += chance;
            } else if (session.stake(to) == 0) {
                nodes[v].other_end += chance;
            } else {
                const std::size_t w = node_of(to);
                nodes[v].out.emplace_back(w, chance);
                nodes[w].in.push_back(v);
            }
        }
    }
    balances = static_cast<double>(nodes.size());

    for (std::size_t v = nodes.size() - 1; v >= 1; --v) {
        Node& gone = nodes[v];
        double leaving = gone.goal + gone.other_end;
        for (const auto& [w, chance] : gone.out) {
            leaving += chance;
        }
        for (std::size_t u : gone.in) {
            if (u >= v) {
                continue;  // already eliminated (or the balance itself)
            }
            auto& out = nodes[u].out;
            std::size_t k = 0;
            while (k < out.size() && out[k].first != v) {
                ++k;
            }
            if (k == out.size()) {
                continue;  // an earlier entry of the same edge took it
            }
            const double share = out[k].second / leaving;
            out[k] = out.back();
            out.pop_back();
            nodes[u].goal += share * gone.goal;
            nodes[u].other_end += share * gone.other_end;
            for (const auto& [w, chance] : gone.out) {
                if (w == u) {
                    continue;  // a return to u: u only repeats
                }
                std::size_t m = 0;
                while (m < out.size() && out[m].first != w) {
                    ++m;
                }
                if (m == out.size()) {
                    out.emplace_back(w, share * chance);
                    nodes[w].in.push_back(u);
                } else {
                    out[m].second += share * chance;
                }
            }
        }
    }
    const Node& start = nodes[0];
    return start.goal / (start.goal + start.other_end);
}

// The cents of `units` base units, rounded as the simulator rounds a stake.
Cents units_cents(double units, double base_unit) { return to_cents(money::round2(units * base_unit)); }

}  // namespace

Yardsticks yardsticks(const Settings& s, double max_balances, std::optional<Cents> from) {
    const double initial = money::round2(s.initial_balance);
    const double goal = money::round2(s.goal);
    const double max_loss = money::round2(s.max_loss);
    Lines lines;
    lines.initial = to_cents(initial);
    lines.goal_line = least_cents_at_or_above(initial + goal, lines.initial + to_cents(goal));
    lines.floor = least_cents_at_or_above(initial - max_loss, lines.initial - to_cents(max_loss));
    if (from) {
        lines.initial = *from;
    }
    const double win = s.double_zero ? 18.0 / 38.0 : 18.0 / 37.0;

    Yardsticks y;
    if (lines.initial >= lines.goal_line) {
        y.fair_ceiling = 1.0;
    } else if (lines.initial > lines.floor) {
        y.fair_ceiling = static_cast<double>(lines.initial - lines.floor) /
                         static_cast<double>(lines.goal_line - lines.floor);
    }

    // The most cents a stake may be under the table's limit (none: below 0).
    Cents table = INT64_MAX;
    if (s.max_bet_per_chance) {
        const double limit = *s.max_bet_per_chance;
        table = -1;
        if (limit >= 0.0) {
            table = least_cents_at_or_above(limit, std::llround(limit * 100.0));
            if (static_cast<double>(table) / 100.0 > limit) {
                --table;
            }
        }
    }

    // Flat play: the same stake at every balance, so a walk along a line of
    // balances one stake apart; checked before it is built.
    const Cents unit = units_cents(1.0, s.base_unit);
    const bool unit_allowed = unit > 0 && unit <= table;
    if (unit_allowed && static_cast<double>(lines.goal_line - lines.floor) / static_cast<double>(unit) > max_balances) {
        throw YardstickLimit{false, static_cast<double>(lines.goal_line - lines.floor) / static_cast<double>(unit)};
    }
    OneChance flat{lines,
                   [&](Cents balance) { return unit_allowed && balance - unit >= lines.floor ? unit : Cents{0}; }, win};
    double flat_balances = 0.0;
    y.flat_play = chance_of_goal(flat, max_balances, flat_balances);

    // Bold play: the most whole units whose stake fits the room on both sides.
    // Stakes never fall as the units grow, so a guess from the division is
    // moved to the answer in a step or two.
    const double unit_cents = s.base_unit * 100.0;
    auto bold_stake = [&](Cents balance) {
        const Cents room = lesser(lesser(balance - lines.floor, lines.goal_line - balance), table);
        if (room <= 0) {
            return Cents{0};
        }
        double units = std::floor(static_cast<double>(room) / unit_cents);
        if (!(units < 0x1p52)) {
            throw YardstickLimit{true, units};
        }
        while (units > 0.0 && units_cents(units, s.base_unit) > room) {
            units -= 1.0;
        }
        while (units_cents(units + 1.0, s.base_unit) <= room) {
            units += 1.0;
        }
        // A stake that rounds to nothing changes nothing: the session would
        // spin for ever below the goal.
        return units >= 1.0 ? units_cents(units, s.base_unit) : Cents{0};
    };
    OneChance bold{lines, bold_stake, win};
    double bold_balances = 0.0;
    y.bold_play = chance_of_goal(bold, max_balances, bold_balances);
    y.balances = flat_balances + bold_balances;
    return y;
}

}  // namespace varkel::odds
