"""The set-up's own parts: apt-get waits while another holds the package
manager's lock, saying so once; the stamp of a build changes with what the
build reads, and only with that."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

pytestmark = pytest.mark.posix_scripts

ROOT = Path(__file__).resolve().parent.parent

# An apt-get that finds the lock held for its first BUSY calls (its
# message as apt 2.6 words it), or cannot install the package BROKEN.
FAKE_APT = """#!/bin/sh
echo "$*" >>"$APT_CALLS"
calls=$(wc -l <"$APT_CALLS")
if [ "$calls" -le "$BUSY" ]; then
    echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
    echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
    exit 100
fi
if [ "$1" = install ] && [ -n "$BROKEN" ]; then
    echo "E: Unable to locate package $BROKEN" >&2
    exit 100
fi
"""

WAITING = "setup: the package manager's lock is held by process 4242 (apt-get); waiting for it up to {} s\n"
UPDATE, INSTALL = "update -qq", "install -y -qq xvfb xauth"


@pytest.mark.parametrize("busy, broken, wait, status, calls, said", [
    (0, "", 5, 0, [UPDATE, INSTALL], ""),
    (1, "", 5, 0, [UPDATE, UPDATE, INSTALL], WAITING.format(5)),  # the lock freed after a while
    # Never freed: apt's own words once the wait is over.
    (1000, "", 1, 100, None, WAITING.format(1) + "E: Could not get lock"),
    (0, "xauth", 5, 100, [UPDATE, INSTALL], "E: Unable to locate package xauth"),  # no wait for another fault
])
def test_apt_get_waits_for_the_package_managers_lock(tmp_path, busy, broken, wait, status, calls, said):
    bin_folder = tmp_path / "bin"
    bin_folder.mkdir()
    for name, text in (("apt-get", FAKE_APT), ("sudo", '#!/bin/sh\nexec "$@"\n')):
        (bin_folder / name).write_text(text)
        (bin_folder / name).chmod(0o755)
    environment = dict(os.environ, PATH=f"{bin_folder}{os.pathsep}{os.environ['PATH']}", APT_LOCK_WAIT=str(wait),
                       APT_CALLS=str(tmp_path / "calls"), BUSY=str(busy), BROKEN=broken)
    done = subprocess.run(["bash", "-c", f'source "{ROOT}/scripts/apt.sh"; apt_install xvfb xauth'],
                          capture_output=True, text=True, env=environment, timeout=60)
    assert done.returncode == status, done.stderr
    assert done.stderr.startswith(said) and done.stderr.count("setup: the package manager's lock") <= 1, done.stderr
    if calls is not None:
        assert (tmp_path / "calls").read_text().splitlines() == calls


def checkout(tmp_path):
    """A git checkout with a file of each kind the stamp tells apart, and its script."""
    (tmp_path / "scripts").mkdir()
    shutil.copy(ROOT / "scripts" / "build_stamp.py", tmp_path / "scripts")
    for path in ("odds/engine/solver.cpp", "tests/native/checks.cpp", "tests/test_odds.py", "host/demo.py",
                 "README.md", "requirements-dev.txt", "docs/design.md"):
        (tmp_path / path).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / path).write_text(f"{path}\n")
    (tmp_path / ".gitignore").write_text("build/\n")
    subprocess.run(["git", "init", "-q"], cwd=tmp_path, check=True)
    subprocess.run(["git", "add", "."], cwd=tmp_path, check=True)
    return tmp_path


def stamp(folder, *options):
    return subprocess.run([sys.executable, "-I", str(folder / "scripts" / "build_stamp.py"), "inputs", *options],
                          capture_output=True, text=True, check=True).stdout


@pytest.mark.parametrize("change, rebuilds", [
    ("odds/engine/solver.cpp", True),
    ("tests/native/checks.cpp", True),  # the test build's own module
    ("README.md", True),  # the wheel's description
    ("requirements-dev.txt", True),
    ("odds/varkel_odds/new.py", True),  # not yet tracked, but in the package
    ("tests/test_odds.py", False),
    ("host/demo.py", False),
    ("docs/design.md", False),
    ("build/cp312/engine.o", False),  # ignored
])
def test_the_build_stamp_changes_with_what_the_build_reads(tmp_path, change, rebuilds):
    folder = checkout(tmp_path)
    before = stamp(folder, "--config-settings=cmake.define.VARKEL_TEST_HOOKS=ON")
    (folder / change).parent.mkdir(parents=True, exist_ok=True)
    with open(folder / change, "a") as file:
        file.write("changed\n")
    assert (stamp(folder, "--config-settings=cmake.define.VARKEL_TEST_HOOKS=ON") != before) == rebuilds


def test_the_build_stamp_changes_with_the_build_options_and_the_compilers_environment(tmp_path, monkeypatch):
    folder = checkout(tmp_path)
    before = stamp(folder, "--config-settings=cmake.define.VARKEL_TEST_HOOKS=ON")
    assert stamp(folder) != before
    monkeypatch.setenv("CXX", "clang++")
    assert stamp(folder, "--config-settings=cmake.define.VARKEL_TEST_HOOKS=ON") != before
