"""The planner's server: one page and its questions, for one player on their
own machine.

It answers only as the address it serves (the Host header; an Origin, when
a browser sends one, must be that address too), so a page elsewhere that
rebinds its own name to this machine gets nothing; it sends no CORS
headers.  It takes a JSON object of at most `MOST_BODY` bytes, sent within
`BODY_SECONDS`, and no file name or code: the assets are three named files
of the package.  The work runs on worker threads (the engine lets go of the
interpreter's lock), the answers are put into JSON there too, and the event
loop only waits, so that the page is served at once while any question is
worked out; a page's newer request for the same question stops the older
one's work, and so does a page that goes away (which is no fault: nothing
is said of it).
"""

from __future__ import annotations

import asyncio
import contextlib
import ipaddress
import json
import os
import re
import sys
import threading
import time
from collections.abc import AsyncIterator, Awaitable, Callable
from concurrent.futures import ThreadPoolExecutor
from importlib import resources
from typing import Any, TypeVar

from starlette.applications import Starlette
from starlette.requests import ClientDisconnect, Request
from starlette.responses import JSONResponse, Response, StreamingResponse
from starlette.routing import Route
from starlette.types import ASGIApp, Receive, Scope, Send

from .questions import SETTINGS, Answer, BadRequest, Cancelled, Job, Planner

T = TypeVar("T")

#: The largest request body taken, in bytes: a page's inputs are a few hundred.
MOST_BODY = 16 * 1024
#: Seconds a request's body may take to come, once its head has: a page's
#: comes in one piece.
BODY_SECONDS = 5.0
#: How a page names itself, so that its newer request stops its older one.
CHANNEL = re.compile(r"[A-Za-z0-9_-]{1,64}")
#: Seconds between the map's lines at most: each shows the page the work goes
#: on, and a page that went away is found when one cannot be sent.
HEARTBEAT = 0.25
#: Seconds between the map's progress lines at least.
PROGRESS_EVERY = 0.1
#: The maps drawn at once; the other questions have a worker for each CPU.
MAP_WORKERS = 2

ASSETS = {
    "index.html": "text/html; charset=utf-8",
    "planner.js": "text/javascript; charset=utf-8",
    "planner.css": "text/css; charset=utf-8",
}
HEADERS = {
    "Content-Security-Policy": "default-src 'self'; img-src 'self' blob:; object-src 'none'; base-uri 'none'; "
                               "form-action 'none'; frame-ancestors 'none'",
    "X-Content-Type-Options": "nosniff",
    "Referrer-Policy": "no-referrer",
    "Cache-Control": "no-store",
}


class Refused(Exception):
    """A request refused before any work, with its HTTP status."""

    def __init__(self, status: int, message: str) -> None:
        super().__init__(message)
        self.status = status


def authority(host: str, port: int) -> str:
    """host:port as a Host header and a URL name them."""
    return f"[{host}]:{port}" if ":" in host else f"{host}:{port}"


def served_names(host: str, port: int) -> frozenset[str]:
    """The Host headers this server answers: its address, and `localhost`
    beside a loopback one."""
    names = {authority(host, port)}
    try:
        loopback = host == "localhost" or ipaddress.ip_address(host).is_loopback
    except ValueError:
        loopback = False
    if loopback:
        names.add(f"localhost:{port}")
    return frozenset(names)


class ServedAddress:
    """Refuses every request not addressed to this server by name (DNS
    rebinding), and a browser's request from a page of another origin."""

    def __init__(self, app: ASGIApp, names: frozenset[str]) -> None:
        self.app = app
        self.names = names
        self.origins = frozenset(f"http://{name}" for name in names)

    async def __call__(self, scope: Scope, receive: Receive, send: Send) -> None:
        if scope["type"] == "http":
            headers = {key.lower(): value.decode("latin-1") for key, value in scope["headers"]}
            if headers.get(b"host") not in self.names:
                await Response("This server answers only as the address it serves.\n", 400,
                               media_type="text/plain")(scope, receive, send)
                return
            origin = headers.get(b"origin")
            if origin is not None and origin not in self.origins:
                await Response("Requests from other pages are refused.\n", 403,
                               media_type="text/plain")(scope, receive, send)
                return
        await self.app(scope, receive, send)


class Jobs:
    """The work under way, by the page that asked and its question: a newer
    request of the same page for the same question stops the older one."""

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._latest: dict[tuple[str, str], Job] = {}
        self._running: set[Job] = set()

    def start(self, channel: str | None, kind: str) -> Job:
        job = Job()
        with self._lock:
            self._running.add(job)
            older = None if channel is None else self._latest.get((channel, kind))
            if channel is not None:
                self._latest[(channel, kind)] = job
        if older is not None:
            older.stop("superseded by a newer request")
        return job

    def finish(self, channel: str | None, kind: str, job: Job) -> None:
        with self._lock:
            self._running.discard(job)
            if channel is not None and self._latest.get((channel, kind)) is job:
                del self._latest[(channel, kind)]

    def latest(self, channel: str, kind: str) -> Job | None:
        with self._lock:
            return self._latest.get((channel, kind))

    @property
    def running(self) -> int:
        """The jobs whose work has not ended."""
        with self._lock:
            return len(self._running)

    def stop_all(self, why: str) -> None:
        with self._lock:
            running = list(self._running)
        for job in running:
            job.stop(why)


def _json(document: Any, status: int = 200) -> JSONResponse:
    return JSONResponse(document, status, headers=HEADERS)


def encoded(document: Any) -> bytes:
    """A document as JSON, as JSONResponse writes it; on a worker thread, so
    that a large answer (a map's cells) never holds up the event loop."""
    return json.dumps(document, ensure_ascii=False, allow_nan=False, separators=(",", ":")).encode()


def _fault(e: BaseException) -> str:
    """A fault of ours, said on one line (the server goes on)."""
    text = f"unexpected {type(e).__name__}: {e}"
    print(f"varkel-odds serve: {' '.join(text.splitlines())}", file=sys.stderr)
    return text


async def read_body(request: Request) -> dict[str, Any]:
    """The request's JSON object, refused past MOST_BODY bytes whatever its
    Content-Length says."""
    if request.headers.get("content-type", "").split(";")[0].strip().lower() != "application/json":
        raise Refused(415, "a JSON body expected")
    declared = request.headers.get("content-length")
    if declared is not None and (not declared.isdigit() or int(declared) > MOST_BODY):
        raise Refused(413, f"a body of at most {MOST_BODY} bytes expected")
    body = bytearray()
    try:
        async with asyncio.timeout(BODY_SECONDS):
            async for chunk in request.stream():
                body += chunk
                if len(body) > MOST_BODY:
                    raise Refused(413, f"a body of at most {MOST_BODY} bytes expected")
    except TimeoutError:
        raise Refused(408, f"the body did not come within {BODY_SECONDS:g} s") from None
    try:
        document = json.loads(body)
    except (ValueError, RecursionError):
        raise Refused(400, "not JSON") from None
    if not isinstance(document, dict):
        raise Refused(400, "a JSON object expected")
    return document


def _channel(body: dict[str, Any]) -> str | None:
    channel = body.get("channel")
    if channel is None:
        return None
    if not isinstance(channel, str) or not CHANNEL.fullmatch(channel):
        raise Refused(400, "channel: 1 to 64 letters, digits, '-' or '_' expected")
    return channel


async def _until_gone(receive: Receive, job: Job) -> None:
    """Stops the job when its client disconnects (the body has been read:
    what comes next is the disconnect)."""
    while (await receive())["type"] != "http.disconnect":
        pass
    job.stop("the page went away")


async def _on_worker(pool: ThreadPoolExecutor, job: Job, work: Callable[[], T]) -> T:
    """The work's result, from a worker thread; a request dropped while it
    waits (the server stopping) stops the work too."""
    future = asyncio.get_running_loop().run_in_executor(pool, work)
    try:
        return await asyncio.shield(future)
    except asyncio.CancelledError:
        job.stop("the request was dropped")
        raise


def _refusing(endpoint: Callable[[Request], Awaitable[Response]]) -> Callable[[Request], Awaitable[Response]]:
    """An endpoint whose refusals and faults are answers, never tracebacks."""
    async def answer(request: Request) -> Response:
        try:
            return await endpoint(request)
        except ClientDisconnect:  # gone in the middle of its body: no one to answer
            return Response(status_code=400, headers=HEADERS)
        except Refused as e:
            response = _json({"refused": str(e)}, e.status)
            if e.status == 408:  # the rest of the body may still come: not read as the next request
                response.headers["Connection"] = "close"
            return response
        except BadRequest as e:
            return _json({"refused": str(e)}, 400)
        except Exception as e:
            return _json({"fault": _fault(e)}, 500)
    return answer


def make_app(host: str, port: int) -> Starlette:
    """The planner's application, answering as http://host:port/ only; it
    answers as many questions at once as there are CPUs (two at least)."""
    planner = Planner()
    jobs = Jobs()
    pool = ThreadPoolExecutor(max(2, os.cpu_count() or 2), thread_name_prefix="planner")
    map_pool = ThreadPoolExecutor(MAP_WORKERS, thread_name_prefix="planner-map")
    files = resources.files(__package__) / "static"
    assets = {name: (files / name).read_bytes() for name in ASSETS}

    async def page(request: Request) -> Response:
        name = request.path_params.get("name", "index.html")
        if name not in assets:
            return Response("Not found.\n", 404, media_type="text/plain", headers=HEADERS)
        return Response(assets[name], media_type=ASSETS[name], headers=HEADERS)

    async def no_icon(request: Request) -> Response:
        return Response(status_code=204, headers=HEADERS)

    settings = encoded({"fields": SETTINGS})

    async def settings_fields(request: Request) -> Response:
        return Response(settings, media_type="application/json", headers=HEADERS)

    async def ask(request: Request) -> Response:
        kind = request.path_params["kind"]
        if kind not in planner.questions or kind == "map":
            return _json({"refused": f"no question {kind!r}"}, 404)
        body = await read_body(request)
        channel = _channel(body)
        job = jobs.start(channel, kind)
        watch = asyncio.create_task(_until_gone(request.receive, job))
        try:
            answer = await _on_worker(pool, job, lambda: encoded(planner.ask(kind, body, job)))
        except Cancelled as e:
            return _json({"cancelled": str(e)}, 409)
        finally:
            watch.cancel()
            jobs.finish(channel, kind, job)
        return Response(answer, media_type="application/json", headers=HEADERS)

    async def draw_map(request: Request) -> Response:
        body = await read_body(request)
        channel = _channel(body)
        job = jobs.start(channel, "map")
        loop = asyncio.get_running_loop()
        lines: asyncio.Queue[tuple[bool, str]] = asyncio.Queue()

        def tell(line: dict[str, Any]) -> None:
            """A line for the page (progress, or the last), as JSON."""
            told = (True, json.dumps(line)) if "progress" in line else (False, encoded(line).decode())
            with contextlib.suppress(RuntimeError):  # the loop has closed: the server stopped
                loop.call_soon_threadsafe(lines.put_nowait, told)

        told = 0.0

        def report(share: float) -> None:
            nonlocal told
            if time.monotonic() - told >= PROGRESS_EVERY:
                told = time.monotonic()
                tell({"progress": share})

        def work() -> None:
            line: dict[str, Any]
            try:
                answer: Answer = planner.ask("map", body, job)
                line = {"answer": answer}
            except Cancelled as e:
                line = {"cancelled": str(e)}
            except BadRequest as e:
                line = {"refused": str(e)}
            except Exception as e:
                line = {"fault": _fault(e)}
            finally:
                jobs.finish(channel, "map", job)
            tell(line)

        job.report = report
        map_pool.submit(work)

        async def stream() -> AsyncIterator[str]:
            try:
                while True:
                    try:
                        more, line = await asyncio.wait_for(lines.get(), HEARTBEAT)
                    except TimeoutError:
                        more, line = True, json.dumps({"progress": job.share})
                    yield line + "\n"
                    if not more:
                        return
            finally:
                job.stop("the page went away")  # nothing, once the map is drawn

        return StreamingResponse(stream(), media_type="application/x-ndjson", headers=HEADERS)

    @contextlib.asynccontextmanager
    async def lifespan(app: Starlette) -> AsyncIterator[None]:
        try:
            yield
        finally:
            jobs.stop_all("the server stopped")
            pool.shutdown(wait=False, cancel_futures=True)
            map_pool.shutdown(wait=False, cancel_futures=True)

    app = Starlette(
        routes=[
            Route("/", page),
            Route("/favicon.ico", no_icon),
            Route("/api/settings", settings_fields),
            Route("/assets/{name}", page),
            Route("/api/map", _refusing(draw_map), methods=["POST"]),
            Route("/api/{kind}", _refusing(ask), methods=["POST"]),
        ],
        lifespan=lifespan,
    )
    app.add_middleware(ServedAddress, names=served_names(host, port))
    app.state.jobs = jobs
    return app
