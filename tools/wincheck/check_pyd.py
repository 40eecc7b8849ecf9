"""Checks the .pyd files of the Windows check's build.

Every MODULE target that CMake configured (read from its file API, so a
module added to CMakeLists.txt is checked without being named here) must
have produced a .pyd that exports PyInit_<module> and imports from no DLL
but python3XY.dll and the system's own.  Then the project's sources and
headers that went into them are searched for the names min and max, which
Microsoft's windows.h defines as macros in C++ too (MinGW's only in C).

    python check_pyd.py BUILD_DIR python312.dll x86_64-w64-mingw32-objdump
"""

import json
import pathlib
import re
import subprocess
import sys

# KERNEL32 and the C runtime: msvcrt.dll for MinGW's default runtime, the
# api-ms-win-crt-* forwarders of the Universal CRT that MSVC builds use.
_SYSTEM_DLL = re.compile(r"(?i)^(kernel32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\.dll$")
_MACRO_NAMES = re.compile(r"\b(min|max)\b")
# Comments and string or character literals, which may say min and max freely.
_NOT_CODE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def module_targets(build: pathlib.Path) -> tuple[pathlib.Path, list[dict]]:
    """The source folder and the module targets, from CMake's file API."""
    reply = build / ".cmake/api/v1/reply"
    index = json.loads(max(reply.glob("index-*.json")).read_text())
    codemodel = json.loads((reply / index["reply"]["codemodel-v2"]["jsonFile"]).read_text())
    targets = [json.loads((reply / t["jsonFile"]).read_text())
               for t in codemodel["configurations"][0]["targets"]]
    source = pathlib.Path(codemodel["paths"]["source"]).resolve()
    return source, [t for t in targets if t["type"] == "MODULE_LIBRARY"]


def check_pyd(pyd: pathlib.Path, module: str, python_dll: str, objdump: str) -> list[str]:
    dump = subprocess.run([objdump, "-p", str(pyd)], check=True, capture_output=True,
                          text=True).stdout
    dlls = re.findall(r"DLL Name: (\S+)", dump)
    exports = set(re.findall(r"^\s*\[\s*\d+\]\s+(?:\+base\[\s*\d+\]\s+\w+\s+)?(\w+)\s*$", dump, re.M))
    faults = [f"{pyd.name} imports from {dll}" for dll in dlls
              if dll.lower() != python_dll.lower() and not _SYSTEM_DLL.match(dll)]
    if python_dll.lower() not in (dll.lower() for dll in dlls):
        faults.append(f"{pyd.name} does not import {python_dll}")
    if f"PyInit_{module}" not in exports:
        faults.append(f"{pyd.name} does not export PyInit_{module}")
    print(f"wincheck: {pyd.name}: imports {', '.join(dlls)}; exports {', '.join(sorted(exports))}")
    return faults


def macro_names(build: pathlib.Path, source_root: pathlib.Path) -> list[str]:
    """min and max in the project's own files that the build compiled (not the
    copied CPython headers beside the build folder)."""
    deps = subprocess.run(["ninja", "-C", str(build), "-t", "deps"], check=True,
                          capture_output=True, text=True).stdout
    files = {pathlib.Path(line.strip()) for line in deps.splitlines() if line.startswith("    ")}
    faults = []
    for path in sorted(files):
        path = path if path.is_absolute() else (build / path).resolve()
        if not path.is_relative_to(source_root) or path.is_relative_to(build.parent):
            continue
        code = _NOT_CODE.sub(lambda m: re.sub(r"[^\n]", " ", m.group()), path.read_text())
        for number, line in enumerate(code.splitlines(), 1):
            if _MACRO_NAMES.search(line):
                faults.append(f"{path.relative_to(source_root)}:{number}: uses min or max, "
                              "macros of windows.h")
    return faults


def main(argv: list[str]) -> int:
    build, python_dll, objdump = pathlib.Path(argv[1]).resolve(), argv[2], argv[3]
    source_root, targets = module_targets(build)
    if not targets:
        print("wincheck: CMake configured no module targets", file=sys.stderr)
        return 1
    faults = []
    for target in targets:
        artifacts = [build / a["path"] for a in target.get("artifacts", [])]
        pyds = [a for a in artifacts if a.suffix == ".pyd"]
        if len(pyds) != 1 or not pyds[0].is_file():
            faults.append(f"target {target['name']}: no .pyd built ({[str(a) for a in artifacts]})")
            continue
        module = pyds[0].name.split(".")[0]
        faults += check_pyd(pyds[0], module, python_dll, objdump)
    faults += macro_names(build, source_root)
    for fault in faults:
        print(f"wincheck: {fault}", file=sys.stderr)
    if faults:
        return 1
    print(f"wincheck: {len(targets)} modules built for Windows and checked")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
