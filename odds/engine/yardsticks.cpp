#include "odds/engine/yardsticks.hpp"

#include "odds/engine/arithmetic.hpp"
#include "odds/engine/limits.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace varkel::odds {
namespace {

// What the solves' underflow may lose, per balance, whatever the relative
// precision: a chance below it is not told from 0.
constexpr double underflow_per_balance = 0x1p-1000;
// Operations between two looks at the caller.
constexpr double look_every = 4096.0;

// Ends of a one-chance session's moves, where a balance's index would be.
constexpr std::int64_t to_goal = -1;
constexpr std::int64_t to_stop = -2;

// Where a one-chance session starts and ends, in cents.
struct Ends {
    Cents start = 0;
    Cents goal_line = 0;
    Cents floor = 0;
};

// A session on one even chance over the balances it reaches from the
// start (index 0): each balance's win and loss lead to another balance's
// index, or to an end.
struct Graph {
    std::vector<Cents> balance;
    std::vector<std::int64_t> win;
    std::vector<std::int64_t> loss;
    std::size_t size() const { return balance.size(); }
};

// The work of the solves, counted against the limit, with a look at the
// caller now and then.  A method may be given only part of the work
// (`phase`): past it, it throws OutOfPhase and another method is tried.
struct OutOfPhase {};

class Budget {
public:
    explicit Budget(const YardstickOptions& options)
        : options_(options), phase_(options.max_work), checkpoint_(options.pace, [this] { return share_; }) {}

    void spend(double operations) {
        used_ += operations;
        unlooked_ += operations;
        if (unlooked_ < look_every) {
            return;
        }
        unlooked_ = 0.0;
        checkpoint_.check();
        if (used_ > options_.max_work) {
            throw LimitExceeded{Limit::operations, used_, options_.max_work, true};
        }
        if (used_ > phase_) {
            throw OutOfPhase{};
        }
    }
    // The next method may spend up to `operations` more.
    void begin_phase(double operations) { phase_ = used_ + operations; }
    // The share of the work done: session `session` (0, flat play, or 1)
    // `within` of the way through.
    void reached(int session, double within) { share_ = greater(share_, (session + lesser(within, 1.0)) / 2.0); }
    int session = 0;

private:
    const YardstickOptions& options_;
    double used_ = 0.0;
    double unlooked_ = 0.0;
    double phase_;
    double share_ = 0.0;
    CallerCheckpoint checkpoint_;
};

// The cents of whole base units, rounded as the simulator rounds a stake,
// and the unit counts that give a number of cents, found by arithmetic: the
// cents never fall as the units grow, so a guess from the division is
// checked and, where the rounding moved the answer, searched from.
class Units {
public:
    explicit Units(double base_unit) : base_unit_(base_unit), unit_cents_(base_unit * 100.0) {}

    Cents cents(double units) const { return to_cents(money::round2(units * base_unit_)); }

    // The fewest units (1 or more) whose cents reach `c`.
    double fewest_reaching(Cents c) const {
        double guess = greater(1.0, std::ceil((static_cast<double>(c) - 0.5) / unit_cents_));
        check(guess);
        auto reaches = [&](double u) { return u >= 1.0 && cents(u) >= c; };
        double low = 0.0;   // does not reach (0 units never counts)
        double high = 0.0;  // reaches
        if (reaches(guess)) {
            high = guess;
            for (double d = 1.0;; d *= 2.0) {
                low = greater(high - d, 0.0);
                if (!reaches(low)) {
                    break;
                }
                high = low;
            }
        } else {
            low = guess;
            for (double d = 1.0;; d *= 2.0) {
                high = low + d;
                check(high);
                if (reaches(high)) {
                    break;
                }
                low = high;
            }
        }
        while (high - low > 1.0) {
            const double middle = std::floor((low + high) / 2.0);
            (reaches(middle) ? high : low) = middle;
        }
        return high;
    }

    // The most units (0 or more) whose cents stay within `c`.
    double most_within(Cents c) const { return c < 0 ? 0.0 : fewest_reaching(c + 1) - 1.0; }

    // The most units (0 or more) the table takes on one chance (its test
    // only grows stricter as the units grow); infinite where it takes any
    // a double counts.
    double most_taken(const Lines& lines) const {
        auto taken = [&](double u) { return lines.table_takes(u * base_unit_); };
        if (taken(0x1p52)) {
            return INFINITY;
        }
        double low = 0.0;  // taken: a stake of nothing always is
        double high = 1.0;
        while (taken(high)) {
            low = high;
            high *= 2.0;
        }
        while (high - low > 1.0) {
            const double middle = std::floor((low + high) / 2.0);
            (taken(middle) ? low : high) = middle;
        }
        return low;
    }

private:
    static void check(double units) {
        if (!(units < 0x1p52)) {
            throw YardstickLimit{true, units};
        }
    }

    double base_unit_;
    double unit_cents_;
};

// The balances a session reaches from the start, with their moves: a win
// adds the stake, a loss takes it; a balance at or above the goal line, or
// one at which the stake is 0, ends the session.
template <typename Stake>
Graph reach(const Ends& ends, Stake&& stake, double max_balances, Budget& budget) {
    Graph g;
    std::unordered_map<Cents, std::int64_t> found;
    std::vector<Cents> stakes;
    auto node_of = [&](Cents balance) -> std::int64_t {
        if (balance >= ends.goal_line) {
            return to_goal;
        }
        const auto placed = found.emplace(balance, static_cast<std::int64_t>(g.size()));
        if (placed.second) {
            const Cents s = stake(balance);
            if (s == 0) {
                placed.first->second = to_stop;
                return to_stop;
            }
            if (static_cast<double>(g.size()) >= max_balances) {
                throw YardstickLimit{false, static_cast<double>(g.size()) + 1};
            }
            g.balance.push_back(balance);
            stakes.push_back(s);
            budget.spend(1.0);
        }
        return placed.first->second;
    };
    node_of(ends.start);
    for (std::size_t v = 0; v < g.size(); ++v) {
        const Cents b = g.balance[v];
        const Cents s = stakes[v];
        const std::int64_t up = node_of(b + s);
        const std::int64_t down = node_of(b - s);
        g.win.push_back(up);
        g.loss.push_back(down);
    }
    return g;
}

// A chance and a bound on its absolute error.
struct Chance {
    double value = 0.0;
    double error = 0.0;
};

// The chance of the goal from the start by eliminating balances one by one
// from the graph of the moves (Grassmann, Taksar and Heyman's way): a
// balance's moves are divided by the sum of its chances of leaving it,
// never by 1 minus its chance of staying, so nothing cancels and every
// figure keeps its relative precision, to some roundings per balance
// eliminated.  Balances go in the reverse of the order they were found in,
// the farthest from the start first, so a session that moves along a line
// (flat stakes) keeps two neighbours a balance.  Where the moves are
// irregular the neighbours multiply: the work is counted as it goes.
Chance eliminate(const Graph& g, double win, Budget& budget) {
    struct Node {
        std::vector<std::pair<std::size_t, double>> out;  // to other balances still in the graph
        std::vector<std::size_t> in;                      // may hold balances no longer pointing here
        double goal = 0.0;
        double other_end = 0.0;
    };
    std::vector<Node> nodes(g.size());
    for (std::size_t v = 0; v < g.size(); ++v) {
        for (const auto& [to, chance] : {std::pair{g.win[v], win}, std::pair{g.loss[v], 1.0 - win}}) {
            if (to == to_goal) {
                nodes[v].goal += chance;
            } else if (to == to_stop) {
                nodes[v].other_end += chance;
            } else if (static_cast<std::size_t>(to) != v) {
                nodes[v].out.emplace_back(static_cast<std::size_t>(to), chance);
                nodes[static_cast<std::size_t>(to)].in.push_back(v);
            }
        }
    }
    budget.spend(static_cast<double>(g.size()));

    for (std::size_t v = nodes.size() - 1; v >= 1; --v) {
        budget.reached(budget.session, static_cast<double>(nodes.size() - v) / static_cast<double>(nodes.size()));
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
            budget.spend(static_cast<double>(out.size() * (gone.out.size() + 1)));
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
        std::vector<std::pair<std::size_t, double>>().swap(gone.out);
        std::vector<std::size_t>().swap(gone.in);
    }
    const Node& start = nodes[0];
    Chance c;
    c.value = start.goal / (start.goal + start.other_end);
    const double n = static_cast<double>(g.size());
    c.error = 8.0 * n * unit_roundoff * c.value + n * underflow_per_balance;
    return c;
}

// The chance of the goal from the start by iterating from both sides: lo
// (0 at every balance) rises to it and hi (1) falls to it, each update
// taking a balance's value from where its win and loss lead, so that after
// any number of sweeps lo <= the chance <= hi at every balance.  The sweeps
// alternate direction over the balances in order (Gauss-Seidel), until the
// start's two bounds meet to the last bits.  The work is a sweep per spin
// a session can last, whatever the shape of the moves: fast where sessions
// are short, as bold play's are.
Chance iterate(const Graph& g, double win, Budget& budget) {
    const std::size_t n = g.size();
    std::vector<std::size_t> order(n);
    for (std::size_t v = 0; v < n; ++v) {
        order[v] = v;
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return g.balance[a] > g.balance[b]; });
    std::vector<double> lo(n, 0.0);
    std::vector<double> hi(n, 1.0);
    const double loss = 1.0 - win;
    auto at = [](const std::vector<double>& values, std::int64_t to) {
        return to == to_goal ? 1.0 : to == to_stop ? 0.0 : values[static_cast<std::size_t>(to)];
    };
    auto update = [&](std::size_t v) {
        lo[v] = win * at(lo, g.win[v]) + loss * at(lo, g.loss[v]);
        hi[v] = win * at(hi, g.win[v]) + loss * at(hi, g.loss[v]);
    };
    for (long long sweep = 0;; ++sweep) {
        if (sweep % 2 == 0) {
            for (std::size_t v : order) {
                update(v);
            }
        } else {
            for (auto v = order.rbegin(); v != order.rend(); ++v) {
                update(*v);
            }
        }
        const double gap = hi[0] - lo[0];
        // The bounds close from a gap of 1 to one of some 2**-50.
        budget.reached(budget.session, std::log2(1.0 / greater(gap, 0x1p-100)) / 50.0);
        budget.spend(2.0 * static_cast<double>(n));
        if (gap <= 0x1p-50 * lo[0] || gap <= 0x1p-100) {
            Chance c;
            c.value = (lo[0] + hi[0]) / 2.0;
            c.error = greater(gap, 0.0) / 2.0 + 8.0 * unit_roundoff * c.value +
                      static_cast<double>(n) * underflow_per_balance;
            return c;
        }
    }
}

// The chance of the goal of a session on one even chance with `stake`.
// Elimination first where the moves are regular (it is linear in the
// balances there), iteration first where they are not; each method in turn
// is given a share of work that doubles each round, and starts over, until
// one finishes.  The shares do not depend on the limit, so the same
// method gives the same answer whatever it is, for at most some four times
// the work of the faster one.
template <typename Stake>
Chance chance_of_goal(const Ends& ends, Stake&& stake, double win, bool irregular, double max_balances,
                      Budget& budget, double& balances) {
    if (ends.start >= ends.goal_line) {
        return {1.0, 0.0};
    }
    if (stake(ends.start) == 0) {
        return {0.0, 0.0};
    }
    const Graph g = reach(ends, stake, max_balances, budget);
    balances += static_cast<double>(g.size());
    for (double share = 256.0 * static_cast<double>(g.size()) + 65536.0;; share *= 2.0) {
        for (const bool by_iteration : {irregular, !irregular}) {
            budget.begin_phase(share);
            try {
                return by_iteration ? iterate(g, win, budget) : eliminate(g, win, budget);
            } catch (const OutOfPhase&) {
                // The other method's turn.
            }
        }
    }
}

}  // namespace

Yardsticks yardsticks(const Chain& chain, const YardstickOptions& options, std::optional<Cents> from) {
    const Lines& lines = chain.lines();
    const Settings& s = lines.settings();
    // The floor as the chain's stakes leave it: the least balance a stake
    // may leave there is the least here too.
    const Ends ends{from.value_or(lines.initial()), lines.goal_line(), lines.least_left()};
    const double win = s.double_zero ? 18.0 / 38.0 : 18.0 / 37.0;

    Yardsticks y;
    y.subfair = chain.least_edge() > 0;
    if (ends.start >= ends.goal_line) {
        y.fair_ceiling = 1.0;
    } else if (ends.start > ends.floor) {
        y.fair_ceiling = static_cast<double>(ends.start - ends.floor) / static_cast<double>(ends.goal_line - ends.floor);
    }

    Budget budget(options);
    const Units units(s.base_unit);
    // The most units a stake may be under the table's limit.
    const double most_units = units.most_taken(lines);
    // Flat play: the same stake at every balance, so a walk along a line of
    // balances one stake apart; checked before it is built.
    const Cents unit = units.cents(1.0);
    const bool unit_allowed = unit > 0 && most_units >= 1.0;
    const double distance = static_cast<double>(ends.goal_line - ends.floor);
    if (unit_allowed && distance / static_cast<double>(unit) > options.max_balances) {
        throw YardstickLimit{false, distance / static_cast<double>(unit)};
    }
    auto flat_stake = [&](Cents balance) { return unit_allowed && balance - unit >= ends.floor ? unit : Cents{0}; };
    const Chance flat = chance_of_goal(ends, flat_stake, win, false, options.max_balances, budget, y.balances);

    budget.session = 1;
    // Bold play: the fewest units whose win reaches the goal line, where
    // they fit and the table takes them; else the most that do.  A stake
    // that rounds to nothing changes nothing: the session would spin for
    // ever below the goal.
    auto bold_stake = [&](Cents balance) {
        const Cents fit = balance - ends.floor;
        if (fit <= 0) {
            return Cents{0};
        }
        const double reaching = units.fewest_reaching(ends.goal_line - balance);
        if (reaching <= most_units && units.cents(reaching) <= fit) {
            return units.cents(reaching);
        }
        const double most = lesser(units.most_within(fit), most_units);
        return most >= 1.0 ? units.cents(most) : Cents{0};
    };
    // A table's limit below the distances makes bold play's moves irregular:
    // stakes of the limit, and of what is left near either line.
    const Chance bold = chance_of_goal(ends, bold_stake, win, most_units < INFINITY, options.max_balances, budget,
                                       y.balances);

    y.error_bound = greater(greater(flat.error, bold.error), 2.0 * unit_roundoff * y.fair_ceiling);
    y.flat_play = flat.value < flat.error ? 0.0 : flat.value;
    y.bold_play = bold.value < bold.error ? 0.0 : bold.value;
    return y;
}

}  // namespace varkel::odds
