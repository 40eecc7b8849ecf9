"""varkel-odds serve: the planner's page on a local server.

    varkel-odds serve [--host HOST] [--port PORT] [--no-browser]

Prints the address and opens it in the browser; Ctrl-C stops it (exit
status 130).  Errors are one line on standard error: 2 for a bad command
line, 1 for a failure (a missing package, an address that cannot be
served).
"""

from __future__ import annotations

import argparse
import importlib
import ipaddress
import os
import socket
import threading
import time
import webbrowser
from collections.abc import Iterator, Sequence
from contextlib import contextmanager
from dataclasses import dataclass
from typing import Any, NoReturn

from ..terminal import EXIT_FAILURE, EXIT_INTERRUPTED, EXIT_USAGE, tell

# What the page needs beyond the package: the extra varkel[planner].
NEEDED = ("starlette", "uvicorn")


class _UsageError(Exception):
    pass


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:  # one line, not argparse's usage block
        raise _UsageError(message)


def _parser() -> _Parser:
    parser = _Parser(
        prog="varkel-odds serve",
        description="The planner: every figure of a session in the browser, recomputed as you type. "
                    "Serves one page on this machine and opens it.",
    )
    parser.add_argument("--host", default="127.0.0.1",
                        help="the address to serve (default 127.0.0.1: this machine only)")
    parser.add_argument("--port", type=int, default=0, help="the port (default: a free one)")
    parser.add_argument("--no-browser", action="store_true", help="print the address only")
    return parser


def _missing() -> str | None:
    """The first package the planner needs that is not installed."""
    for name in NEEDED:
        try:
            importlib.import_module(name)
        except ImportError:
            return name
    return None


def _listening(host: str, port: int) -> socket.socket:
    """A socket listening at host:port (port 0: a free one), made before the
    server starts, so that the address is known and taken."""
    try:
        unspecified = ipaddress.ip_address(host).is_unspecified
    except ValueError:
        unspecified = False
    if unspecified:
        raise _UsageError(f"--host {host} would serve every address, and the page answers only one: "
                          "name one address of this machine")
    if not 0 <= port <= 65535:
        raise _UsageError(f"--port must be from 0 to 65535, not {port}")
    # Made as TCP by name: the event loop turns off Nagle's delay only for
    # sockets that say so, and a kept-alive connection's answers would wait
    # for the other side's delayed acknowledgement (some 40 ms each).
    listening = socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET, socket.SOCK_STREAM,
                              socket.IPPROTO_TCP)
    try:
        if os.name != "nt":  # as socket.create_server does: a port just left can be taken again
            listening.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listening.bind((host, port))
        listening.listen()
    except BaseException:
        listening.close()
        raise
    return listening


def serve(argv: Sequence[str]) -> int:
    def report(message: object) -> None:
        tell(f"varkel-odds serve: error: {' '.join(str(message).splitlines())}")

    try:
        args = _parser().parse_args(argv)
        missing = _missing()
        if missing is not None:
            report(f"the planner needs {missing}: pip install 'varkel[planner]'")
            return EXIT_FAILURE
        listening = _listening(args.host, args.port)
    except _UsageError as e:
        report(e)
        return EXIT_USAGE
    except KeyboardInterrupt:
        return EXIT_INTERRUPTED
    except OSError as e:
        report(f"cannot serve {args.host} port {args.port}: {e.strerror or e}")
        return EXIT_FAILURE
    try:
        return _run(listening, args.host, not args.no_browser)
    except KeyboardInterrupt:
        tell("varkel-odds serve: stopped")
        return EXIT_INTERRUPTED
    finally:
        listening.close()


@dataclass(frozen=True)
class Served:
    """A planner being served: its address and its application."""

    address: str
    app: Any


def _server(listening: socket.socket, host: str) -> tuple[Any, Served]:
    import uvicorn

    from .connections import MOST_HEAD, Bounded
    from .server import authority, make_app

    port = listening.getsockname()[1]
    app = make_app(host, port)

    class Server(uvicorn.Server):
        def handle_exit(self, sig: int, frame: Any) -> None:
            # The engine's work stops at its next progress report, so that
            # the connections it holds can close.
            app.state.jobs.stop_all("the server stopped")
            super().handle_exit(sig, frame)

    server = Server(uvicorn.Config(app, http=Bounded, log_level="warning", access_log=False, timeout_keep_alive=5,
                                   h11_max_incomplete_event_size=MOST_HEAD, timeout_graceful_shutdown=2))
    return server, Served(f"http://{authority(host, port)}/", app)


def _run(listening: socket.socket, host: str, browse: bool) -> int:
    server, served = _server(listening, host)
    print(f"The planner is at {served.address}  (Ctrl-C stops it)", flush=True)
    if browse:
        # A browser may take its time to start, or hold the call until it closes.
        threading.Thread(target=webbrowser.open, args=(served.address,), daemon=True).start()
    server.run(sockets=[listening])
    return 0


@contextmanager
def running(host: str = "127.0.0.1", port: int = 0) -> Iterator[Served]:
    """The planner served from a thread of this process while the block runs
    (for scripts and tests)."""
    listening = _listening(host, port)
    server, served = _server(listening, host)
    thread = threading.Thread(target=server.run, kwargs={"sockets": [listening]}, daemon=True)
    thread.start()
    try:
        while not server.started:
            if not thread.is_alive():
                raise RuntimeError("the planner's server did not start")
            time.sleep(0.01)
        yield served
    finally:
        server.should_exit = True
        thread.join()
        listening.close()
