"""The command line's entry point: `varkel-odds` and `python -m varkel_odds`.

It answers Ctrl-C from its first line.  The command's modules take a moment
to import, and an interrupt in that moment, or while an error is being told,
ends as one during the work does: one line on standard error and the exit
status 130, never a traceback.  The first Ctrl-C is the one that counts;
later ones are ignored so that they cannot cut the way out short, and so is
one that comes once the work and its output are done.

Before the command runs, the standard streams are set once (`streams`): what
reaches a file or a pipe is UTF-8 on Windows too, and no character can make a
write fail.

This module imports nothing the interpreter has not loaded at its start, so
that the package's import, before any handling can begin, costs nothing.
"""

import sys

from .terminal import EXIT_INTERRUPTED, INTERRUPTED, tell

TYPE_CHECKING = False
if TYPE_CHECKING:
    from types import FrameType


def _ignore_ctrl_c() -> None:
    import signal

    signal.signal(signal.SIGINT, signal.SIG_IGN)


def _interrupted(signum: int, frame: "FrameType | None") -> None:
    _ignore_ctrl_c()
    raise KeyboardInterrupt


def _done() -> None:
    """The way out: no Ctrl-C has anything left to stop.  A KeyboardInterrupt
    that went through a string exec (dataclasses make some as they are
    imported) leaves the interpreter noting it as uncaught, caught or not,
    and under `python -m` it would end by the signal at its exit rather than
    with the status returned; a string eval clears that note."""
    _ignore_ctrl_c()
    eval("None")


def main() -> int:
    """Runs the command on `sys.argv`; its exit status."""
    try:
        import signal

        signal.signal(signal.SIGINT, _interrupted)
        from .streams import configure

        configure()
        if sys.argv[1:2] == ["serve"]:  # the planner's page: a face of its own
            from .planner.command import serve

            def command() -> int:
                return serve(sys.argv[2:])
        else:
            from .cli import main as command

        try:
            return command()
        finally:
            _done()
    except KeyboardInterrupt:
        _done()
        tell(INTERRUPTED)
        return EXIT_INTERRUPTED
