"""The CPUs this process may run on, which the engine asks for each time it
caps its workers (the affinity may change while the process runs).

POSIX tells the affinity through `os.sched_getaffinity`.  Windows has no
such call in Python 3.12, and `os.cpu_count` (which 3.13's
`os.process_cpu_count` is on Windows) counts the machine's processors, also
those that the process's affinity leaves out (`start /affinity 3`, a job's
limit, a host that pins itself to some cores): the affinity mask is asked of
the system through ctypes.  A process whose threads span several processor
groups (more than 64 CPUs) gets no mask, and the machine's count stands.
"""

import os
import sys


def usable_cpus() -> int | None:
    """The count of CPUs this process may run on, None where it is unknown."""
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0))
    if sys.platform == "win32":
        mask = _windows_affinity_mask()
        if mask:
            return mask.bit_count()
    return os.cpu_count()


def _windows_affinity_mask() -> int:
    """The process's affinity mask, 0 where the system gives none."""
    if sys.platform != "win32":
        return 0
    try:
        import ctypes
        from ctypes import wintypes
    except ImportError:  # an interpreter built without ctypes
        return 0
    kernel32 = ctypes.WinDLL("kernel32", use_last_error=True)
    kernel32.GetCurrentProcess.restype = wintypes.HANDLE
    kernel32.GetProcessAffinityMask.argtypes = [wintypes.HANDLE, ctypes.POINTER(ctypes.c_size_t),
                                                ctypes.POINTER(ctypes.c_size_t)]
    process, system = ctypes.c_size_t(), ctypes.c_size_t()
    if not kernel32.GetProcessAffinityMask(kernel32.GetCurrentProcess(), ctypes.byref(process),
                                           ctypes.byref(system)):
        return 0
    return process.value
