#!/usr/bin/env bash
# The Windows check: every module target of CMakeLists.txt compiled for
# 64-bit Windows with MinGW-w64 (warnings as errors, 32-bit long, the Windows
# SDK's and C runtime's macros in view) and linked into a .pyd against an
# import library of python312.dll that holds only what CPython's public
# headers declare.  Without MinGW-w64 it fails: it never skips.
#
#     bash tools/wincheck/check.sh PYTHON WORK_DIR [ZIG]
#
# PYTHON is a CPython 3.12 whose headers are used; WORK_DIR is made afresh.
# The compiler is MinGW-w64's g++, whose modules link msvcrt.dll; given ZIG,
# the zig executable of PyPI's ziglang, it is `zig c++`, whose modules link
# the Universal CRT as python.org's CPython does (windows_run.py runs the
# test suite on those).  MinGW-w64's binutils serve both.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
python="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
work="$(realpath -m "$2")"
zig="${3:-}"

triplet=x86_64-w64-mingw32
for tool in $([ -z "$zig" ] && echo g++) dlltool objdump; do
    if ! command -v "$triplet-$tool" >/dev/null 2>&1; then
        echo "wincheck: $triplet-$tool not found (Debian: g++-mingw-w64-x86-64-win32, binutils-mingw-w64-x86-64)" >&2
        exit 1
    fi
done

read -r include version < <("$python" -c '
import sys, sysconfig
print(sysconfig.get_paths()["include"], "%d%d" % sys.version_info[:2])')
dll="python$version.dll"

rm -rf "$work"
mkdir -p "$work"
# Python.h includes "pyconfig.h" by a quoted name, which is looked for beside
# Python.h before any -I folder: the Windows one must replace the Linux one
# in a copy of the headers.
cp -R "$include" "$work/include"
cp "$here/pyconfig.h" "$work/include/pyconfig.h"

"$python" "$here/make_def.py" "$work/include" "$work/python$version.def" "$dll"
"$triplet-dlltool" --input-def "$work/python$version.def" --dllname "$dll" \
    --output-lib "$work/libpython$version.dll.a"

toolchain=(-DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64.cmake")
if [ -n "$zig" ]; then
    mkdir -p "$work/zig"
    for tool in c++ ar ranlib; do
        target=""
        [ "$tool" = c++ ] && target="-target x86_64-windows-gnu"
        printf '#!/bin/sh\nexec "%s" %s %s "$@"\n' "$zig" "$tool" "$target" >"$work/zig/$tool"
        chmod +x "$work/zig/$tool"
    done
    toolchain=(-DCMAKE_TOOLCHAIN_FILE="$here/zig.cmake" -DVARKEL_ZIG_TOOLS="$work/zig")
fi

# The file API reports the module targets and their files once configured.
mkdir -p "$work/build/.cmake/api/v1/query"
touch "$work/build/.cmake/api/v1/query/codemodel-v2"
cmake -S "$root" -B "$work/build" -G Ninja "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DVARKEL_WERROR=ON -DVARKEL_TEST_HOOKS=ON \
    -DPython_EXECUTABLE="$python" -DPython_INCLUDE_DIR="$work/include" \
    -DPython_LIBRARY="$work/libpython$version.dll.a" \
    >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build"
"$python" "$here/check_pyd.py" "$work/build" "$dll" "$triplet-objdump"
