#include "odds/engine/yardsticks.hpp"

#include "odds/engine/arithmetic.hpp"
#include "odds/engine/limits.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <tuple>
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
    std::vector<Cents> stake;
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
            g.stake.push_back(s);
            budget.spend(1.0);
        }
        return placed.first->second;
    };
    node_of(ends.start);
    for (std::size_t v = 0; v < g.size(); ++v) {
        const Cents b = g.balance[v];
        const Cents s = g.stake[v];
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

// What elimination carries for each balance: the chances of the session's
// ends from it (and, for the full figures, what it adds up on the way).
// The chance of the goal alone: the goal and every other end.
struct GoalTally {
    double goal = 0.0;
    double other_end = 0.0;
    void add(double share, const GoalTally& t) {
        goal += share * t.goal;
        other_end += share * t.other_end;
    }
};

// Every figure of the session: the goal and every other end, as GoalTally
// has them (their sum is what leaves a balance for an end), the other end
// by why the session stopped, the ends' change from the start by its sign
// (cents), and what each visit adds: a spin and its stake (cents).  All
// positive, so that elimination never cancels.
struct FullTally {
    double goal = 0.0;
    double other_end = 0.0;
    double floor = 0.0;
    double table = 0.0;
    double gain = 0.0;
    double loss = 0.0;
    double spins = 0.0;
    double staked = 0.0;
    void add(double share, const FullTally& t) {
        goal += share * t.goal;
        other_end += share * t.other_end;
        floor += share * t.floor;
        table += share * t.table;
        gain += share * t.gain;
        loss += share * t.loss;
        spins += share * t.spins;
        staked += share * t.staked;
    }
};

// The ends of a one-chance session's moves, as the tallies count them.
// `why` tells why the session stops at a balance where its stake is 0.
template <typename Why>
struct Endings {
    const Graph& g;
    Cents start;
    Why why;

    void visit(GoalTally&, std::size_t) const {}
    void visit(FullTally& t, std::size_t v) const {
        t.spins = 1.0;
        t.staked = static_cast<double>(g.stake[v]);
    }
    // The move from balance v, up (a win) or down, to `to`, an end.
    void end(GoalTally& t, std::size_t, bool, std::int64_t to, double chance) const {
        if (to == to_goal) {
            t.goal += chance;
        } else {
            t.other_end += chance;
        }
    }
    void end(FullTally& t, std::size_t v, bool up, std::int64_t to, double chance) const {
        const Cents at = up ? g.balance[v] + g.stake[v] : g.balance[v] - g.stake[v];
        if (to == to_goal) {
            t.goal += chance;
        } else {
            t.other_end += chance;
            (why(at) == Stop::table_limit ? t.table : t.floor) += chance;
        }
        const double change = static_cast<double>(at - start);
        (change > 0.0 ? t.gain : t.loss) += chance * std::fabs(change);
    }
};

// The tally of the start, by eliminating balances one by one from the graph
// of the moves (Grassmann, Taksar and Heyman's way): a balance's moves are
// divided by the sum of its chances of leaving it, never by 1 minus its
// chance of staying, so nothing cancels and every figure keeps its
// relative precision, to some roundings per balance eliminated.  Balances
// go in the reverse of the order they were found in, the farthest from the
// start first, so a session that moves along a line (flat stakes) keeps two
// neighbours a balance.  Where the moves are irregular the neighbours
// multiply: the work is counted as it goes.  Every figure of the start is
// its tally over goal + other_end, the chance of leaving it for an end.
template <typename Tally, typename Ending>
Tally eliminate(const Graph& g, double win, Budget& budget, const Ending& ending) {
    struct Node {
        std::vector<std::pair<std::size_t, double>> out;  // to other balances still in the graph
        std::vector<std::size_t> in;                      // may hold balances no longer pointing here
        Tally ends;
    };
    std::vector<Node> nodes(g.size());
    for (std::size_t v = 0; v < g.size(); ++v) {
        ending.visit(nodes[v].ends, v);
        const auto moves = {std::tuple{g.win[v], win, true}, std::tuple{g.loss[v], 1.0 - win, false}};
        for (const auto& [to, chance, up] : moves) {
            if (to == to_goal || to == to_stop) {
                ending.end(nodes[v].ends, v, up, to, chance);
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
        double leaving = gone.ends.goal + gone.ends.other_end;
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
            nodes[u].ends.add(share, gone.ends);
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
    return nodes[0].ends;
}

// The chance of the goal by elimination, and a bound on its error.
template <typename Ending>
Chance eliminated_chance(const Graph& g, double win, Budget& budget, const Ending& ending) {
    const GoalTally start = eliminate<GoalTally>(g, win, budget, ending);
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

// Every figure of the session from the start by iterating from both sides,
// as iterate does the chance of the goal, channel by channel: the chances
// of its ends, the ends' change from the start by its sign, the spins and
// the money staked.  lo starts at 0 and rises; hi starts above the answer
// and falls: 1 for a chance, the largest change for a change, and for the
// spins and the stakes a bound from the house's edge (a stake s loses
// (loss - win) s on average, and no end lies below the floor, so what a
// session from balance b still stakes is at most (b - floor) / (loss - win),
// and each spin stakes at least the least stake), so that after any number
// of sweeps each channel's answer lies between its two bounds.  The
// sweeps go on until every channel's bounds meet.
template <typename Why>
FullTally iterate_all(const Graph& g, double win, Budget& budget, const Endings<Why>& ending, Cents floor,
                      FullTally& error) {
    constexpr std::size_t channels = 7;  // goal, floor, table, gain, loss, spins, staked
    auto channel = [](FullTally& t, std::size_t c) -> double& {
        double* all[channels] = {&t.goal, &t.floor, &t.table, &t.gain, &t.loss, &t.spins, &t.staked};
        return *all[c];
    };
    const std::size_t n = g.size();
    const double loss = 1.0 - win;
    const double edge = loss - win;
    // For each balance: what each channel adds at it (its ends and its
    // visit), and where its moves stay among the balances.
    std::vector<double> added(n * channels);
    struct Move {
        std::size_t to;
        double chance;
    };
    std::vector<std::array<Move, 2>> moves(n);
    std::vector<unsigned char> move_count(n, 0);
    double largest_gain = 0.0;
    double largest_loss = 0.0;
    Cents least_stake = INT64_MAX;
    for (std::size_t v = 0; v < n; ++v) {
        FullTally t;
        ending.visit(t, v);
        for (const auto& [to, chance, up] : {std::tuple{g.win[v], win, true}, std::tuple{g.loss[v], loss, false}}) {
            if (to == to_goal || to == to_stop) {
                ending.end(t, v, up, to, chance);
                const Cents at = up ? g.balance[v] + g.stake[v] : g.balance[v] - g.stake[v];
                const double change = static_cast<double>(at - ending.start);
                largest_gain = greater(largest_gain, change);
                largest_loss = greater(largest_loss, -change);
            } else {
                moves[v][move_count[v]++] = Move{static_cast<std::size_t>(to), chance};
            }
        }
        for (std::size_t c = 0; c < channels; ++c) {
            added[v * channels + c] = channel(t, c);
        }
        least_stake = lesser(least_stake, g.stake[v]);
    }
    std::vector<double> lo(n * channels, 0.0);
    std::vector<double> hi(n * channels);
    for (std::size_t v = 0; v < n; ++v) {
        // A little above the edge's bound, so that rounding cannot take it below.
        const double staked = static_cast<double>(g.balance[v] - floor) / edge * (1.0 + 0x1p-20) + 1.0;
        const double top[channels] = {1.0, 1.0, 1.0, largest_gain, largest_loss,
                                      staked / static_cast<double>(least_stake) + 1.0, staked};
        for (std::size_t c = 0; c < channels; ++c) {
            hi[v * channels + c] = top[c];
        }
    }
    std::vector<double> start_top(hi.begin(), hi.begin() + channels);
    std::vector<std::size_t> order(n);
    for (std::size_t v = 0; v < n; ++v) {
        order[v] = v;
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return g.balance[a] > g.balance[b]; });
    auto update = [&](std::size_t v) {
        for (std::size_t c = 0; c < channels; ++c) {
            double low = added[v * channels + c];
            double high = low;
            for (unsigned k = 0; k < move_count[v]; ++k) {
                const Move& m = moves[v][k];
                low += m.chance * lo[m.to * channels + c];
                high += m.chance * hi[m.to * channels + c];
            }
            lo[v * channels + c] = low;
            hi[v * channels + c] = high;
        }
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
        bool met = true;
        double closed = INFINITY;  // how far the widest gap has closed, in bits
        for (std::size_t c = 0; c < channels; ++c) {
            const double gap = hi[c] - lo[c];
            const double scale = greater(start_top[c], 1.0);
            met = met && (gap <= 0x1p-50 * lo[c] || gap <= 0x1p-100 * scale);
            closed = lesser(closed, std::log2(scale / greater(gap, 0x1p-100 * scale)));
        }
        budget.reached(budget.session, closed / 50.0);
        budget.spend(2.0 * static_cast<double>(n * channels));
        if (met) {
            FullTally value;
            for (std::size_t c = 0; c < channels; ++c) {
                const double gap = greater(hi[c] - lo[c], 0.0);
                channel(value, c) = (lo[c] + hi[c]) / 2.0;
                channel(error, c) = gap / 2.0 + 8.0 * unit_roundoff * channel(value, c) +
                                    static_cast<double>(n) * underflow_per_balance;
            }
            return value;
        }
    }
}

// Elimination first where the moves are regular (it is linear in the
// balances there), iteration first where they are not; each method in turn
// is given a share of work that doubles each round, and starts over, until
// one finishes.  The shares do not depend on the limit, so the same
// method gives the same answer whatever it is, for at most some four times
// the work of the faster one.
template <typename Method>
auto by_either_method(const Graph& g, bool irregular, Budget& budget, Method&& method) {
    for (double share = 256.0 * static_cast<double>(g.size()) + 65536.0;; share *= 2.0) {
        for (const bool by_iteration : {irregular, !irregular}) {
            budget.begin_phase(share);
            try {
                return method(by_iteration);
            } catch (const OutOfPhase&) {
                // The other method's turn.
            }
        }
    }
}

// Why no session goes on where a stake is 0: only bold play's sessions
// are told apart.
struct NoWhy {
    Stop operator()(Cents) const { return Stop::loss_limit; }
};

// The chance of the goal of a session on one even chance with `stake`.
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
    const Endings<NoWhy> ending{g, ends.start, NoWhy{}};
    return by_either_method(g, irregular, budget, [&](bool by_iteration) {
        return by_iteration ? iterate(g, win, budget) : eliminated_chance(g, win, budget, ending);
    });
}

// Bold play on one even chance: the fewest units whose win reaches the
// goal line, where they fit and the table takes them; else the most that
// do.  A stake that rounds to nothing changes nothing: the session would
// spin for ever below the goal.
struct BoldPlay {
    const Ends& ends;
    const Units& units;
    double most_units;  // under the table's limit

    Cents operator()(Cents balance) const {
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
    }
    // Why it stakes nothing at `balance`: no unit fits above the floor, or
    // the table takes none that does.
    Stop why(Cents balance) const {
        const Cents fit = balance - ends.floor;
        return fit <= 0 || units.most_within(fit) < 1.0 ? Stop::loss_limit : Stop::table_limit;
    }
    // A table's limit below the distances makes its moves irregular: stakes
    // of the limit, and of what is left near either line.
    bool irregular() const { return most_units < INFINITY; }
};

}  // namespace

FairLine fair_line(const Chain& chain, std::optional<Cents> from) {
    const Lines& lines = chain.lines();
    // The floor as the chain's stakes leave it: the least balance a stake
    // may leave there is the least here too.
    const Ends ends{from.value_or(lines.initial()), lines.goal_line(), lines.least_left()};
    FairLine line;
    line.subfair = chain.least_edge() > 0;
    if (ends.start >= ends.goal_line) {
        line.fair_ceiling = 1.0;
    } else if (ends.start > ends.floor) {
        line.fair_ceiling =
            static_cast<double>(ends.start - ends.floor) / static_cast<double>(ends.goal_line - ends.floor);
    }
    return line;
}

Yardsticks yardsticks(const Chain& chain, const YardstickOptions& options, std::optional<Cents> from) {
    const Lines& lines = chain.lines();
    const Settings& s = lines.settings();
    const Ends ends{from.value_or(lines.initial()), lines.goal_line(), lines.least_left()};
    const double win = s.double_zero ? 18.0 / 38.0 : 18.0 / 37.0;

    Yardsticks y;
    const FairLine line = fair_line(chain, from);
    y.fair_ceiling = line.fair_ceiling;
    y.subfair = line.subfair;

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
    const BoldPlay bold_stake{ends, units, most_units};
    const Chance bold = chance_of_goal(ends, bold_stake, win, bold_stake.irregular(), options.max_balances, budget,
                                       y.balances);

    y.error_bound = greater(greater(flat.error, bold.error), 2.0 * unit_roundoff * y.fair_ceiling);
    y.flat_play = flat.value < flat.error ? 0.0 : flat.value;
    y.bold_play = bold.value < bold.error ? 0.0 : bold.value;
    return y;
}

BoldFigures bold_figures(const Lines& lines, const YardstickOptions& options) {
    const Settings& s = lines.settings();
    const Ends ends{lines.initial(), lines.goal_line(), lines.least_left()};
    const double win = s.double_zero ? 18.0 / 38.0 : 18.0 / 37.0;
    Budget budget(options);
    const Units units(s.base_unit);
    const BoldPlay bold{ends, units, units.most_taken(lines)};

    BoldFigures f;
    if (ends.start >= ends.goal_line) {
        f.p_goal = 1.0;
        return f;
    }
    if (bold(ends.start) == 0) {
        (bold.why(ends.start) == Stop::table_limit ? f.p_table_limit : f.p_floor) = 1.0;
        return f;
    }
    // The chance of the goal as the yardsticks solve it, then every figure
    // by a solve of the same balances that carries them all.
    const Graph g = reach(ends, bold, options.max_balances, budget);
    f.balances = static_cast<double>(g.size());
    const auto why = [&bold](Cents balance) { return bold.why(balance); };
    const Endings<decltype(why)> ending{g, ends.start, why};
    const Chance goal = by_either_method(g, bold.irregular(), budget, [&](bool by_iteration) {
        return by_iteration ? iterate(g, win, budget) : eliminated_chance(g, win, budget, ending);
    });
    budget.session = 1;
    FullTally error;
    const FullTally all = by_either_method(g, bold.irregular(), budget, [&](bool by_iteration) {
        if (by_iteration) {
            return iterate_all(g, win, budget, ending, ends.floor, error);
        }
        FullTally start = eliminate<FullTally>(g, win, budget, ending);
        const double leaving = start.goal + start.other_end;
        for (double* figure : {&start.goal, &start.floor, &start.table, &start.gain, &start.loss, &start.spins,
                               &start.staked}) {
            *figure /= leaving;
        }
        // As the chance's bound: some roundings per balance eliminated.
        const double n = static_cast<double>(g.size());
        const double relative = 8.0 * n * unit_roundoff;
        error.goal = relative * start.goal + n * underflow_per_balance;
        error.floor = relative * start.floor + n * underflow_per_balance;
        error.table = relative * start.table + n * underflow_per_balance;
        error.gain = relative * start.gain;
        error.loss = relative * start.loss;
        error.spins = relative * start.spins;
        error.staked = relative * start.staked;
        return start;
    });

    f.p_goal = goal.value < goal.error ? 0.0 : goal.value;
    f.p_floor = all.floor < error.floor ? 0.0 : all.floor;
    f.p_table_limit = all.table < error.table ? 0.0 : all.table;
    f.expected_spins = all.spins;
    f.expected_staked = all.staked / 100.0;
    f.expected_change = (all.gain - all.loss) / 100.0;
    f.error_bound = greater(goal.error, greater(error.floor, error.table));
    f.spins_error_bound = error.spins;
    return f;
}

}  // namespace varkel::odds
