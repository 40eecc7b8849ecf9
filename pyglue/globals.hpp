// Global names as the Python code that a module stands in for sees them: each
// is resolved when it is used, through the module namespace and then the
// builtins, so that rebinding a name (a module function, an imported module,
// a builtin such as `round`) changes what the functions do from the next use
// on.  Where a function computes a builtin natively, it first checks that the
// name still resolves to the interpreter's own object (docs/design.md).
#pragma once

#include "pyglue/ref.hpp"

#include <type_traits>

namespace pyglue {

// The value of the global `name` of `module` at this moment: the module
// namespace first, then the builtins; NameError if absent.
Ref lookup_global(PyObject* module, PyObject* name);

// The builtins dict that a global lookup falls back on at this moment (that
// of the calling Python code).
PyObject* current_builtins();

// A builtin that the modules use by name: its interned name, and the object
// the interpreter's builtins held under it when the modules were set up.
struct Builtin {
    PyObject* name = nullptr;
    PyObject* own = nullptr;
};

// Every builtin that a function of the modules uses.  The fields carry a
// prefix: `min`, `max` and friends are macros on some platforms.
#define PYGLUE_BUILTINS(X)                                                                           \
    X(builtin_abs, "abs") X(builtin_float, "float") X(builtin_int, "int") X(builtin_len, "len")       \
    X(builtin_max, "max") X(builtin_min, "min") X(builtin_open, "open") X(builtin_print, "print")     \
    X(builtin_range, "range") X(builtin_round, "round") X(builtin_sorted, "sorted")                  \
    X(builtin_str, "str") X(builtin_sum, "sum")

struct Builtins {
#define PYGLUE_BUILTIN_FIELD(field, text) Builtin field;
    PYGLUE_BUILTINS(PYGLUE_BUILTIN_FIELD)
#undef PYGLUE_BUILTIN_FIELD
};

// Filled by init_builtins; the modules live in one interpreter per process.
extern Builtins builtins;

// Interns the builtins' names and records the interpreter's own objects;
// every module calls it when it is set up (later calls do nothing).
void init_builtins();

// The global of `b`'s name when it resolves to something other than the
// interpreter's own object, which the caller must then call as Python code
// would; empty while the own object is in place, so that the caller may
// compute natively what it would give.  NameError if the name is not bound.
Ref replacement(PyObject* module, const Builtin& b);

// Whether the global of `b`'s name resolves to the interpreter's own object
// at this moment (false when it is not bound at all).
bool resolves_to_own(PyObject* module, const Builtin& b);

// int(o), float(o), str(o), abs(o), len(o) as the code of `module` computes
// them at this moment: natively while the name resolves to the interpreter's
// own, else through whatever it resolves to.
Ref int_of(PyObject* module, PyObject* o);
Ref float_of(PyObject* module, PyObject* o);
Ref str_of(PyObject* module, PyObject* o);
Ref abs_of(PyObject* module, PyObject* o);
Ref len_of(PyObject* module, PyObject* o);

// `for i in range(stop)`: calls body(i) with each item, or body() when the
// loop does not use it; natively while `range` is the interpreter's own (with
// range's own errors), and then without making the items it does not use.
template <typename Body>
void for_range(PyObject* module, PyObject* stop, Body&& body) {
    constexpr bool uses_item = std::is_invocable_v<Body&, PyObject*>;
    auto run = [&body]([[maybe_unused]] auto make_item) {
        if constexpr (uses_item) {
            Ref item = make_item();
            body(item.get());
        } else {
            body();
        }
    };
    if (Ref range = replacement(module, builtins.builtin_range)) {
        Ref iterable = call(range.get(), stop);
        Ref iterator = require(PyObject_GetIter(iterable.get()));
        while (Ref i = next_item(iterator.get())) {
            run([&i] { return i; });
        }
        return;
    }
    Ref index = require(PyNumber_Index(stop));
    const Py_ssize_t n = PyLong_AsSsize_t(index.get());
    if (n == -1 && PyErr_Occurred()) {
        raise_error();
    }
    for (Py_ssize_t i = 0; i < n; ++i) {
        run([i] { return require(PyLong_FromSsize_t(i)); });
    }
}

// Calls the global of `b`'s name, whatever it holds, by position.
template <typename... Args>
Ref call_global(PyObject* module, const Builtin& b, Args... args) {
    Ref f = lookup_global(module, b.name);
    return call(f.get(), args...);
}

}  // namespace pyglue
