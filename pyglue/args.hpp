// Argument parsing for functions whose parameters are all required and may be
// given by position or by keyword (or, past the first `positional` ones, by
// keyword only), with the module's own error messages.
#pragma once

#include "pyglue/ref.hpp"

#include <array>
#include <cstddef>

namespace pyglue {

// A function's name and its parameter names, in order; those past the
// first `positional` are keyword-only.
template <std::size_t N>
struct Signature {
    const char* name;
    std::array<const char*, N> params;
    std::size_t positional = N;
};

// Interned parameter names, made once per process (the modules live in one
// interpreter only), so keywords usually match by pointer.
template <std::size_t N>
class ParamNames {
public:
    explicit ParamNames(const std::array<const char*, N>& params) {
        for (std::size_t i = 0; i < N; ++i) {
            intern(names_[i], params[i]);
        }
    }
    PyObject* const* get() const noexcept { return names_.data(); }

private:
    std::array<PyObject*, N> names_{};
};

// Unpacks a FASTCALL call into `out` (n borrowed slots, in parameter order).
// Checks, in this order: too many positionals (more than `positional`); the
// first parameter (from the first one not given by position) missing from
// the keywords; then each keyword in call order: not a string, given twice,
// naming no parameter.
void parse_arguments(const char* function, PyObject* const* names, std::size_t n, std::size_t positional,
                     PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out);

}  // namespace pyglue
