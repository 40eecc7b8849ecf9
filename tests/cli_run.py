"""The command line run as a player runs it: a fresh interpreter, its output
read as the UTF-8 it writes (on Windows too)."""

import subprocess
import sys


def cli(*argv, cwd=None, env=None, timeout=120):
    """Runs `varkel-odds` with these arguments; the finished process."""
    return subprocess.run([sys.executable, "-m", "varkel_odds", *map(str, argv)],
                          capture_output=True, encoding="utf-8", timeout=timeout, cwd=cwd, env=env)
