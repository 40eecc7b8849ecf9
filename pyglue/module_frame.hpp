// Import-time rules shared by both modules: a module lives in one interpreter
// per process, is created once per interpreter, and its body runs once.
#pragma once

#include "pyglue/ref.hpp"

#include <cstdint>

namespace pyglue {

struct SingleModule {
    const char* name;                  // the import name, for messages
    std::int64_t owner_interpreter = -1;  // the first interpreter that created it
    PyObject* module = nullptr;        // the module whose body ran (or runs)
};

// The create slot: refuses a second interpreter, returns the existing module
// object when there is one, else a new module with the import's name, and its
// loader, origin, parent and search locations stored.
PyObject* create_single_module(SingleModule& state, PyObject* spec) noexcept;

// Run by the exec slot around the module body: does nothing when the body
// already ran on `module`, refuses another module object, enters the module
// in sys.modules, and forgets it again when the body fails, so that a later
// import starts from the beginning.
template <typename Body>
int exec_single_module(SingleModule& state, PyObject* module, Body&& body) noexcept;

int begin_exec(SingleModule& state, PyObject* module) noexcept;  // 1: already ran, 0: run, -1: error
void end_exec(SingleModule& state, bool failed) noexcept;

template <typename Body>
int exec_single_module(SingleModule& state, PyObject* module, Body&& body) noexcept {
    const int begun = begin_exec(state, module);
    if (begun != 0) {
        return begun < 0 ? -1 : 0;
    }
    int status = 0;
    try {
        body();
    } catch (...) {
        set_python_error();
        status = -1;
    }
    end_exec(state, status < 0);
    return status;
}

}  // namespace pyglue
