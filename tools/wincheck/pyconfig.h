/* The configuration a 64-bit Windows build of CPython 3.12 gives extension
   modules, for compiling them with MinGW-w64 on Linux.  It takes the place of
   the Linux pyconfig.h in a copy of the interpreter's headers, so that the
   headers take their Windows branches: a 32-bit long beside 64-bit pointers,
   imported symbols from python312.dll, no POSIX headers. */
#ifndef Py_CONFIG_H
#define Py_CONFIG_H

#define MS_WIN32
#define MS_WIN64
#define MS_WINDOWS
#define NT_THREADS
#define WITH_THREAD
#define PLATFORM "win32"
#define PYD_PLATFORM_TAG "win_amd64"
#define COMPILER "[gcc]"

/* The core is python312.dll: extensions import its functions and data. */
#define Py_ENABLE_SHARED 1
#define MS_COREDLL
#define HAVE_DECLSPEC_DLL

/* LLP64: int and long are 32 bits, pointers and size_t 64. */
#define SIZEOF_SHORT 2
#define SIZEOF_INT 4
#define SIZEOF_LONG 4
#define SIZEOF_LONG_LONG 8
#define SIZEOF_DOUBLE 8
#define SIZEOF_FLOAT 4
#define SIZEOF_VOID_P 8
#define SIZEOF_SIZE_T 8
#define SIZEOF_TIME_T 8
#define SIZEOF_OFF_T 4
#define SIZEOF_FPOS_T 8
#define SIZEOF_HKEY 8
#define SIZEOF_WCHAR_T 2
#define SIZEOF__BOOL 1
#define ALIGNOF_LONG 4
#define ALIGNOF_SIZE_T 8
#define ALIGNOF_MAX_ALIGN_T 8
#define LONG_BIT 32
#define WORD_BIT 32
#define HAVE_LARGEFILE_SUPPORT

#define PY_LONG_LONG long long
#define PY_LLONG_MIN LLONG_MIN
#define PY_LLONG_MAX LLONG_MAX
#define PY_ULLONG_MAX ULLONG_MAX

/* Py_ssize_t is 64 bits where long is 32: the pairing a Linux build never
   shows. */
typedef long long Py_ssize_t;
#define PY_SSIZE_T_MAX LLONG_MAX
#define HAVE_PY_SSIZE_T 1
#define HAVE_UINTPTR_T 1
#define PY_UINT32_T uint32_t
#define PY_UINT64_T uint64_t
#define PY_INT32_T int32_t
#define PY_INT64_T int64_t
#define HAVE_INTPTR_T 1

/* The C headers CPython's Windows build has, and the ones it has not:
   no unistd.h, sys/time.h, sys/select.h or langinfo.h. */
#define HAVE_IO_H 1
#define HAVE_STDDEF_H 1
#define HAVE_SYS_STAT_H 1
#define HAVE_SYS_TYPES_H 1
#define HAVE_WCHAR_H 1
#define HAVE_DIRECT_H 1
#define HAVE_CONIO_H 1
#define HAVE_PROCESS_H 1
#define HAVE_ERRNO_H 1
#define HAVE_FCNTL_H 1
#define HAVE_SIGNAL_H 1
#define STDC_HEADERS 1

#define HAVE_CLOCK 1
#define HAVE_STRFTIME 1
#define HAVE_STRERROR 1
#define HAVE_HYPOT 1
#define HAVE_COPYSIGN 1
#define HAVE_ROUND 1
#define HAVE_DECL_ISINF 1
#define HAVE_DECL_ISNAN 1
#define HAVE_DECL_ISFINITE 1
#define HAVE_DECL_TZNAME 1
#define HAVE_TZNAME
#define HAVE_MKTIME
#define HAVE_PUTENV
#define HAVE_GETPID
#define HAVE_FTIME
#define HAVE_SETVBUF
#define HAVE_DYNAMIC_LOADING
#define HAVE_PROTOTYPES
#define RETSIGTYPE void
#define DONT_HAVE_SIG_ALARM
#define DONT_HAVE_SIG_PAUSE
#define WITH_DOC_STRINGS 1
#define WITH_PYMALLOC 1
#define USE_SOCKET
#define Py_WINVER 0x0600
#define Py_NTDDI NTDDI_VISTA
#define PY_HAVE_THREAD_NATIVE_ID

/* What the MSVC configuration pulls in for every extension. */
#include <io.h>
#include <float.h>
#include <basetsd.h>
#include <stdio.h>

#endif /* Py_CONFIG_H */
