// The betting systems players compare, each on one even chance under the
// session's own limits (base unit, bankroll, goal, loss limit, wheel and
// table limit), solved exactly as an absorbing chain over (balance, the
// system's state): flat, martingale, d'Alembert, Fibonacci and Oscar's
// grind by their own walks (systems.cpp), bold play as the yardsticks play
// it, and Varkel as the session's solve has it.
//
// The rules of the five: a stake of u units is the money round(u * base_unit,
// 2); the next spin is played while balance >= (initial - max_loss) + stake
// and balance < initial + goal, and, with a table limit, while the stake is
// at most the limit (the stake itself, in money: not the whole-number test
// of the live session).  Otherwise the session stops: at the goal when
// balance >= initial + goal, else at the floor, else at the table's limit.
// A win adds the stake, a loss takes it.  Balances are whole cents, moved
// exactly; the two sums the tests compare them with are formed in floating
// point as the simulator forms them, as the session's lines draw them
// (lines.hpp): the goal line the session's own, and the floor a stake's
// own (Lines::fits_above), so that a system's tests are the session's
// tests with its stake.  Bold play and Varkel keep their tests as the
// yardsticks and the solve have them: the floor the least balance a step
// of the session may leave, and the table's whole-number test.
#pragma once

#include "odds/engine/lines.hpp"
#include "odds/engine/limits.hpp"
#include "odds/engine/pace.hpp"
#include "odds/engine/solver.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace varkel::odds {

enum class System : unsigned char { flat, martingale, dalembert, fibonacci, oscars_grind, bold, varkel };

// In the order a comparison lists them by default.
inline constexpr std::array<System, 7> every_system{System::flat,      System::martingale,   System::dalembert,
                                                    System::fibonacci, System::oscars_grind, System::bold,
                                                    System::varkel};

// The system's name in a player's words: "flat", "martingale", "dalembert",
// "fibonacci", "oscars-grind", "bold", "varkel".
const char* system_name(System system);
std::optional<System> system_named(std::string_view name);

// Whether the system stakes whole base units by the rules above (the five
// solved here, not bold play or Varkel).
constexpr bool stakes_units(System system) { return system != System::bold && system != System::varkel; }

// Whether the systems that stake whole units can be solved for these
// settings: the base unit a whole number of cents, so that a stake of u
// units is exactly u times one unit's cents and every balance a system
// holds lies on the grid of one unit.  Their walks stand on that: a
// martingale's won cycle adds exactly one unit, d'Alembert's and
// Fibonacci's balances follow their stakes as sums of units, and an
// Oscar's grind cycle ends exactly one unit up.
bool stakes_whole_cents(const Settings& settings);

struct SystemFigures {
    double p_goal = 0.0;
    double p_floor = 0.0;        // the next stake would pass the floor
    double p_table_limit = 0.0;  // the next stake is over the table's limit
    double expected_spins = 0.0;
    double expected_staked = 0.0;  // in money
    // The final balance less the start, in money: summed as each end's
    // change from the start, so that no large balance cancels.
    double expected_change = 0.0;
    // A bound on the absolute error of each chance, and of expected_spins.
    double error_bound = 0.0;
    double spins_error_bound = 0.0;
    double states = 0.0;  // the states of its chain the solve followed
};

// One system's answer: its figures, or the limit that refused it.
struct SystemAnswer {
    System system = System::flat;
    std::optional<SystemFigures> figures;
    std::optional<LimitExceeded> refusal;
};

// What the solve of a system that stakes whole units needs, known before
// any work from the shape of its chain: the states its walk visits at most
// (an Oscar's grind cycle counted once a sweep) and the bytes it holds.
// stakes_whole_cents(settings) must hold.
SolveNeeds system_needs(const Settings& settings, System system);

// The work of comparing `systems` (in that order), planned: every limit
// that can be judged before it is (a system that stakes units by its
// shape, Varkel's solve as a solve is), and a system refused is refused
// alone.  Bold play's work is counted as it goes, against max_states, its
// balances held within max_memory.  The systems that stake units need
// stakes_whole_cents(settings).
class SystemsWork {
public:
    SystemsWork(const Settings& settings, const std::vector<System>& systems, const Limits& limits);
    SystemsWork(const SystemsWork&) = delete;
    SystemsWork& operator=(const SystemsWork&) = delete;
    ~SystemsWork();

    // The seconds the work would take on one worker, about (costs.hpp).
    double seconds() const;
    // Every system's figures, or its refusal, in the order asked.  The
    // pace's workers share the systems out, a system each (Oscar's grind
    // its cycles), Varkel's solve beside them or, where it is the larger
    // work, first on all of them: the same bits for any count.  The
    // progress covers every system by its cost.  Throws Abandoned when the
    // caller stopped the work.  Once only.
    std::vector<SystemAnswer> run(const Pace& pace);

private:
    static double bold_balances(const Lines& lines);
    struct Plan;
    std::unique_ptr<Plan> plan_;
};

}  // namespace varkel::odds
