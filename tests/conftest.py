import contextlib
import functools
import importlib.util
import io
import os
import shutil
import stat
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
HOST = ROOT / "host"
if str(HOST) not in sys.path:
    sys.path.insert(0, str(HOST))


@pytest.fixture(scope="session")
def varkel():
    import Varkel

    return Varkel


INSTALLER = "Add_strategy_Varkel"


@pytest.fixture(scope="session")
def built_installer():
    """The built installer module's file, found without importing it: the
    import would edit a page beside it."""
    spec = importlib.util.find_spec(INSTALLER)
    assert spec is not None and spec.origin, f"{INSTALLER} is not built"
    return Path(spec.origin)


@pytest.fixture(scope="session")
def installer(built_installer, tmp_path_factory):
    """The installer loaded from a copy whose own import found no page, for
    direct calls in this process."""
    copy = tmp_path_factory.mktemp("installer") / built_installer.name
    shutil.copy2(built_installer, copy)
    spec = importlib.util.spec_from_file_location(INSTALLER, copy)
    module = importlib.util.module_from_spec(spec)
    try:
        with contextlib.redirect_stdout(io.StringIO()):
            spec.loader.exec_module(module)
    finally:
        # The copy must not stand in for the installed module in later imports.
        if sys.modules.get(INSTALLER) is module:
            del sys.modules[INSTALLER]
    return module


@pytest.fixture
def run_python(tmp_path):
    """Runs a snippet in a fresh interpreter that sees the stand-in host."""

    def run(code, *, path=(), env=None, check=True):
        environment = dict(os.environ)
        environment["PYTHONPATH"] = os.pathsep.join(
            [*map(str, path), str(HOST),
             *(str(Path(p).resolve()) for p in environment.get("PYTHONPATH", "").split(os.pathsep) if p)]
        )
        environment.update(env or {})
        done = subprocess.run(
            [sys.executable, "-c", code],
            capture_output=True,
            encoding="utf-8",
            env=environment,
            cwd=tmp_path,
            timeout=120,
        )
        if check and done.returncode != 0:
            raise AssertionError(f"exit {done.returncode}\n{done.stdout}\n{done.stderr}")
        return done

    return run


# Property tests hold the modules against plain-Python twins, whose loops can
# take a while on a loaded machine: no per-example deadline.
from hypothesis import settings as _hypothesis_settings

_hypothesis_settings.register_profile("varkel", deadline=None)
_hypothesis_settings.load_profile("varkel")


# What a test needs that Windows does not have: each such test carries the
# marker of its need and is skipped there with the reason given here.
POSIX_ONLY = {
    "posix_modes": "POSIX file modes: on Windows a folder's mode keeps no file out, a file's mode is one "
                   "read-only flag, and there is no umask",
    "posix_shell": "closes a standard stream through the POSIX shell",
    "posix_scripts": "runs the set-up's bash scripts (and git), which set up a Linux machine: on Windows the "
                     "modules come in the wheel",
    "posix_resource": "measures the process's peak memory with the resource module, which is POSIX's",
    "posix_signals": "an interval timer's SIGALRM, which comes without the interpreter's lock: on Windows a "
                     "signal can only be raised by Python code, which needs the lock the call holds",
    "posix_sigint": "Ctrl-C reaches a process on Windows as a console event, not as a signal another process "
                    "sends",
    "headless_browser": "the planner's page is tested in Debian's headless Chromium (Linux)",
}


@functools.cache
def writes_read_only_files():
    """Whether this user may write a file whose mode is read-only (root
    may on POSIX, also under Wine, which keeps the flag in the mode)."""
    with tempfile.TemporaryDirectory() as folder:
        probe = Path(folder) / "read-only"
        probe.write_bytes(b"")
        probe.chmod(stat.S_IRUSR)
        try:
            with open(probe, "ab"):
                return True
        except PermissionError:
            return False
        finally:
            probe.chmod(stat.S_IRUSR | stat.S_IWUSR)


def pytest_configure(config):
    for name, reason in POSIX_ONLY.items():
        config.addinivalue_line("markers", f"{name}: skipped on Windows: {reason}")
    config.addinivalue_line("markers", "read_only_holds: skipped where this user writes read-only files too")


def pytest_collection_modifyitems(config, items):
    for item in items:
        if sys.platform == "win32":
            for name, reason in POSIX_ONLY.items():
                if item.get_closest_marker(name):  # first: its reason, not another skip's
                    item.add_marker(pytest.mark.skipif(True, reason=f"on Windows: {reason}"), append=False)
        if item.get_closest_marker("read_only_holds") and writes_read_only_files():
            item.add_marker(pytest.mark.skip(reason="this user writes read-only files too (root)"))
