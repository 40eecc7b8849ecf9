// The error boundary: every function the interpreter calls goes through one
// of these wrappers, which turn a thrown `PyErrorSet` (or a C++ failure) into
// the NULL return that the interpreter expects.
#pragma once

#include "pyglue/args.hpp"
#include "pyglue/ref.hpp"

#include <array>
#include <cstddef>
#include <utility>

namespace pyglue {

template <typename Body>
PyObject* guarded(Body&& body) noexcept {
    try {
        return body().release();
    } catch (...) {
        set_python_error();
        return nullptr;
    }
}

// A function of one positional argument (METH_O): the interpreter checks the
// calling form itself.
template <Ref (*Body)(PyObject* module, PyObject* arg)>
PyObject* one_arg_entry(PyObject* module, PyObject* arg) noexcept {
    return guarded([&] { return Body(module, arg); });
}

// A function whose parameters go by position or keyword (METH_FASTCALL |
// METH_KEYWORDS).  `Sig` names the function and its parameters; the body gets
// them unpacked, in parameter order.
template <const auto& Sig, auto Body>
PyObject* keywords_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    constexpr std::size_t N = std::tuple_size_v<std::remove_cvref_t<decltype(Sig.params)>>;
    return guarded([&] {
        static ParamNames<N> names(Sig.params);
        std::array<PyObject*, N> values{};
        parse_arguments(Sig.name, names.get(), N, Sig.positional, args, nargs, kwnames, values.data());
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return Body(module, values[I]...);
        }(std::make_index_sequence<N>{});
    });
}

// The method-table entry of such a function (the interpreter's table holds
// every calling form under the one-argument function type).
template <const auto& Sig, auto Body>
constexpr PyMethodDef keywords_method(const char* doc = nullptr) {
    return {Sig.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(keywords_entry<Sig, Body>)),
            METH_FASTCALL | METH_KEYWORDS, doc};
}

}  // namespace pyglue
