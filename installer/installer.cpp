// Placeholder until the menu installer lands.
#include "pyglue/module_frame.hpp"

namespace {
PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "Add_strategy_Varkel", nullptr, 0, nullptr,
                          nullptr, nullptr, nullptr, nullptr};
}

PyMODINIT_FUNC PyInit_Add_strategy_Varkel(void) { return PyModuleDef_Init(&module_def); }
