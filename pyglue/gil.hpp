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
    ~WithoutGil() { hold(); }
    WithoutGil(const WithoutGil&) = delete;
    WithoutGil& operator=(const WithoutGil&) = delete;

    // Runs `work` with the lock held (taken back for it, and released again
    // after), returning what it returns.
    template <typename Work>
    auto with_lock(Work&& work) {
        if (saved_ == nullptr) {
            return work();
        }
        PyEval_RestoreThread(saved_);
        auto result = work();
        saved_ = PyEval_SaveThread();
        return result;
    }

    // True when a signal handler raised: the exception is then set, and the
    // work should stop.
    bool signalled() {
        return with_lock([] { return PyErr_CheckSignals() < 0; });
    }

    // Takes the lock back for good, before the scope ends.
    void hold() {
        if (saved_ != nullptr) {
            PyEval_RestoreThread(saved_);
            saved_ = nullptr;
        }
    }

private:
    PyThreadState* saved_;
};

}  // namespace pyglue
