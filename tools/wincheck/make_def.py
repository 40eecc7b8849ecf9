"""Writes a module-definition file for python312.dll from CPython's headers.

The DLL exports what the public headers declare with PyAPI_FUNC and
PyAPI_DATA; an import library made from this list lets a MinGW link of an
extension module resolve exactly those names, so that a module depending on
anything else fails to link instead of loading on Linux and failing on
Windows.  The internal headers (include/internal) are left out: extensions
do not build against them.

    python make_def.py INCLUDE_DIR OUTPUT.def [DLL_NAME]
"""

import pathlib
import re
import sys

# A return or data type may hold one level of parentheses: PyAPI_FUNC(void (*)(int)).
_TYPE = r"\((?:[^()]|\([^()]*\))*\)"
# Between the type and the name may stand attributes such as _Py_NO_RETURN.
_FUNC = re.compile(r"\bPyAPI_FUNC\s*" + _TYPE + r"\s*(?:\w+\s+)*\(?\s*\**\s*(\w+)\s*\(")
# Data: the declarator's name, possibly inside (*name) for a function pointer.
_DATA = re.compile(r"\bPyAPI_DATA\s*" + _TYPE + r"\s*\**\s*(?:\(\s*\*\s*)?(\w+)")
_COMMENT = re.compile(r"/\*.*?\*/|//[^\n]*", re.S)
# A #define spans its continuation lines; those holding PyAPI_FUNC define the
# marker itself, or wrap declarations that are written out elsewhere.
_DEFINE = re.compile(r"^[ \t]*#[ \t]*define\b(?:[^\n]*\\\n)*[^\n]*", re.M)
# A declared name that a header renames, as PY_SSIZE_T_CLEAN renames
# PyArg_ParseTuple to _PyArg_ParseTuple_SizeT: the DLL exports both.
_ALIAS = re.compile(r"^[ \t]*#[ \t]*define[ \t]+(\w+)[ \t]+(\w+)[ \t]*$", re.M)


def exported_names(include_dir: pathlib.Path) -> tuple[set[str], set[str]]:
    functions: set[str] = set()
    data: set[str] = set()
    aliases: list[tuple[str, str]] = []
    headers = sorted(include_dir.glob("*.h")) + sorted((include_dir / "cpython").glob("*.h"))
    for header in headers:
        text = _COMMENT.sub(" ", header.read_text(encoding="utf-8"))
        aliases += _ALIAS.findall(text)
        text = _DEFINE.sub("", text)
        functions.update(_FUNC.findall(text))
        data.update(_DATA.findall(text))
    for name, target in aliases:
        if name in functions:
            functions.add(target)
        elif name in data:
            data.add(target)
    return functions, data


def main(argv: list[str]) -> int:
    if len(argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    include_dir, output = pathlib.Path(argv[1]), pathlib.Path(argv[2])
    dll = argv[3] if len(argv) == 4 else "python312.dll"
    functions, data = exported_names(include_dir)
    if not functions or not data or functions & data:
        print(f"make_def: unexpected declarations in {include_dir}", file=sys.stderr)
        return 1
    lines = [f"LIBRARY {dll}", "EXPORTS"]
    lines += [f"    {name}" for name in sorted(functions)]
    lines += [f"    {name} DATA" for name in sorted(data)]
    output.write_text("\n".join(lines) + "\n", encoding="ascii")
    print(f"make_def: {len(functions)} functions, {len(data)} data in {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
