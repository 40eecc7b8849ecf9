// Watching the namespaces a native path depends on.  The estimates run host
// code at every spin, and that code may rebind any global the module uses
// (its own functions, `Tabrinth`, the builtin `round`) or the host's spin
// function; looking them all up again before each settlement would cost
// about a quarter of a spin.  Instead a dict watcher counts the changes to
// the module namespace, to the builtins that its global lookups fall back
// on, and to the watched host modules (their `spin_wheel`), and a check is
// repeated only when the count moved.  Without watchers (before 3.12, or
// none left) every check looks the names up.
#pragma once

#include "pyglue/ref.hpp"

#include <cstdint>

namespace varkel::watch {

// The changes counted so far; starts at 1, so that 0 never matches.
extern std::uint64_t count;

// Called when an estimate starts: a caller whose builtins are not those
// watched so far makes every earlier check void.
void enter();

// Starts watching the module namespace and the current builtins; false when
// their changes cannot be counted.
bool watch_globals(PyObject* module);

// Whether `spin_function`, just resolved as `Tabrinth.spin_wheel`, is what a
// plain host module's dict holds, which is then watched as well.
bool spin_function_watched(PyObject* module, PyObject* spin_function);

// `test(module)`, as last found true at the count `seen_at`, trusted while the
// count stands still; tested again, and `seen_at` renewed, once it moved.
template <typename Test>
bool holds_since(std::uint64_t& seen_at, PyObject* module, Test test) {
    if (seen_at == count) {
        return true;
    }
    if (!test(module)) {
        return false;
    }
    if (watch_globals(module)) {
        seen_at = count;
    }
    return true;
}

}  // namespace varkel::watch
