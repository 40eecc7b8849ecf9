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

// A module definition with every field named (GCC's -Wextra asks for the
// ones left out as well).
inline PyModuleDef module_definition(const char* name, PyMethodDef* methods, PyModuleDef_Slot* slots,
                                     const char* doc = nullptr) {
    return {
        .m_base = PyModuleDef_HEAD_INIT,
        .m_name = name,
        .m_doc = doc,
        .m_size = 0,
        .m_methods = methods,
        .m_slots = slots,
        .m_traverse = nullptr,
        .m_clear = nullptr,
        .m_free = nullptr,
    };
}

// The multi-phase definition of a module that lives once per process, whose
// body is `Body`: PyInit_<name> returns PyModuleDef_Init(&...::definition).
template <SingleModule& State, void (*Body)(PyObject* module)>
struct SingleModuleDefinition {
    static PyObject* create(PyObject* spec, PyModuleDef*) noexcept { return create_single_module(State, spec); }
    static int exec(PyObject* module) noexcept {
        return exec_single_module(State, module, [module] { Body(module); });
    }
    static inline PyModuleDef_Slot slots[] = {
        {Py_mod_create, reinterpret_cast<void*>(create)},
        {Py_mod_exec, reinterpret_cast<void*>(exec)},
        {0, nullptr},
    };
    static inline PyModuleDef definition = module_definition(State.name, nullptr, slots);
};

}  // namespace pyglue
