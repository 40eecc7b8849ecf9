// Test-only module `_varkel_checks`: exposes the native number routines so
// that tests can hold them against Python's own round() and str(), and the
// odds engine's lowered solve on systems a test makes up.  Built
// only with -DVARKEL_TEST_HOOKS=ON; never shipped.
#include "odds/engine/lowered.hpp"
#include "odds/engine/solver.hpp"
#include "pyglue/gil.hpp"
#include "pyglue/module_frame.hpp"
#include "pyglue/numbers.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

PyObject* round2(PyObject*, PyObject* arg) {
    const double x = PyFloat_AsDouble(arg);
    if (x == -1.0 && PyErr_Occurred()) {
        return nullptr;
    }
    return PyFloat_FromDouble(pyglue::round2(x));
}

PyObject* round_places(PyObject*, PyObject* args) {
    double x = 0.0;
    int places = 0;
    if (!PyArg_ParseTuple(args, "di", &x, &places)) {
        return nullptr;
    }
    return PyFloat_FromDouble(pyglue::round_places(x, places));
}

PyObject* float_text(PyObject*, PyObject* arg) {
    const double x = PyFloat_AsDouble(arg);
    if (x == -1.0 && PyErr_Occurred()) {
        return nullptr;
    }
    try {
        const std::string text = pyglue::float_text(x);
        return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    } catch (const pyglue::PyErrorSet&) {
        return nullptr;
    }
}

// The floats of a sequence, or false with a Python error set.
bool floats_of(PyObject* sequence, std::vector<double>& out) {
    PyObject* fast = PySequence_Fast(sequence, "a sequence of floats is needed");
    if (fast == nullptr) {
        return false;
    }
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast);
    out.resize(static_cast<std::size_t>(n));
    for (Py_ssize_t k = 0; k < n; ++k) {
        out[static_cast<std::size_t>(k)] = PyFloat_AsDouble(PySequence_Fast_GET_ITEM(fast, k));
    }
    Py_DECREF(fast);
    return !PyErr_Occurred();
}

PyObject* list_of(const std::vector<double>& values) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(values.size()));
    for (std::size_t k = 0; list != nullptr && k < values.size(); ++k) {
        PyObject* item = PyFloat_FromDouble(values[k]);
        if (item == nullptr) {
            Py_CLEAR(list);
            break;
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(k), item);
    }
    return list;
}

// solve_lowered(systems, tolerance, max_passes, reference_passes): solves
// each (G, f) of `systems` in turn (G as a list of rows, n by n) with one
// workspace, each from the previous solution, the pass being f + G v on
// doubles.  Returns per system (v, passes, residual, status,
// built_reference, last pass's input, last pass's output, reference passes).
PyObject* solve_lowered(PyObject*, PyObject* args) {
    PyObject* systems = nullptr;
    double tolerance = 0.0;
    long long max_passes = 0;
    long long reference_passes = 0;
    if (!PyArg_ParseTuple(args, "OdLL", &systems, &tolerance, &max_passes, &reference_passes)) {
        return nullptr;
    }
    PyObject* fast = PySequence_Fast(systems, "systems must be a sequence of (G, f)");
    if (fast == nullptr) {
        return nullptr;
    }
    PyObject* results = PyList_New(0);
    varkel::odds::LoweredWorkspace workspace;
    std::vector<double> v;
    for (Py_ssize_t s = 0; results != nullptr && s < PySequence_Fast_GET_SIZE(fast); ++s) {
        PyObject* g_rows = nullptr;
        PyObject* f_values = nullptr;
        std::vector<double> f;
        if (!PyArg_ParseTuple(PySequence_Fast_GET_ITEM(fast, s), "OO", &g_rows, &f_values) || !floats_of(f_values, f)) {
            Py_CLEAR(results);
            break;
        }
        const std::size_t n = f.size();
        std::vector<double> g(n * n);
        PyObject* rows = PySequence_Fast(g_rows, "G must be a sequence of rows");
        bool ok = rows != nullptr && PySequence_Fast_GET_SIZE(rows) == static_cast<Py_ssize_t>(n);
        for (std::size_t i = 0; ok && i < n; ++i) {
            std::vector<double> row;
            ok = floats_of(PySequence_Fast_GET_ITEM(rows, static_cast<Py_ssize_t>(i)), row) && row.size() == n;
            std::copy(row.begin(), row.end(), g.begin() + static_cast<std::ptrdiff_t>(i * n));
        }
        Py_XDECREF(rows);
        if (!ok) {
            if (!PyErr_Occurred()) {
                PyErr_SetString(PyExc_ValueError, "G must be n by n");
            }
            Py_CLEAR(results);
            break;
        }
        std::vector<double> last_in(n), last_out(n);
        const varkel::odds::LoweredPass pass = [&](const double* in, double* out) {
            for (std::size_t i = 0; i < n; ++i) {
                double sum = f[i];
                for (std::size_t j = 0; j < n; ++j) {
                    sum += g[i * n + j] * in[j];
                }
                out[i] = sum;
            }
            last_in.assign(in, in + n);
            last_out.assign(out, out + n);
        };
        varkel::odds::LoweredOptions options;
        options.tolerance = tolerance;
        options.max_passes = max_passes;
        options.reference_passes = static_cast<std::size_t>(reference_passes);
        v.resize(n, 0.0);
        const varkel::odds::LoweredResult result = varkel::odds::solve_lowered(pass, v, workspace, options);
        const char* status =
            result.status == varkel::odds::LoweredStatus::converged ? "converged" : "out_of_passes";
        PyObject* item = Py_BuildValue("(NLdsONNL)", list_of(v), result.passes, result.residual, status,
                                       result.built_reference ? Py_True : Py_False, list_of(last_in),
                                       list_of(last_out), result.reference_passes);
        if (item == nullptr || PyList_Append(results, item) < 0) {
            Py_XDECREF(item);
            Py_CLEAR(results);
            break;
        }
        Py_DECREF(item);
    }
    Py_DECREF(fast);
    return results;
}

// with_lock_raising(callback, seconds): without the interpreter's lock,
// calls `callback` through WithoutGil::with_lock, where its exception
// leaves the lambda as a thrown PyErrorSet, then waits `seconds` (the lock
// must be free again: other threads run) and returns the callback's error.
PyObject* with_lock_raising(PyObject*, PyObject* args) {
    PyObject* callback = nullptr;
    double seconds = 0.0;
    if (!PyArg_ParseTuple(args, "Od", &callback, &seconds)) {
        return nullptr;
    }
    pyglue::WithoutGil gil(true);
    try {
        gil.with_lock([&] {
            pyglue::Ref answer = pyglue::Ref::steal(PyObject_CallNoArgs(callback));
            if (!answer) {
                pyglue::raise_error();
            }
        });
    } catch (const pyglue::PyErrorSet&) {
        // A wait by the clock alone: a MinGW build may have no std::thread.
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
        }
        gil.hold();
        return nullptr;
    }
    gil.hold();
    Py_RETURN_NONE;
}

// solve_needs(base_unit, initial_balance, goal, max_loss, conservative,
// moments): a solve's needs from its chain (states, memory) and what the
// lines alone bound them by (least states, most states, memory), None
// where the closed form does not hold.
PyObject* solve_needs(PyObject*, PyObject* args) {
    varkel::odds::Settings settings;
    int conservative = 0;
    int moments = 0;
    if (!PyArg_ParseTuple(args, "ddddpp", &settings.base_unit, &settings.initial_balance, &settings.goal,
                          &settings.max_loss, &conservative, &moments)) {
        return nullptr;
    }
    settings.conservative = conservative != 0;
    const varkel::odds::Chain chain(settings);
    varkel::odds::SolveOptions options;
    options.moments = moments != 0;
    const varkel::odds::SolveNeeds needs = varkel::odds::solve_needs(chain, options);
    const auto bound = varkel::odds::needs_bound(chain.lines(), options.moments);
    if (!bound) {
        return Py_BuildValue("(dd)O", needs.states, needs.memory, Py_None);
    }
    return Py_BuildValue("(dd)(ddd)", needs.states, needs.memory, bound->least_states, bound->most.states,
                         bound->most.memory);
}

PyMethodDef methods[] = {
    {"solve_needs", solve_needs, METH_VARARGS, nullptr},
    {"with_lock_raising", with_lock_raising, METH_VARARGS, nullptr},
    {"round2", round2, METH_O, nullptr},
    {"round_places", round_places, METH_VARARGS, nullptr},
    {"float_text", float_text, METH_O, nullptr},
    {"solve_lowered", solve_lowered, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_def = pyglue::module_definition("_varkel_checks", methods, nullptr);

}  // namespace

PyMODINIT_FUNC PyInit__varkel_checks(void) { return PyModuleDef_Init(&module_def); }
