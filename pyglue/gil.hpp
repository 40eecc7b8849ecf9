// Long native work without the interpreter's lock, so that other Python
// threads run meanwhile.  The lock is taken back only to let the
// interpreter run its signal handlers (Ctrl-C raises KeyboardInterrupt).
#pragma once

#include "pyglue/ref.hpp"

namespace pyglue {

class WithoutGil {
public:
    // Releases the lock when `release` (work too small is not worth the
    // hand-over); the destructor takes it back, also when an exception
    // leaves the scope.
    explicit WithoutGil(bool release) : saved_(release ? PyEval_SaveThread() : nullptr) {}
    ~WithoutGil() {
        if (saved_ != nullptr) {
            PyEval_RestoreThread(saved_);
        }
    }
    WithoutGil(const WithoutGil&) = delete;
    WithoutGil& operator=(const WithoutGil&) = delete;

    // True when a signal handler raised: the exception is then set, and the
    // work should stop.
    bool signalled() {
        if (saved_ == nullptr) {
            return PyErr_CheckSignals() < 0;
        }
        PyEval_RestoreThread(saved_);
        const bool raised = PyErr_CheckSignals() < 0;
        saved_ = PyEval_SaveThread();
        return raised;
    }

private:
    PyThreadState* saved_;
};

}  // namespace pyglue
