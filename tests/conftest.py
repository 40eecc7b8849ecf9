import contextlib
import importlib.util
import io
import os
import shutil
import subprocess
import sys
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
            text=True,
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
