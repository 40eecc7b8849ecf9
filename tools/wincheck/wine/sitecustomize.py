"""Read at the start of every interpreter of the Windows run (windows_run.py
puts this folder first on its path): what Wine 8 lacks of Windows 10 that
CPython 3.12 calls.  Never on a real Windows.

Wine 8 has no CopyFile2, which shutil.copyfile and copy2 call on Windows
when `_winapi` offers it: Wine aborts the whole process.  Without it shutil
copies by reading and writing, as it does elsewhere.
"""

import _winapi

if hasattr(_winapi, "CopyFile2"):
    del _winapi.CopyFile2
