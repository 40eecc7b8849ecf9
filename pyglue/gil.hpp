// Long native work without the interpreter's lock, so that other Python
// threads run meanwhile.  The lock is taken back only to let the
// interpreter run its signal handlers (Ctrl-C raises KeyboardInterrupt), and
// only once a poll interval has passed: a busy Python thread holds the lock
// for its switch interval before handing it over, so taking it back more
// often would leave the work waiting rather than working.
#pragma once

#include "pyglue/ref.hpp"

#include <chrono>

namespace pyglue {

// How often long work lets the interpreter in, in seconds: Ctrl-C answers
// within about this, and a busy Python thread costs the work a switch
// interval (5 ms by default) in each.
inline constexpr double poll_seconds = 0.05;

// A stretch of work that must hold the lock throughout (reading or making
// Python objects by the thousand) lets a waiting thread in between its
// pieces: let_in() hands the lock over and takes it back once a little
// more than the interpreter's switch interval has passed since it last
// did.  A thread that has waited that interval for the lock has asked for
// it by then, and the hand-over waits until it has it; handed over more
// often, each taking back would count as a switch, and the waiting thread
// would never ask.
class LetIn {
public:
    LetIn() : seconds_(1.5 * switch_interval()), due_(now() + seconds_) {}
    void let_in() {
        if (now() < due_) {
            return;
        }
        PyEval_RestoreThread(PyEval_SaveThread());
        due_ = now() + seconds_;
    }

private:
    static double now() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    // sys.getswitchinterval(), or its default where it cannot be asked.
    static double switch_interval() {
        PyObject* get = PySys_GetObject("getswitchinterval");
        Ref answer = get != nullptr ? Ref::steal(PyObject_CallNoArgs(get)) : Ref();
        const double seconds = answer ? PyFloat_AsDouble(answer.get()) : -1.0;
        PyErr_Clear();
        return seconds > 0.0 ? seconds : 0.005;
    }
    double seconds_;
    double due_;
};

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
    // after, also when it throws), returning what it returns.
    template <typename Work>
    auto with_lock(Work&& work) {
        if (saved_ == nullptr) {
            return work();
        }
        PyEval_RestoreThread(saved_);
        saved_ = nullptr;
        struct Release {
            PyThreadState*& saved;
            ~Release() { saved = PyEval_SaveThread(); }
        } release{saved_};
        return work();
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
