"""The command line run as a player runs it: a fresh interpreter."""

import subprocess
import sys


def cli(*argv, cwd=None, env=None, timeout=120):
    """Runs `varkel-odds` with these arguments; the finished process."""
    return subprocess.run([sys.executable, "-m", "varkel_odds", *map(str, argv)],
                          capture_output=True, text=True, timeout=timeout, cwd=cwd, env=env)
