"""What every command of varkel-odds shares on its way out: its exit
statuses and its one-line messages on standard error.

It imports nothing the interpreter has not loaded at its start, as the
entry point that uses it must not."""

import os
import sys

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import TextIO

EXIT_FAILURE = 1
EXIT_USAGE = 2
EXIT_INTERRUPTED = 130
INTERRUPTED = "varkel-odds: interrupted"


def silence(stream: "TextIO") -> None:
    """Points a stream that can no longer be written at the null device, so
    that the interpreter's last flush of it does not fail once more (which
    would print a traceback and change the exit status)."""
    try:
        null = os.open(os.devnull, os.O_WRONLY)
        try:
            os.dup2(null, stream.fileno())
        finally:
            os.close(null)
    except (OSError, ValueError):
        pass


def tell(line: str) -> None:
    """One line on standard error.  A standard error that is closed, or
    whose reader has gone, leaves the command quiet: its exit status still
    tells."""
    stream = sys.stderr
    if stream is None:
        return
    try:
        stream.write(line + "\n")
        stream.flush()
    except (OSError, ValueError):
        silence(stream)
