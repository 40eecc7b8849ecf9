"""The standard output and error of the command line (and of the host's
demo), set once at the start, before anything is written.

What is written to a file or a pipe is UTF-8, and no character can make a
write fail.  On Windows, Python writes a console through the console's own
wide-character calls, whatever the text, but a file or a pipe in the ANSI
code page (cp1252 on a Western system), which lacks much of what the output
may hold: a number typed in other digits (١٠٠, １００) that an error quotes,
a file name in another script that a picture's line names.  With the
output's 'strict' handler such a character failed the command once its work
was done; with the error stream's 'backslashreplace' the message came out
as \\u escapes; and the `±` of the ranking, which cp1252 has, went out as a
byte that no UTF-8 reader (a JSON parser, an editor, a diff against the
README) takes.  So both streams are UTF-8 on Windows: it holds every
character, the bytes are those of every other system, and it is what Python
writes there by default from 3.15 on.  A reader that decodes the code page
instead sees two characters in place of one non-ASCII character, never a
failure.  A console is written as before (Python already hands it UTF-8 to
convert).  `backslashreplace` is kept for what even UTF-8 cannot carry, a
lone surrogate of a name typed on the command line: an escape, never an
error.  A `PYTHONIOENCODING` the user set is theirs and is kept whole; on
other systems the locale's encoding is kept and only the error handler
changes.

A pipe whose reader has gone (`| more` quit early) fails a write on Windows
with EINVAL, the C runtime's word for the pipe's ERROR_NO_DATA, where POSIX
says EPIPE: the streams on a pipe tell it as the BrokenPipeError it is, so
that the command leaves as quietly as it does after `| head` elsewhere.

This module imports nothing but what the interpreter has loaded at its start
or has built in.
"""

import errno
import io
import os
import stat
import sys

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import TextIO

    from _typeshed import ReadableBuffer

ENCODING = "utf-8"
ERRORS = "backslashreplace"


class _WindowsPipe(io.FileIO):
    """A standard stream's pipe on Windows, its reader gone told as EPIPE."""

    def write(self, data: "ReadableBuffer", /) -> int:
        try:
            return super().write(data)
        except OSError as e:
            if e.errno != errno.EINVAL:
                raise
            raise BrokenPipeError(errno.EPIPE, "the pipe's reader has gone") from None


def _on_a_pipe(stream: "TextIO") -> bool:
    try:
        return stat.S_ISFIFO(os.fstat(stream.fileno()).st_mode)
    except (OSError, ValueError):
        return False


def _configured(stream: "TextIO | None") -> "TextIO | None":
    if not isinstance(stream, io.TextIOWrapper):
        return stream  # closed at start (None), or replaced by the caller: left as it is
    windows = sys.platform == "win32"
    if os.environ.get("PYTHONIOENCODING"):  # the user's choice
        encoding, errors = stream.encoding, stream.errors
    else:
        encoding, errors = (ENCODING if windows else stream.encoding), ERRORS
    if windows and _on_a_pipe(stream):
        stream.flush()
        pipe = _WindowsPipe(stream.fileno(), "w", closefd=False)
        return io.TextIOWrapper(io.BufferedWriter(pipe), encoding=encoding, errors=errors,
                                line_buffering=stream.line_buffering, write_through=stream.write_through)
    stream.reconfigure(encoding=encoding, errors=errors)
    return stream


def configure() -> None:
    """Sets `sys.stdout` and `sys.stderr` as above."""
    sys.stdout = _configured(sys.stdout)
    sys.stderr = _configured(sys.stderr)
