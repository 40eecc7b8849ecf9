/* Read ahead of every source in the Windows check: the macros that the
   Windows SDK and C runtime define, so that a name the sources share with
   one of them (stdout, errno, near, far, ERROR, IN, OUT, DELETE, interface,
   TRUE, ...) fails the build here as it would wherever a header brings them
   in.  MinGW's rpcndr.h leaves out Microsoft's "small"; it is given here.
   Microsoft's min and max, which MinGW defines for C only, cannot precede
   the C++ library headers (GCC's library does not guard against them as
   Microsoft's does); check_pyd.py looks for those two names instead. */
#include <windows.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#ifndef small
#define small char
#endif
