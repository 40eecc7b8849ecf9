/*
 * Passes progress to the Python callback; finish takes the lock back first, since report needs it
 * held.
 */
#include "odds/binding/watch.hpp"

namespace varkel::odds::binding {

bool Watch::report(double share) {
    if (progress_ == nullptr) {
        return true;
    }
    pyglue::Ref value = pyglue::Ref::steal(PyFloat_FromDouble(share));
    // A null Ref tests false, so a failed float or call returns false, leaving the exception set.
    return value && pyglue::Ref::steal(PyObject_CallOneArg(progress_, value.get()));
}

void Watch::finish() {
    hold();
    if (!report(1.0)) {
        pyglue::raise_error();
    }
}

}  // namespace varkel::odds::binding
