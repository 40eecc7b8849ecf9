// The live session: every click, wait and record goes through the host, and
// every value keeps Python's semantics (the host passes plain objects, and
// what it gets back is stored and mailed as it is).  Speed does not matter
// here, the waits at the table do, so everything stays a Python object.
#include "strategy/live.hpp"

#include "pyglue/errors.hpp"
#include "pyglue/numbers.hpp"
#include "pyglue/unpack.hpp"
#include "strategy/host.hpp"
#include "strategy/placement.hpp"
#include "strategy/progression.hpp"

#include <array>
#include <iterator>
#include <tuple>
#include <utility>

namespace varkel {
namespace {

using pyglue::call;
using pyglue::call_method;
using pyglue::compare;
using pyglue::getattr;
using pyglue::is_true;
using pyglue::new_float;
using pyglue::new_int;
using pyglue::new_str;
using pyglue::require;
using pyglue::require_status;

// The sender of the summary mail is the operator's support mailbox; each
// deployment names its own in this environment variable.
constexpr const char* from_addr_variable = "VARKEL_FROM_ADDR";
constexpr const char* default_from_addr = "support@varkel.example";

// ----------------------------------------------------------------- files --

// open(path, mode), through whatever `open` resolves to.
Ref open_file(PyObject* module, PyObject* path, const char* mode) {
    Ref mode_text = new_str(mode);
    return pyglue::call_global(module, builtins.builtin_open, path, mode_text.get());
}

// ---------------------------------------------------------------- values --

Ref add(PyObject* a, PyObject* b) { return require(PyNumber_Add(a, b)); }
Ref subtract(PyObject* a, PyObject* b) { return require(PyNumber_Subtract(a, b)); }
Ref multiply(PyObject* a, PyObject* b) { return require(PyNumber_Multiply(a, b)); }
Ref divide(PyObject* a, PyObject* b) { return require(PyNumber_TrueDivide(a, b)); }
Ref item(PyObject* sequence, Py_ssize_t index) {
    Ref key = new_int(index);
    return require(PyObject_GetItem(sequence, key.get()));
}

// The polls below may go on for as long as the host takes; Ctrl+C must still
// reach the caller even when no Python code runs in between.
void check_signals() { require_status(PyErr_CheckSignals()); }

// Pauses of a session, in seconds.
constexpr long long light_wait = 7;
constexpr double between_focus_clicks = 0.01;
constexpr double after_chance_click = 0.1;
constexpr double around_double = 0.5;

// One run at the table. set_up must come first, since it fills the fields that the other methods
// read; then may_go_on is asked before each play_round, and close is called once at the end. The
// rounds hand state on through balance_, step_, spin_ and bet_amount_: play_round takes the stake
// off the balance, settle adds the payout and picks the next step, and may_go_on judges the
// outcome.
class Session {
public:
    // Keeps borrowed pointers to the arguments, so the caller must hold them for as long as the
    // session lives; Varkel_Strategy keeps the session within one call.
    Session(PyObject* module, PyObject* casino, PyObject* table, PyObject* currency, PyObject* base_unit,
            PyObject* to_addr, PyObject* version)
        : module_(module), casino_(casino), table_(table), currency_(currency), base_unit_(base_unit),
          to_addr_(to_addr), version_(version) {}

    void set_up(PyObject* number, PyObject* initial_balance, PyObject* goal, PyObject* max_loss,
                PyObject* live_stats);
    bool may_go_on();
    void play_round();
    void close();

private:
    Ref read_mode_from_settings();
    void build_function_map();
    void wait_while_light();
    void open_graph();
    void draw(PyObject* stake);

    void place_host_combination(PyObject* stake);
    void place_plan(PyObject* plan);
    void click_chances(PyObject* count);
    void settle();
    Ref outcome();
    Ref from_addr();

    Ref units(PyObject* step) {
        return call_module_function<Fn::bet_amount_per_step, bet_amount_per_step>(module_, step);
    }
    Ref round2(PyObject* x) { return pyglue::round_in(module_, x, 2); }
    // round(bet_amount_per_step(step) * base_unit, 2): the money stake of a spin.
    Ref stake_of(PyObject* step) {
        Ref u = units(step);
        Ref money = multiply(u.get(), base_unit_);
        return round2(money.get());
    }
    Ref bets_of_spin() {
        return call_module_function<Fn::even_bets_per_step, even_bets_per_step>(module_, spin_.get());
    }
    void pause(Ref seconds) {
        Ref time = lookup_global(module_, names.time);
        call_method(time.get(), names.sleep, seconds.get());
    }
    template <typename... Args>
    Ref host_call(host::Op op, Args... args) {
        return host::call(module_, op, args...);
    }

    PyObject* module_;
    PyObject* casino_;
    PyObject* table_;
    PyObject* currency_;
    PyObject* base_unit_;
    PyObject* to_addr_;
    PyObject* version_;

    bool live_ = false;
    Ref number_, start_, function_map_, screen_width_, screen_height_;
    // initial_balance_ stays fixed and anchors the goal, the loss limit and the final result.
    // initial_balance_1_ starts equal to it, but moves up to the balance when settle resets the
    // step: it is the level to win back.
    Ref initial_balance_, initial_balance_1_, balance_, goal_, max_loss_;
    // step_ is the place in the stake progression and can fall back to 1, while spin_ counts
    // settled spins upwards from 1. bet_amount_ holds the money stake that may_go_on checks before
    // the next round.
    Ref step_, spin_, spins_, balances_, max_bets_, max_color_, bet_amount_;
    Ref stats_graph_;
};

// The mode as the host's form left it: the file is emptied once read, and
// polled until the host writes it anew when it was empty already.
Ref Session::read_mode_from_settings() {
    Ref os = lookup_global(module_, names.os);
    Ref appdata_name = new_str("APPDATA");
    Ref appdata = call_method(os.get(), names.getenv, appdata_name.get());
    Ref folder_name = new_str("Brenvolt_Roulette");
    Ref os_path = getattr(os.get(), names.path);
    Ref user_data_path = call_method(os_path.get(), names.join, appdata.get(), folder_name.get());

    Ref makedirs = getattr(os.get(), names.makedirs);
    Ref keywords = require(PyTuple_Pack(1, names.exist_ok));
    // The call counts one positional argument; Py_True after it is the value of the exist_ok
    // keyword, which lets a second start pass when the folder already exists.
    PyObject* makedirs_args[] = {user_data_path.get(), Py_True};
    require(PyObject_Vectorcall(makedirs.get(), makedirs_args, 1, keywords.get()));

    Ref file_name = new_str("form_data.txt");
    os_path = getattr(os.get(), names.path);
    Ref file_path = call_method(os_path.get(), names.join, user_data_path.get(), file_name.get());

    auto read = [&] {
        return call_module_function<Fn::read_data_from_file, read_data_from_file>(module_, file_path.get());
    };
    Ref data = read();
    // Opening for writing cuts the file to zero bytes, and closing at once leaves it so. This has
    // to follow the first read, whose parsed data is already in memory; the other way round the
    // answer would be lost.
    Ref emptied = open_file(module_, file_path.get(), "w");
    call_method(emptied.get(), names.close);
    // read_data_from_file answers None for an empty file, so the loop ends with the first read
    // that yields data. A file holding just a JSON null also loads as None and keeps the poll
    // going.
    while (compare(data.get(), Py_None, Py_EQ)) {
        check_signals();
        data = read();
    }
    return call_module_function<Fn::process_data, process_data>(module_, data.get());
}

// The map keeps the host's click functions as they are at set-up, so one replaced later is not
// seen by click_chances, unlike the operations called through host_call.
void Session::build_function_map() {
    function_map_ = require(PyDict_New());
    const std::pair<PyObject*, host::Op> clicks[] = {
        {names.black, host::Op::click_on_black}, {names.red, host::Op::click_on_red},
        {names.even, host::Op::click_on_even},   {names.odd, host::Op::click_on_odd},
        {names.low, host::Op::click_on_first_half}, {names.high, host::Op::click_on_second_half},
    };
    for (const auto& [chance, op] : clicks) {
        Ref action = host::attr(module_, op);
        require_status(PyDict_SetItem(function_map_.get(), chance, action.get()));
    }
}

// The table is muted once and the message spoken twice however long the
// light stays on.
void Session::wait_while_light() {
    // Both flags turn true in the first pass, which mutes, speaks, waits 7 seconds and speaks
    // again. Later passes only ask the host again and check for signals.
    bool mute_called = false;
    bool message_told = false;
    while (is_true(host_call(host::Op::is_light, casino_, table_).get())) {
        if (!mute_called) {
            host_call(host::Op::mute, casino_, table_);
            mute_called = true;
        }
        if (!message_told) {
            host_call(host::Op::speak_message);
            pause(new_int(light_wait));
            host_call(host::Op::speak_message);
            message_told = true;
        }
        check_signals();
    }
}

// Draws a starting point at x 0 with the initial balance and a stake of 0. The lists passed here
// serve this call alone; spins_ and balances_ are still empty.
void Session::open_graph() {
    Ref caption = new_str("Live Stats");
    Ref icon = new_str("assets/Rondivo_logo.ico");
    stats_graph_ = host_call(host::Op::LiveGraph, caption.get(), names.strategy_name, icon.get(),
                             initial_balance_.get());
    Ref zero = new_int(0);
    Ref x_values = pyglue::list_of({zero.get()});
    Ref balances = pyglue::list_of({initial_balance_.get()});
    call_method(stats_graph_.get(), names.update_graph, names.strategy_name, x_values.get(), balances.get(),
                zero.get());
    call_method(stats_graph_.get(), names.keep_alive);
}

// The graph is handed the session's own lists, not copies.
void Session::draw(PyObject* stake) {
    call_method(stats_graph_.get(), names.update_graph, names.strategy_name, spins_.get(), balances_.get(),
                stake);
    call_method(stats_graph_.get(), names.keep_alive);
}

void Session::set_up(PyObject* number, PyObject* initial_balance, PyObject* goal, PyObject* max_loss,
                     PyObject* live_stats) {
    Ref zero = new_int(0);
    // A number of 0 means that the mode comes from the settings file, which can block until the
    // host writes it. The result is kept in number_, where settle compares it with the text for
    // the conservative mode.
    number_ = compare(number, zero.get(), Py_EQ) ? read_mode_from_settings() : Ref::borrow(number);

    Ref time = lookup_global(module_, names.time);
    // The clock starts once the mode is known, so waiting for the form is not part of the session
    // time, but waiting for the light below is.
    start_ = call_method(time.get(), names.time);
    build_function_map();
    Ref pyautogui = lookup_global(module_, names.pyautogui);
    Ref size = call_method(pyautogui.get(), names.size);
    std::tie(screen_width_, screen_height_) = pyglue::unpack_pair(size.get());

    initial_balance_ = round2(initial_balance);
    initial_balance_1_ = round2(initial_balance_.get());
    balance_ = round2(initial_balance_.get());
    max_loss_ = round2(max_loss);
    goal_ = round2(goal);

    step_ = new_int(1);
    spin_ = new_int(1);
    spins_ = require(PyList_New(0));
    balances_ = require(PyList_New(0));
    max_bets_ = host_call(host::Op::max_bets, casino_, table_);
    max_color_ = item(max_bets_.get(), 6);
    bet_amount_ = stake_of(step_.get());

    wait_while_light();
    live_ = is_true(live_stats);
    if (live_) {
        open_graph();
    }
}

// The next stake still fits above the loss limit, the goal is not reached,
// and the stake on one chance is within the table's limit.
bool Session::may_go_on() {
    // An initial balance of 100, a loss limit of 50 and a stake of 6 need a balance of at least
    // 56, so that losing the whole stake still leaves 50. At 55 the session stops.
    Ref floor_before_loss = subtract(initial_balance_.get(), max_loss_.get());
    Ref needed = add(floor_before_loss.get(), bet_amount_.get());
    if (!compare(balance_.get(), needed.get(), Py_GE)) {
        return false;
    }
    Ref target = add(initial_balance_.get(), goal_.get());
    if (!compare(balance_.get(), target.get(), Py_LT)) {
        return false;
    }
    Ref u = units(step_.get());
    Ref money = multiply(u.get(), base_unit_);
    Ref three = new_int(3);
    Ref per_chance = divide(money.get(), three.get());
    // round() with no digits: the nearest whole number, halves to even.
    Ref whole = pyglue::call_global(module_, builtins.builtin_round, per_chance.get());
    return compare(whole.get(), max_color_.get(), Py_LE);
}

// Clicks the selected chip on each chance of the spin: `count` times each, or
// once when `count` is null.
void Session::click_chances(PyObject* count) {
    Ref chances = bets_of_spin();
    Ref iterator = require(PyObject_GetIter(chances.get()));
    while (Ref even_bet = pyglue::next_item(iterator.get())) {
        // The dictionary gives a borrowed pointer, and null both for a missing key and for a
        // failed lookup; only the second has an exception set and is raised here. A missing chance
        // becomes None, so its error comes when the click is attempted.
        PyObject* found = PyDict_GetItemWithError(function_map_.get(), even_bet.get());
        if (found == nullptr && PyErr_Occurred()) {
            pyglue::raise_error();
        }
        Ref func_even_bet = Ref::borrow(found == nullptr ? Py_None : found);
        auto click = [&] {
            call(func_even_bet.get(), casino_, table_);
            pause(new_float(after_chance_click));
        };
        if (count == nullptr) {
            click();
        } else {
            pyglue::for_range(module_, count, click);
        }
    }
}

// The host's own combination for the stake of one chance, chip by chip.
void Session::place_host_combination(PyObject* stake) {
    // A stake of 9 asks the host for a combination worth 3, which is then laid on each chance. If
    // the answer is chip 1 with count 3, that chip is selected once and click_chances clicks each
    // chance three times.
    Ref three = new_int(3);
    Ref per_chance_money = divide(stake, three.get());
    Ref per_chance = round2(per_chance_money.get());
    Ref combination = host_call(host::Op::find_best_combination, casino_, table_, currency_, per_chance.get(),
                                version_);
    Ref entries = call_method(combination.get(), names.items);
    Ref iterator = require(PyObject_GetIter(entries.get()));
    while (Ref entry = pyglue::next_item(iterator.get())) {
        auto [chip, count] = pyglue::unpack_pair(entry.get());
        host_call(host::Op::click_at_base_unit, casino_, table_, currency_, chip.get(), balance_.get(),
                  initial_balance_.get(), version_);
        click_chances(count.get());
    }
}

// The optimiser's plan: chip i once on each chance, then the double presses
// of index i, before the chips of index i + 1.
void Session::place_plan(PyObject* plan) {
    const auto parts = pyglue::unpack_pair(plan);
    PyObject* bets = parts.first.get();
    PyObject* doubles = parts.second.get();
    Ref zero = new_int(0);
    // The loop follows the length of bets, so doubles needs at least as many entries; a shorter
    // list raises at the item lookup. For bets [5, 0] and doubles [2, 1], chip 5 goes on each
    // chance and double is pressed twice; then index 1 places no chip but still presses once.
    Ref length = pyglue::len_of(module_, bets);
    pyglue::for_range(module_, length.get(), [&](PyObject* i) {
        Ref chip = require(PyObject_GetItem(bets, i));
        if (compare(chip.get(), zero.get(), Py_NE)) {
            host_call(host::Op::click_at_base_unit, casino_, table_, currency_, chip.get(), balance_.get(),
                      initial_balance_.get(), version_);
            click_chances(nullptr);
        }
        Ref presses = require(PyObject_GetItem(doubles, i));
        if (compare(presses.get(), zero.get(), Py_NE)) {
            pyglue::for_range(module_, presses.get(), [&] {
                // This casino's table wants a pause before the button as well.
                if (compare(casino_, names.stake_us, Py_EQ)) {
                    pause(new_float(around_double));
                }
                host_call(host::Op::click_at_double, casino_, table_, initial_balance_.get(), version_);
                pause(new_float(around_double));
            });
        }
    });
}

void Session::play_round() {
    Ref chances = bets_of_spin();
    // The membership test can fail as well as answer yes or no, and require_status raises in that
    // case. The option chosen here goes to each betting check of the round.
    const bool bets_even = require_status(PySequence_Contains(chances.get(), names.even)) != 0;
    PyObject* option = bets_even ? names.even : names.no_option;

    // Nothing is placed when betting is closed, so nothing is booked either:
    // the balance must stay what the table holds.
    if (!is_true(host_call(host::Op::can_I_bet, casino_, table_, option).get())) {
        check_signals();
        return;
    }

    Ref one = new_int(1);
    Ref x_value = subtract(spin_.get(), one.get());
    require_status(PyList_Append(spins_.get(), x_value.get()));
    require_status(PyList_Append(balances_.get(), balance_.get()));
    if (live_) {
        draw(bet_amount_.get());
    }

    Ref two = new_int(2);
    // True division gives floats: on a 1920 by 1080 screen both clicks land at 960.0, 540.0,
    // before a chip is selected.
    Ref x = divide(screen_width_.get(), two.get());
    Ref y = divide(screen_height_.get(), two.get());
    host_call(host::Op::click_at, x.get(), y.get());
    pause(new_float(between_focus_clicks));
    host_call(host::Op::click_at, x.get(), y.get());

    Ref stake = stake_of(step_.get());
    auto optimise = [&] {
        Ref positions = new_int(3);
        return call_module_function<Fn::optimize_bet_placement, optimize_bet_placement>(
            module_, casino_, table_, currency_, positions.get(), stake.get(), version_);
    };
    Ref answer = optimise();
    if (compare(answer.get(), names.old_way, Py_EQ)) {
        place_host_combination(stake.get());
    } else {
        // The plan is asked for again with the same six arguments, as the
        // strategy always did: a replaced optimiser sees both calls
        // (docs/design.md, "Calls made twice").
        Ref plan = optimise();
        place_plan(plan.get());
    }

    // step_ has not moved since the chips were placed, so this is the stake of the same step. It
    // leaves the balance before the result is known: from 100, a stake of 6 leaves 94.
    bet_amount_ = stake_of(step_.get());
    Ref booked = round2(bet_amount_.get());
    Ref after_stake = subtract(balance_.get(), booked.get());
    balance_ = round2(after_stake.get());

    if (!is_true(host_call(host::Op::bet_time_closed, casino_, table_, option).get())) {
        return;
    }
    if (!is_true(host_call(host::Op::can_I_bet, casino_, table_, option).get())) {
        return;
    }
    settle();
}

// Credits what the table paid and moves the step.
void Session::settle() {
    Ref one = new_int(1);
    Ref result = host_call(host::Op::result_check, casino_, table_, one.get());
    auto profit = [&] {
        return call_module_function<Fn::profit_on_step, profit_on_step>(module_, result.get(), step_.get(),
                                                                       spin_.get());
    };
    // Index 1 of the list is the payout in units, index 0 the win count. The stake is already off
    // the balance, so the payout is simply added: 8 units at a base unit of 1 take 94 to 102.
    Ref paid_list = profit();
    Ref payout = item(paid_list.get(), 1);
    Ref paid_money = multiply(base_unit_, payout.get());
    Ref paid = round2(paid_money.get());
    Ref after_payout = add(balance_.get(), paid.get());
    balance_ = round2(after_payout.get());

    // Asked again for the win count, with the same arguments: a replaced
    // profit_on_step sees both calls (docs/design.md, "Calls made twice").
    Ref wins_list = profit();
    Ref wins = item(wins_list.get(), 0);
    Ref two_wins = new_int(2);
    // With two or more wins the balance decides. If it has reached initial_balance_1_, that level
    // moves up to it and the step returns to 1: a level of 100 and a balance of 102 give a new
    // level of 102. Below the level, the step stays as it is unless the mode is conservative.
    if (compare(wins.get(), two_wins.get(), Py_GE)) {
        if (compare(balance_.get(), initial_balance_1_.get(), Py_GE)) {
            initial_balance_1_ = balance_;
            step_ = new_int(1);
        } else if (compare(number_.get(), names.conservative, Py_EQ)) {
            // delta is what is still missing to the level. The step proposed for it is taken only
            // if it costs fewer units than the current one: 4 against 6 is accepted, 6 against 6
            // is not. This branch can therefore lower the stake but not raise it.
            Ref delta = subtract(initial_balance_1_.get(), balance_.get());
            Ref step_temp = call_module_function<Fn::step_after_conservative, step_after_conservative>(
                module_, delta.get(), base_unit_);
            Ref proposed = units(step_temp.get());
            Ref current = units(step_.get());
            if (compare(proposed.get(), current.get(), Py_LT)) {
                step_ = step_temp;
            }
        }
    } else {
        step_ = add(step_.get(), one.get());
    }
    // The stake must follow the new step before may_go_on runs, or the limits would be checked
    // against the stake of the spin just played.
    bet_amount_ = stake_of(step_.get());
    spin_ = add(spin_.get(), one.get());
}

Ref Session::outcome() {
    // The order of the tests matters. Won comes first, so a goal of 0 with an untouched balance
    // counts as won, not as tied.
    Ref target = add(initial_balance_.get(), goal_.get());
    if (compare(balance_.get(), target.get(), Py_GE)) {
        return new_str("Won");
    }
    Ref floor_before_loss = subtract(initial_balance_.get(), max_loss_.get());
    // This is the loss line of may_go_on, with an exception for a balance equal to the initial
    // one. Starting with 100, a loss limit of 4 and a next stake of 6 give a line of 102; a
    // balance of 100 lies below it, yet the result is a tie.
    Ref next_stake = round2(bet_amount_.get());
    Ref loss_line = add(floor_before_loss.get(), next_stake.get());
    if (compare(balance_.get(), loss_line.get(), Py_LT) &&
        compare(balance_.get(), initial_balance_.get(), Py_NE)) {
        return new_str("Lost");
    }
    if (compare(balance_.get(), initial_balance_.get(), Py_EQ)) {
        return new_str("Tied");
    }
    // Here the balance is below the goal and still covers the next stake, so of the tests in
    // may_go_on only the table's limit is left to have stopped play.
    return new_str("Table Limit");
}

// An empty setting counts as none: a mail needs a sender.
Ref Session::from_addr() {
    Ref os = lookup_global(module_, names.os);
    Ref variable = new_str(from_addr_variable);
    Ref value = call_method(os.get(), names.getenv, variable.get());
    if (value.get() == Py_None || !is_true(value.get())) {
        return new_str(default_from_addr);
    }
    return value;
}

void Session::close() {
    require_status(PyList_Append(spins_.get(), spin_.get()));
    require_status(PyList_Append(balances_.get(), balance_.get()));
    if (live_) {
        Ref zero = new_int(0);
        draw(zero.get());
    }
    Ref result = outcome();

    Ref time = lookup_global(module_, names.time);
    Ref end = call_method(time.get(), names.time);
    Ref elapsed = subtract(end.get(), start_.get());
    Ref seconds = pyglue::int_of(module_, elapsed.get());
    Ref total_time = host_call(host::Op::format_time, seconds.get());

    Ref datetime = lookup_global(module_, names.datetime);
    Ref now = call_method(datetime.get(), names.now);
    Ref current_date = call_method(now.get(), names.date);
    Ref date_format = new_str("%d/%m/%Y");
    Ref formatted_date = call_method(current_date.get(), names.strftime, date_format.get());

    host_call(host::Op::save_balance, spins_.get());
    host_call(host::Op::save_balance, balances_.get());

    Ref record = pyglue::list_of({formatted_date.get(), casino_, names.strategy_name, base_unit_,
                                  initial_balance_.get(), goal_.get(), balance_.get(), result.get(),
                                  total_time.get()});
    host_call(host::Op::save_data, record.get());

    Ref sender = from_addr();
    // The first eleven entries are positional, and the last is the value of the from_addr keyword
    // named in the tuple below. The sender must therefore stay at the end; the count follows the
    // array through std::size.
    PyObject* mail[] = {casino_,      table_,          to_addr_,         result.get(),
                        currency_,    base_unit_,      initial_balance_.get(), balance_.get(),
                        goal_.get(),  total_time.get(), names.strategy_name, sender.get()};
    Ref keywords = require(PyTuple_Pack(1, names.from_addr));
    host::call_with_keywords(module_, host::Op::send_email, mail, static_cast<Py_ssize_t>(std::size(mail)) - 1,
                             keywords.get());

    // The graph runs last, after the records are saved and the mail is handed to the host, so
    // neither depends on when run returns.
    if (live_) {
        call_method(stats_graph_.get(), names.run);
    }
}

}  // namespace

Ref read_data_from_file(PyObject* module, PyObject* file_path) {
    Ref os = lookup_global(module, names.os);
    // The size is checked first because json.load raises on empty text, while the caller wants
    // None for a file not yet written to. A file that does not exist is not treated as empty:
    // os.stat raises.
    Ref info = call_method(os.get(), names.stat, file_path);
    Ref size = getattr(info.get(), names.st_size);
    Ref zero = new_int(0);
    if (compare(size.get(), zero.get(), Py_EQ)) {
        return Ref::borrow(Py_None);
    }
    Ref file = open_file(module, file_path, "r");
    return pyglue::while_open(file.get(), [&] {
        Ref json = lookup_global(module, names.json);
        return call_method(json.get(), names.load, file.get());
    });
}

Ref process_data(PyObject*, PyObject* data) {
    // For a dictionary without this key, get answers None; the session then runs with a mode that
    // settle does not take for conservative.
    Ref key = new_str("option_menu_mode");
    return call_method(data, names.get, key.get());
}

Ref Varkel_Strategy(PyObject* module, PyObject* casino, PyObject* table, PyObject* currency, PyObject* base_unit,
                    PyObject* initial_balance, PyObject* goal, PyObject* max_loss, PyObject* number,
                    PyObject* to_addr, PyObject* version, PyObject* liveStats) {
    // A stake of nothing would never move the balance, and the session would
    // click for ever.
    Ref zero = new_int(0);
    // Asking for not greater than zero, rather than for less or equal, also refuses a NaN base
    // unit, since ordering comparisons with NaN are false.
    if (!compare(base_unit, zero.get(), Py_GT)) {
        raise_base_unit();
    }
    Session session(module, casino, table, currency, base_unit, to_addr, version);
    session.set_up(number, initial_balance, goal, max_loss, liveStats);
    // The limits are tested before the first round too. A session whose first stake does not fit
    // plays no round and goes directly to close, which still saves a record and sends the mail.
    while (session.may_go_on()) {
        session.play_round();
    }
    session.close();
    return Ref::borrow(Py_None);
}

}  // namespace varkel
