// The strategy module's frame as the rest of the module sees it: interned
// names, the module's own function objects, and the lookup of names in the
// module namespace at call time.
#pragma once

#include "pyglue/globals.hpp"
#include "pyglue/ref.hpp"

namespace varkel {

using pyglue::Ref;

// The module's functions, in the order they are bound.
#define VARKEL_FUNCTIONS(X)                                                                        \
    X(read_data_from_file) X(process_data) X(is_half_same_decimal) X(count_decimals)               \
    X(nearest_below) X(edit_first_multiple_of_two) X(optimize_bet_placement) X(get_color)          \
    X(get_range) X(get_parity) X(even_bets_per_step) X(bet_amount_per_step) X(profit_on_step)       \
    X(step_after_conservative) X(Varkel_Strategy) X(Varkel_Simulator) X(Varkel_Percentage)        \
    X(Varkel_Optimal_Base_Unit)

// Every other name the module looks up or passes by name: the modules it
// imports, and the attributes and methods it uses on them.  The builtins it
// uses are pyglue's (`pyglue::builtins`).
#define VARKEL_NAMES(X)                                                                            \
    X(Rondivo) X(time) X(datetime) X(Brenvolt_Roulette) X(os) X(Tabrinth) X(pyautogui) X(json)     \
    X(Morvane) X(Decimal) X(sleep) X(getenv) X(path) X(join) X(makedirs) X(exist_ok) X(stat)        \
    X(st_size) X(load) X(size) X(get) X(now) X(date) X(strftime) X(update_graph) X(keep_alive)      \
    X(run) X(from_addr) X(close) X(red) X(black) X(even) X(odd) X(low) X(high) X(items) X(index)    \
    X(reverse) X(split) X(rstrip) X(yes) X(no) X(version2)

// Texts whose names are not the text itself: the answers, selectors and
// labels the module compares with or hands on.
#define VARKEL_TEXTS(X)                                                                            \
    X(old_way, "Old way") X(gc, "GC") X(half, "0.5") X(strategy_name, "Varkel")                    \
    X(no_option, "") X(conservative, "Conservative") X(stake_us, "Stake_us")

enum class Fn {
#define VARKEL_ENUM(name) name,
    VARKEL_FUNCTIONS(VARKEL_ENUM)
#undef VARKEL_ENUM
        count
};

struct Names {
#define VARKEL_FIELD(name) PyObject* name = nullptr;
    VARKEL_FUNCTIONS(VARKEL_FIELD)
    VARKEL_NAMES(VARKEL_FIELD)
#undef VARKEL_FIELD
#define VARKEL_TEXT_FIELD(name, text) PyObject* name = nullptr;
    VARKEL_TEXTS(VARKEL_TEXT_FIELD)
#undef VARKEL_TEXT_FIELD
};

// Interned strings, made once per process: the module lives in one
// interpreter only.
extern Names names;

// The name of a module function as an interned string.
PyObject* function_name(Fn fn);

// The function object that the module bound under `fn`'s name at import, or
// NULL before that.  Kept alive for the process, so that an identity test
// against it can never match an unrelated object.
PyObject* own_function(Fn fn);

using pyglue::builtins;
using pyglue::lookup_global;

// Looks a module function up at call time and calls it by position.  When the
// name still holds the module's own function, the native body is called
// directly: the result is the same as calling the function object.  (The one
// rule for global names: docs/design.md.)
template <Fn F, auto Body, typename... Args>
Ref call_module_function(PyObject* module, Args... args) {
    Ref found = lookup_global(module, function_name(F));
    if (found.get() == own_function(F)) {
        return Body(module, args...);
    }
    return pyglue::call(found.get(), args...);
}

// True when the global name of `fn` still holds the module's own function.
bool is_own(PyObject* module, Fn fn);

}  // namespace varkel
