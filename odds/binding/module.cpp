// The extension module `varkel_odds._engine`: the engine's entries and the
// checks of their arguments.  The Python package gives them their keyword
// defaults, the session type and the result types.
#include "odds/binding/entries.hpp"
#include "odds/binding/errors.hpp"
#include "odds/binding/results.hpp"
#include "odds/engine/row_kernels.hpp"
#include "odds/engine/season.hpp"
#include "pyglue/entry.hpp"
#include "pyglue/module_frame.hpp"

#include <cstring>

namespace varkel::odds::binding {
namespace {

// Each entry takes its session by position and its options by keyword only:
// several are numbers of one type, which a call by position could swap
// unseen.
constexpr pyglue::Signature<5> solve_sig{
    "solve", {"session", "max_states", "max_memory", "threads", "progress"}, 1};
// Here the one positional argument is the sequence of sessions itself, so its name is the plural
// one.
constexpr pyglue::Signature<5> check_solves_sig{
    "check_solves", {"sessions", "max_states", "max_memory", "threads", "progress"}, 1};
// `session` holds the settings to play, while `sessions` is an option of the simulation and goes
// by keyword. The two names differ by one letter, which makes the keyword rule matter here.
constexpr pyglue::Signature<5> simulate_sig{"simulate", {"session", "sessions", "seed", "max_spins", "progress"}, 1};
// The template argument is the count of names, and the trailing 1 the count that may be passed by
// position. Of these 10 names, session may be given by position and the other 9 by keyword only. A
// new option needs its name here, a larger count, a parameter in the entry at the same place and a
// mention in the docstring.
constexpr pyglue::Signature<10> session_length_sig{
    "session_length",
    {"session", "quantiles", "max_state_spins", "sessions", "seed", "max_sampled_spins", "max_states", "max_memory",
     "threads", "progress"},
    1};
constexpr pyglue::Signature<3> yardsticks_sig{"yardsticks", {"session", "max_operations", "progress"}, 1};
constexpr pyglue::Signature<2> steps_sig{"steps", {"session", "max_memory"}, 1};
// The same order as season_entry's parameters. Exchanging two names here would still compile and
// would hand, say, the pot to the parameter for the sessions.
constexpr pyglue::Signature<9> season_sig{
    "season",
    {"session", "pot", "sessions", "pot_goal", "max_operations", "max_states", "max_memory", "threads", "progress"},
    1};
// Matches season_sig except for its second name, risk in place of pot. An option added to one of
// the two is likely to concern the other.
constexpr pyglue::Signature<9> pot_for_risk_sig{
    "pot_for_risk",
    {"session", "risk", "sessions", "pot_goal", "max_operations", "max_states", "max_memory", "threads", "progress"},
    1};
constexpr pyglue::Signature<7> history_sig{
    "history", {"session", "results", "max_operations", "max_states", "max_memory", "threads", "progress"}, 1};
constexpr pyglue::Signature<6> systems_sig{
    "systems", {"session", "names", "max_states", "max_memory", "threads", "progress"}, 1};
// No positional count is given here: both arguments may go by position, as the docstring's
// signature, which has no star, tells callers.
constexpr pyglue::Signature<2> check_argument_sig{"check_argument", {"name", "value"}};
constexpr pyglue::Signature<3> stop_at_sig{"stop_at", {"session", "balance", "step"}, 1};

#ifdef VARKEL_TEST_HOOKS
// The place of `name` among three words of a test hook (`what` says what
// they name), else a TypeError or ValueError listing them.
int hook_word(PyObject* name, const char* what, const char* (&words)[3]) {
    // A non-string gives null without a Python error, while a string that cannot be encoded as
    // UTF-8 gives null with one set. Both end in the same TypeError, so the error is cleared
    // first.
    const char* text = PyUnicode_Check(name) ? PyUnicode_AsUTF8(name) : nullptr;
    if (text == nullptr) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "%s must be '%s', '%s' or '%s'", what, words[0], words[1], words[2]);
        pyglue::raise_error();
    }
    // The index found is the result, and the callers cast it straight to an enum. The order of the
    // words is therefore part of the contract.
    for (int k = 0; k < 3; ++k) {
        if (std::strcmp(text, words[k]) == 0) {
            return k;
        }
    }
    // An unknown word is a ValueError quoting the value by its repr (%R), whereas the wrong type
    // was a TypeError above.
    PyErr_Format(PyExc_ValueError, "%s cannot be %R", what, name);
    pyglue::raise_error();
}

// Test builds only: every row kernel in the form named from its next call
// on, so that the tests can hold the forms' figures against each other.
// Returns whether the processor has it (nothing changes where it lacks it).
pyglue::Ref use_row_form_entry(PyObject*, PyObject* name) {
    // The words must stand in the order of RowForm's values 0, 1 and 2: "avx2" is found at index 2
    // and becomes static_cast<RowForm>(2).
    const char* forms[3] = {"scalar", "sse2", "avx2"};
    const auto form = static_cast<RowForm>(hook_word(name, "the form", forms));
    return pyglue::Ref::borrow(use_row_form(form) ? Py_True : Py_False);
}

// Test builds only: the season's sums made as named from the next season
// on: 'chosen' (by their cost), 'direct' or 'transformed'.
pyglue::Ref use_season_sums_entry(PyObject*, PyObject* name) {
    // As with the row forms, the position in this list becomes the SeasonSums value. Unlike there,
    // the setter's outcome is not reported: the entry returns None.
    const char* sums[3] = {"chosen", "direct", "transformed"};
    use_season_sums(static_cast<SeasonSums>(hook_word(name, "the sums", sums)));
    return pyglue::Ref::borrow(Py_None);
}
#endif

// The interpreter keeps pointers into this table for as long as the functions exist, so it must
// have static storage, and the row of nulls marks its end. Each docstring opens with a signature
// closed by "--" and a blank line, the form from which CPython takes __text_signature__ for help
// and inspect. That signature is plain text, so keep it in step with the Signature object. The
// METH_O rows have no Signature: they take exactly one argument by position, which their "/"
// states.
PyMethodDef methods[] = {
    pyglue::keywords_method<solve_sig, solve_entry>(
        "solve(session, *, max_states, max_memory, threads, progress)\n--\n\n"
        "The exact odds of one session, a SolveResult."),
    pyglue::keywords_method<check_solves_sig, check_solves_entry>(
        "check_solves(sessions, *, max_states, max_memory, threads, progress)\n--\n\n"
        "Checks, before any of them runs, the solves of a sequence of sessions as solve would: raises "
        "SolveLimitError at the first solve past a limit, naming it and, as its need, the most of any of them."),
    pyglue::keywords_method<simulate_sig, simulate_entry>(
        "simulate(session, *, sessions, seed, max_spins, progress)\n--\n\n"
        "Sessions on random spins, a SimulateResult."),
    pyglue::keywords_method<session_length_sig, session_length_entry>(
        "session_length(session, *, quantiles, max_state_spins, sessions, seed, max_sampled_spins, max_states, "
        "max_memory, threads, progress)\n--\n\n"
        "How many spins a session plays, a LengthResult."),
    pyglue::keywords_method<yardsticks_sig, yardsticks_entry>(
        "yardsticks(session, *, max_operations, progress)\n--\n\n"
        "The chance of the goal that no strategy passes, and that of bold and of flat play on one even "
        "chance, a YardsticksResult."),
    pyglue::keywords_method<steps_sig, steps_entry>(
        "steps(session, *, max_memory)\n--\n\n"
        "The progression's stakes for the session's base unit, step by step, a StepsResult."),
    pyglue::keywords_method<season_sig, season_entry>(
        "season(session, *, pot, sessions, pot_goal, max_operations, max_states, max_memory, threads, "
        "progress)\n--\n\n"
        "A season of sessions from one pot, a SeasonResult."),
    pyglue::keywords_method<pot_for_risk_sig, pot_for_risk_entry>(
        "pot_for_risk(session, *, risk, sessions, pot_goal, max_operations, max_states, max_memory, threads, "
        "progress)\n--\n\n"
        "The least pot, in whole cents, whose season's chance of ruin is at most `risk`, a PotForRiskResult."),
    pyglue::keywords_method<history_sig, history_entry>(
        "history(session, *, results, max_operations, max_states, max_memory, threads, progress)\n--\n\n"
        "Sessions played with the session's settings (their final balances, or each its balances spin by "
        "spin) held against the exact odds, a HistoryResult."),
    pyglue::keywords_method<systems_sig, systems_entry>(
        "systems(session, *, names, max_states, max_memory, threads, progress)\n--\n\n"
        "The betting systems named (None: every one), each on one even chance under the session's limits "
        "and solved exactly, in the order named: a tuple of SystemRow, or SystemRefused for a system its "
        "limits refuse."),
    {"fair_line", reinterpret_cast<PyCFunction>(pyglue::one_arg_entry<fair_line_entry>), METH_O,
     "fair_line(session, /)\n--\n\n"
     "The fair line between the session's goal line and its floor, and whether it caps any strategy, a FairLine."},
    {"check_session", reinterpret_cast<PyCFunction>(pyglue::one_arg_entry<check_session_entry>), METH_O,
     "check_session(session, /)\n--\n\n"
     "Checks a session's settings as every entry does, and returns the lines its tests draw, a "
     "SessionLines: raises ArgumentValueError or ArgumentTypeError naming the setting refused."},
    pyglue::keywords_method<stop_at_sig, stop_at_entry>(
        "stop_at(session, *, balance, step)\n--\n\n"
        "Why the session's loop stops before a spin at this balance and step: 'goal', 'loss_limit', "
        "'table_limit', or None when it plays."),
    pyglue::keywords_method<check_argument_sig, check_argument_entry>(
        "check_argument(name, value)\n--\n\n"
        "Checks `value` by the rule of the argument `name`, as the entries do, and returns it as they "
        "take it (a tuple of floats for quantiles)."),
#ifdef VARKEL_TEST_HOOKS
    {"_use_row_form", reinterpret_cast<PyCFunction>(pyglue::one_arg_entry<use_row_form_entry>), METH_O,
     "_use_row_form(form, /)\n--\n\n"
     "Test builds only: the row kernels' form, 'scalar', 'sse2' or 'avx2'; False where the processor lacks it."},
    {"_use_season_sums", reinterpret_cast<PyCFunction>(pyglue::one_arg_entry<use_season_sums_entry>), METH_O,
     "_use_season_sums(sums, /)\n--\n\n"
     "Test builds only: how the season's sums are made, 'chosen', 'direct' or 'transformed'."},
#endif
    {nullptr, nullptr, 0, nullptr},
};

// Runs when the module is being imported. It is noexcept because a C++ exception must not unwind
// through the interpreter's C code: whatever is thrown becomes a Python error, and -1 makes the
// import fail with it.
int exec_module(PyObject* module) noexcept {
    try {
        // Imports varkel_odds.errors while this module is still being set up, so that Python
        // module cannot count on a finished _engine when it loads. Doing it here means the error
        // types exist before an entry can be called.
        load_error_types();
        add_result_types(module);
    } catch (...) {
        pyglue::set_python_error();
        return -1;
    }
    return 0;
}

// Slots hold untyped pointers, hence the cast of the function. The interpreter slot exists only
// from Python 3.12 on, so the version test keeps older headers compiling. The zero entry ends the
// list.
PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
#if PY_VERSION_HEX >= 0x030C0000
    // The argument parser and the error types are held for the whole process.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#endif
    {0, nullptr},
};

// Must be static and writable: the interpreter keeps using the definition after the init function
// has returned, and PyModuleDef_Init fills in parts of it.
PyModuleDef module_def =
    pyglue::module_definition("varkel_odds._engine", methods, slots, "The native core of varkel_odds.");

}  // namespace
}  // namespace varkel::odds::binding

// Two-phase initialisation: this returns the definition, not a module. The import machinery then
// creates the module object and runs exec_module through its slot. The function's name must be
// PyInit_ followed by the last part of the module's name, or the import does not find it.
PyMODINIT_FUNC PyInit__engine(void) { return PyModuleDef_Init(&varkel::odds::binding::module_def); }
