// The Varkel module: import-time behaviour, the import table and the table of
// exported functions with their calling forms.
#include "pyglue/entry.hpp"
#include "pyglue/module_frame.hpp"
#include "strategy/estimates.hpp"
#include "strategy/frame.hpp"
#include "strategy/host.hpp"
#include "strategy/live.hpp"
#include "strategy/placement.hpp"
#include "strategy/progression.hpp"

#include <array>

namespace varkel {

// Interned strings shared by the whole program. The fields are filled by intern_names while the
// module body runs, so code that reads one, such as the Decimal lookup of the chip search, must
// run after that.
Names names;

namespace {

using pyglue::one_arg_entry;
using pyglue::Signature;

pyglue::SingleModule single_module{"Varkel"};

// Sizes the three tables indexed by Fn. A row too many in functions fails to compile, but a
// missing one leaves a null entry at the end, which bind_functions would still read.
constexpr std::size_t function_count = static_cast<std::size_t>(Fn::count);

// Strong references to the function objects bound at import.
std::array<PyObject*, function_count> own_functions{};

void intern_names() {
// The field name doubles as its text: a row get_color fills names.get_color with "get_color".
// VARKEL_TEXTS passes the text separately, for fields whose text is not their own name.
#define VARKEL_INTERN(name) pyglue::intern(names.name, #name);
    VARKEL_FUNCTIONS(VARKEL_INTERN)
    VARKEL_NAMES(VARKEL_INTERN)
#undef VARKEL_INTERN
#define VARKEL_INTERN_TEXT(name, text) pyglue::intern(names.name, text);
    VARKEL_TEXTS(VARKEL_INTERN_TEXT)
#undef VARKEL_INTERN_TEXT
    host::init_names();
    pyglue::init_builtins();
}

// `import <module_name>` or `from <module_name> import <attribute>`, bound in
// the module namespace as `bind_as`.
void import_row(PyObject* module, const char* bind_as, const char* module_name, const char* attribute = nullptr) {
    Ref name = pyglue::new_str(module_name);
    Ref imported = pyglue::require(PyImport_Import(name.get()));
    Ref value = imported;
    if (attribute != nullptr) {
        value = Ref::steal(PyObject_GetAttrString(imported.get(), attribute));
        if (!value) {
            // A missing attribute becomes ImportError, as a from-import reports it; any other
            // exception passes through unchanged.
            if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
                PyErr_Clear();
                PyErr_Format(PyExc_ImportError, "cannot import name '%s' from '%s'", attribute, module_name);
            }
            pyglue::raise_error();
        }
    }
    // PyModule_AddObjectRef takes its own reference, so value still releases the one it holds.
    pyglue::require_status(PyModule_AddObjectRef(module, bind_as, value.get()));
}

// The import table, in its order.  The rows that no function uses (tkinter,
// imageio, pynput, PIL, numpy, math, re, collections, threading, random) are
// left out: nothing here needs them, and they only slow the import down.
void run_imports(PyObject* module) {
    // A failing row raises, so the rows after it are not run and the import fails.
    import_row(module, "Rondivo", "Rondivo");
    import_row(module, "time", "time");
    import_row(module, "datetime", "datetime", "datetime");
    import_row(module, "Brenvolt_Roulette", "Brenvolt_Roulette");
    import_row(module, "os", "os");
    import_row(module, "Tabrinth", "Tabrinth");
    import_row(module, "pyautogui", "pyautogui");
    import_row(module, "json", "json");
    import_row(module, "Morvane", "Morvane");
    // Binds the class, not the decimal module. The chip search looks this name up at each use, so
    // rebinding it changes the search's arithmetic.
    import_row(module, "Decimal", "decimal", "Decimal");
}

// Calling forms of the functions whose parameters go by position or keyword.
constexpr Signature<2> is_half_same_decimal_sig{"is_half_same_decimal", {"x", "y"}};
// The strings must stand in the order of the C++ parameters after module. Those are all PyObject*,
// so two swapped names would still compile and hand keyword arguments to the wrong parameters.
constexpr Signature<2> nearest_below_sig{"nearest_below", {"lst", "target"}};
constexpr Signature<2> edit_first_multiple_of_two_sig{"edit_first_multiple_of_two", {"list1", "list2"}};
constexpr Signature<6> optimize_bet_placement_sig{
    "optimize_bet_placement", {"casino", "table", "currency", "numbers", "bet_amount", "version"}};
constexpr Signature<3> profit_on_step_sig{"profit_on_step", {"result", "step", "spin"}};
constexpr Signature<2> step_after_conservative_sig{"step_after_conservative", {"delta", "base_unit"}};
constexpr Signature<11> Varkel_Strategy_sig{
    "Varkel_Strategy",
    {"casino", "table", "currency", "base_unit", "initial_balance", "goal", "max_loss", "number", "to_addr",
     "version", "liveStats"}};
constexpr Signature<4> Varkel_Simulator_sig{"Varkel_Simulator",
                                            {"base_unit", "initial_balance", "goal", "max_loss"}};
constexpr Signature<6> Varkel_Percentage_sig{
    "Varkel_Percentage", {"base_unit", "initial_balance", "goal", "max_loss", "username", "already_checked"}};
constexpr Signature<7> Varkel_Optimal_Base_Unit_sig{
    "Varkel_Optimal_Base_Unit",
    {"casino", "table", "currency", "initial_balance", "goal", "max_loss", "username"}};

// With METH_O the interpreter itself rejects keywords and any argument count but one, so these
// functions need no Signature.
#define VARKEL_ONE_ARG(name) \
    {#name, reinterpret_cast<PyCFunction>(one_arg_entry<name>), METH_O, nullptr}
#define VARKEL_KEYWORDS(name) pyglue::keywords_method<name##_sig, name>()

// In the order of `Fn`: the order in which the functions are bound.
PyMethodDef functions[function_count + 1] = {
    VARKEL_ONE_ARG(read_data_from_file),
    VARKEL_ONE_ARG(process_data),
    VARKEL_KEYWORDS(is_half_same_decimal),
    VARKEL_ONE_ARG(count_decimals),
    VARKEL_KEYWORDS(nearest_below),
    VARKEL_KEYWORDS(edit_first_multiple_of_two),
    VARKEL_KEYWORDS(optimize_bet_placement),
    VARKEL_ONE_ARG(get_color),
    VARKEL_ONE_ARG(get_range),
    VARKEL_ONE_ARG(get_parity),
    VARKEL_ONE_ARG(even_bets_per_step),
    VARKEL_ONE_ARG(bet_amount_per_step),
    VARKEL_KEYWORDS(profit_on_step),
    VARKEL_KEYWORDS(step_after_conservative),
    VARKEL_KEYWORDS(Varkel_Strategy),
    VARKEL_KEYWORDS(Varkel_Simulator),
    VARKEL_KEYWORDS(Varkel_Percentage),
    VARKEL_KEYWORDS(Varkel_Optimal_Base_Unit),
    {nullptr, nullptr, 0, nullptr},
};

#undef VARKEL_ONE_ARG
#undef VARKEL_KEYWORDS

void bind_functions(PyObject* module) {
    Ref module_name = pyglue::require(PyModule_GetNameObject(module));
    for (std::size_t i = 0; i < function_count; ++i) {
        // The function object keeps a pointer to its PyMethodDef row rather than a copy, so the
        // table must outlive it. The module becomes the self argument, and module_name its
        // __module__.
        Ref f = pyglue::require(PyCFunction_NewEx(&functions[i], module, module_name.get()));
        pyglue::require_status(PyModule_AddObjectRef(module, functions[i].ml_name, f.get()));
        // Hands f's reference to the table; if the body runs again, the earlier function object is
        // released only after the slot holds the new one.
        Py_XSETREF(own_functions[i], f.release());
    }
}

// Functions are bound last, so a failed import leaves none of them in the namespace.
void run_body(PyObject* module) {
    intern_names();
    run_imports(module);
    bind_functions(module);
}

using Definition = pyglue::SingleModuleDefinition<single_module, run_body>;

// The pointers are copied once, on the first call, which must therefore come after intern_names.
// The VARKEL_FUNCTIONS rows must follow the order of Fn.
PyObject* const* function_names() {
    static std::array<PyObject*, function_count> table = {
#define VARKEL_NAME_ROW(name) names.name,
        VARKEL_FUNCTIONS(VARKEL_NAME_ROW)
#undef VARKEL_NAME_ROW
    };
    return table.data();
}

}  // namespace

PyObject* function_name(Fn fn) { return function_names()[static_cast<std::size_t>(fn)]; }

// Borrowed, and null until bind_functions has reached that entry.
PyObject* own_function(Fn fn) { return own_functions[static_cast<std::size_t>(fn)]; }

// Compares by identity: after Varkel.get_color = f the dictionary yields f, not the object kept at
// import, and the answer is false. A deleted name is false too.
bool is_own(PyObject* module, Fn fn) {
    PyObject* found = PyDict_GetItemWithError(PyModule_GetDict(module), function_name(fn));
    if (found == nullptr && PyErr_Occurred()) {
        pyglue::raise_error();
    }
    // Without the null test, an absent name would match an entry that is not yet bound, since both
    // are null.
    return found != nullptr && found == own_function(fn);
}

}  // namespace varkel

// Multi-phase initialisation: this returns the definition, and the interpreter creates the module
// and runs its body afterwards.
PyMODINIT_FUNC PyInit_Varkel(void) { return PyModuleDef_Init(&varkel::Definition::definition); }
