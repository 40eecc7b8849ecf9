#include "odds/engine/history.hpp"

#include "odds/engine/arithmetic.hpp"
#include "odds/engine/start.hpp"
#include "rules/game.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace varkel::odds {
namespace {

// A change of the balance in words, with its sign.
std::string change_text(Cents c) {
    std::string text(c > 0 ? "+" : "");
    text += money_text(c);
    return text;
}

// The chances won that a spin at `step` turns into a change of the balance.
Cents change_of(const Chain& chain, int step, int won) { return chain.payout(step, won) - chain.stake(step); }

// A figure to `digits` significant digits, as %g writes it in the "C"
// locale (never snprintf: it reads the locale a host may have set).
std::string figure(double x, int digits) {
    char text[48];
    const auto written = std::to_chars(text, text + sizeof text, x, std::chars_format::general, digits);
    return std::string(text, written.ptr);
}

// The balances at which the sessions end, as runs of neighbours on the
// grid: "from 50.00 to 72.50 or from 120.00 to 131.00, every 0.50".
std::string ends_in_words(const std::vector<std::pair<Cents, double>>& final_balances, Cents grid) {
    std::vector<std::pair<Cents, Cents>> runs;
    for (const auto& [balance, p] : final_balances) {
        if (!(p > 0.0)) {
            continue;
        }
        if (!runs.empty() && balance - runs.back().second == grid) {
            runs.back().second = balance;
        } else {
            runs.emplace_back(balance, balance);
        }
    }
    if (runs.empty()) {
        return "";
    }
    constexpr std::size_t most_runs = 4;
    if (runs.size() > most_runs) {
        return "one of " + std::to_string(final_balances.size()) + " balances from " +
               money_text(runs.front().first) + " to " + money_text(runs.back().second);
    }
    std::string text;
    for (const auto& [from, to] : runs) {
        text += text.empty() ? "" : " or ";
        text += from == to ? money_text(from) : "from " + money_text(from) + " to " + money_text(to);
    }
    return text + ", every " + money_text(grid);
}

}  // namespace

std::string read_back(const Chain& chain, const std::vector<Cents>& balances, std::size_t& at, SpinTally& tally) {
    at = 0;
    Cents balance = chain.initial();
    if (balances.front() != balance) {
        return "must be the bankroll, " + money_text(balance) + ", where every session starts, not " +
               money_text(balances.front());
    }
    Cents peak = balance;
    int step = 1;
    for (std::size_t k = 1; k < balances.size(); ++k) {
        at = k;
        if (chain.stop_at(balance, step) != Stop::none) {
            std::string why;
            stopped_at(chain.lines(), SessionState{money_of(balance), money_of(peak), step}, why);
            return "follows the session's end: at " + money_text(balance) + " and step " + std::to_string(step) +
                   " " + why + ", and no spin follows";
        }
        const Cents change = balances[k] - balance;
        int won = -1;
        for (int w = 0; w <= 3; ++w) {
            if (change_of(chain, step, w) != change) {
                continue;
            }
            if (won >= 0) {
                return "is a change of " + change_text(change) + " from " + money_text(balance) +
                       " that a spin at step " + std::to_string(step) + " makes winning " + std::to_string(won) +
                       " or " + std::to_string(w) + " of its chances: the balances cannot tell which";
            }
            won = w;
        }
        if (won < 0) {
            std::string changes;
            for (int w = 0; w <= 3; ++w) {
                changes += (w == 0 ? "" : w == 3 ? " or " : ", ") + change_text(change_of(chain, step, w));
            }
            return "is a change of " + change_text(change) + " from " + money_text(balance) +
                   " that no spin at step " + std::to_string(step) + " makes: staking " +
                   money_text(chain.stake(step)) + " there, a spin changes the balance by " + changes;
        }
        ++tally.counts[static_cast<std::size_t>(won)];
        const bool first_set = rules::bet_set_of_spin(static_cast<long long>(k)) == rules::BetSet::low_even_red;
        ++tally.by_bets[first_set ? 0 : 1];
        ++tally.spins;
        balance = balances[k];
        // The session's step rule, as the chain's moves and the sampler take it.
        if (won < 2) {
            ++step;
        } else if (balance >= peak) {
            peak = balance;
            step = 1;
        } else {
            step = chain.step_after_gain_below_peak(peak, balance, step);
        }
    }
    at = balances.size() - 1;
    if (chain.stop_at(balance, step) == Stop::none) {
        return "ends the session where it plays on: at " + money_text(balance) + " and step " +
               std::to_string(step) + " a spin follows";
    }
    return "";
}

std::string impossible_end(const Chain& chain, const std::vector<std::pair<Cents, double>>& final_balances,
                           double neglected, Cents balance) {
    const auto found = std::lower_bound(final_balances.begin(), final_balances.end(), balance,
                                        [](const std::pair<Cents, double>& end, Cents b) { return end.first < b; });
    if (found != final_balances.end() && found->first == balance && found->second > 0.0) {
        return "";
    }
    std::string text = "must be a balance a session of these settings ends at";
    const std::string where = ends_in_words(final_balances, chain.grid());
    if (!where.empty()) {
        text += ": " + where;
    }
    if (neglected > 0.0) {
        text += " (any other has no chance, or less than " + figure(neglected, 2) + " in all)";
    }
    return text + ", not " + money_text(balance);
}

std::array<double, 4> expected_spin_counts(const Chain& chain, const SpinTally& tally) {
    std::array<double, 4> expected{};
    for (int w = 0; w <= 3; ++w) {
        // Each spin's chances of w wins, for the bet set its number picks.
        long long pockets = 0;
        for (int set = 0; set < 2; ++set) {
            const auto bets = set == 0 ? rules::BetSet::low_even_red : rules::BetSet::high_odd_black;
            long long with = 0;
            for (int pocket = 0; pocket < chain.pockets(); ++pocket) {
                // Pocket 37 is the double zero, which wins nothing.
                with += rules::wins(pocket <= 36 ? pocket : 0, bets) == w ? 1 : 0;
            }
            pockets += with * tally.by_bets[static_cast<std::size_t>(set)];
        }
        expected[static_cast<std::size_t>(w)] = static_cast<double>(pockets) / chain.pockets();
    }
    return expected;
}

double chi_square_3_at_least(double x) {
    if (!(x > 0.0)) {
        return 1.0;
    }
    const double half = x / 2.0;
    return lesser(std::erfc(std::sqrt(half)) + std::sqrt(2.0 * x / std::numbers::pi) * std::exp(-half), 1.0);
}

SpinFit spin_fit(const Chain& chain, const SpinTally& tally) {
    SpinFit fit;
    fit.expected = expected_spin_counts(chain, tally);
    for (std::size_t w = 0; w < 4; ++w) {
        const double e = fit.expected[w];
        if (e > 0.0) {
            const double off = static_cast<double>(tally.counts[w]) - e;
            fit.chi_square += off * off / e;
        }
    }
    fit.p = chi_square_3_at_least(fit.chi_square);
    return fit;
}

Binomial binomial_at_most(long long n, double p, long long k) {
    if (k >= n || !(p > 0.0)) {
        return {1.0, 0.0};
    }
    if (k < 0 || !(p < 1.0)) {
        return {0.0, 0.0};
    }
    // The tail on k's side of the mean, summed from its edge outward: P(X <=
    // k) below the mean, 1 - P(X > k) above.  Away from the mode each term
    // is the last times a ratio below 1 that only shrinks, so once a term
    // over 1 - ratio is below the sum's last unit what follows is too.
    const auto trials = static_cast<double>(n);
    const bool lower = static_cast<double>(k) < trials * p;
    auto i = static_cast<double>(lower ? k : k + 1);
    const double log_p = std::log(p);
    const double log_q = std::log1p(-p);
    const double parts[] = {std::lgamma(trials + 1.0), std::lgamma(i + 1.0), std::lgamma(trials - i + 1.0),
                            i * log_p, (trials - i) * log_q};
    double term = std::exp(parts[0] - parts[1] - parts[2] + parts[3] + parts[4]);
    // The log's parts each within a few units of their last place (the
    // libraries' lgamma and log are), and the sum of five.
    double log_error = 0.0;
    for (const double part : parts) {
        log_error += 8.0 * unit_roundoff * std::fabs(part);
    }
    Sum sum;
    double terms = 0.0;
    double cut = 0.0;
    for (;;) {
        sum.add(term);
        terms += 1.0;
        if (lower ? i <= 0.0 : i >= trials) {
            break;
        }
        const double ratio = lower ? i * (1.0 - p) / ((trials - i + 1.0) * p)
                                   : (trials - i) * p / ((i + 1.0) * (1.0 - p));
        i += lower ? -1.0 : 1.0;
        term *= ratio;
        const double rest = term / (1.0 - ratio);
        if (rest <= unit_roundoff * sum.value()) {
            cut = rest;
            break;
        }
    }
    const double tail = sum.value();
    // Each term after the first carries the rounding of its ratio (four
    // operations) and of its product, on top of the first's.
    const double relative = std::expm1(log_error + 8.0 * unit_roundoff * terms);
    const double value = lower ? tail : 1.0 - tail;
    return {greater(lesser(value, 1.0), 0.0), tail * relative + cut + 4.0 * unit_roundoff};
}

SeasonPlan plan_total(const SessionEnds& ends, long long sessions, const SeasonLimits& limits) {
    SeasonRules rules;
    rules.pot = 0;
    rules.sessions = sessions;
    rules.absorbing = false;
    return plan_season(ends, rules, limits);
}

History history_of(const Chain& chain, const SeasonPlan& total, const std::vector<Cents>& finals, double p_goal,
                   double p_goal_error, const Pace& pace) {
    History h;
    h.sessions = static_cast<long long>(finals.size());
    for (const Cents end : finals) {
        h.total_change += end - chain.initial();
        h.goals += end >= chain.goal_line() ? 1 : 0;
    }
    // From a pot of 0, without ruin or goal: the pot ends at the total of
    // the sessions' changes, each place in whole cents.
    const Season season = play_season(total, pace);
    Sum below;
    Sum at;
    Sum above;
    for (const auto& [cents, p] : season.pot_distribution) {
        (cents < h.total_change ? below : cents == h.total_change ? at : above).add(p);
    }
    auto chance = [](double x) { return greater(lesser(x, 1.0), 0.0); };
    h.p_total_at_most = chance(below.value() + at.value());
    h.p_total_at_least = chance(at.value() + above.value());
    h.percentile = 100.0 * chance(below.value() + at.value() / 2.0);
    const Binomial goals = binomial_at_most(h.sessions, p_goal, h.goals);
    h.p_goals_at_most = goals.value;
    // The binomial's slope in p is n times a chance of n - 1 trials, at most n.
    const double rounded = 4.0 * unit_roundoff;
    h.error_bound = greater(season.error_bound + rounded,
                            goals.error_bound + static_cast<double>(h.sessions) * p_goal_error);
    h.total_distribution = season.pot_distribution;
    return h;
}

}  // namespace varkel::odds
