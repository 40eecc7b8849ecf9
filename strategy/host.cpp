/*
 * Turns each host operation into a module name and an attribute name, and fetches the attribute at
 * the moment of use, so a host function replaced while the program runs is picked up by the next
 * call.
 */
#include "strategy/host.hpp"

#include <array>

namespace varkel::host {
namespace {

struct OpName {
    PyObject* Names::*module;  // the host module's global name
    const char* attribute;
};

constexpr std::array<OpName, static_cast<std::size_t>(Op::count)> op_names = {{
#define VARKEL_HOST_ROW(module, name) {&Names::module, #name},
    VARKEL_HOST_OPS(VARKEL_HOST_ROW)
#undef VARKEL_HOST_ROW
}};

// Filled by init_names in the order of op_names; until then the entries are null, so init_names
// has to run before attr.
std::array<PyObject*, static_cast<std::size_t>(Op::count)> interned{};

}  // namespace

void init_names() {
    for (std::size_t i = 0; i < op_names.size(); ++i) {
        pyglue::intern(interned[i], op_names[i].attribute);
    }
}

PyObject* name(Op op) { return interned[static_cast<std::size_t>(op)]; }

Ref attr(PyObject* module, Op op) {
    const auto i = static_cast<std::size_t>(op);
    Ref host_module = lookup_global(module, names.*(op_names[i].module));
    return pyglue::getattr(host_module.get(), interned[i]);
}

Ref call_with_keywords(PyObject* module, Op op, PyObject* const* argv, Py_ssize_t nargs, PyObject* kwnames) {
    Ref f = attr(module, op);
    return pyglue::require(PyObject_Vectorcall(f.get(), argv, static_cast<size_t>(nargs), kwnames));
}

}  // namespace varkel::host
