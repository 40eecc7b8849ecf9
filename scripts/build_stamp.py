"""What this checkout's modules are built from, and what the environment
they are installed into holds: scripts/setup.sh builds and installs them
again only when this differs from what it wrote after its last build.

    python build_stamp.py inputs OPTION...
        the build's inputs: every file of the checkout that can go into the
        wheel, as it is on disk, tracked or not yet; the build's options
        (OPTION...) and the compilers' environment; the requirements; the
        interpreter
    python build_stamp.py environment
        the packages installed, and the files that the modules' own
        installation wrote

Standard library only; run by the environment's interpreter.  Outside a
git checkout it prints nothing and exits 1, and setup.sh always builds.
"""

from __future__ import annotations

import hashlib
import os
import subprocess
import sys
import sysconfig
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# What the build never reads: the stand-in host, the tests (but the native
# test module), the documents, the benchmarks, the tools and the scripts.
# Anything else counts, so that a file the build comes to read is never
# missed; the requirements have a line of their own.
NOT_BUILT = ("docs/", "bench/", "host/", "scripts/", "tools/", ".ci/", ".github/", ".gitignore",
             "requirements-dev.txt")
BUILT_TESTS = "tests/native/"

# The environment a compiler, CMake, scikit-build-core or pip reads.
BUILD_ENVIRONMENT = ("CC", "CXX", "CFLAGS", "CXXFLAGS", "CPPFLAGS", "LDFLAGS", "MACOSX_DEPLOYMENT_TARGET")
BUILD_ENVIRONMENT_PREFIXES = ("CMAKE_", "SKBUILD_", "PIP_")


def built(path: str) -> bool:
    if path.startswith("tests/"):
        return path.startswith(BUILT_TESTS)
    return not path.startswith(NOT_BUILT)


def digest_of_files(paths) -> str:
    digest = hashlib.sha256()
    for path in sorted(paths):
        file = ROOT / path
        if file.is_file():  # a tracked file deleted on disk is left out, which changes the digest too
            digest.update(path.encode() + b"\0" + file.read_bytes() + b"\0")
    return digest.hexdigest()


def inputs(options: list[str]) -> list[str] | None:
    try:
        listed = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                                cwd=ROOT, capture_output=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    sources = {p for p in listed.decode("utf-8", "surrogateescape").split("\0") if p and built(p)}
    environment = sorted(f"{name}={value}" for name, value in os.environ.items()
                         if name in BUILD_ENVIRONMENT or name.startswith(BUILD_ENVIRONMENT_PREFIXES))
    return [
        f"sources {digest_of_files(sources)}",
        f"options {' '.join(options)}",
        # Hashed: a variable may hold a password (an index's address with its login).
        f"build environment {hashlib.sha256(chr(0).join(environment).encode()).hexdigest()}",
        f"requirements {digest_of_files(['requirements-dev.txt'])}",
        f"interpreter {os.path.realpath(sys.executable)} {sys.version.split()[0]}",
    ]


def environment() -> list[str]:
    lines = []
    for folder in sorted({sysconfig.get_paths()["purelib"], sysconfig.get_paths()["platlib"]}):
        try:
            installed = sorted(p.name for p in Path(folder).glob("*.dist-info"))
        except OSError:
            installed = []
        lines.append(f"installed in {folder}: {' '.join(installed)}")
        for name in installed:
            if name.startswith("varkel-"):
                record = Path(folder) / name / "RECORD"
                lines.append(f"{name} {hashlib.sha256(record.read_bytes()).hexdigest() if record.is_file() else '-'}")
    return lines


def main(argv: list[str]) -> int:
    if argv[:1] == ["inputs"]:
        lines = inputs(argv[1:])
    elif argv == ["environment"]:
        lines = environment()
    else:
        print(__doc__, file=sys.stderr)
        return 2
    if lines is None:
        return 1
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
