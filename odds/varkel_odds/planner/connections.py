"""The planner's connections, as uvicorn's HTTP/1.1 protocol (h11) holds
them, with two bounds it lacks: a request's head must come within
`HEAD_SECONDS` of the connection's start or of the last answer on it
(uvicorn times out only a connection idle after an answer, and a client
that sends a byte now and then, or half a head, would hold its connection
for good), and at most `MOST_CONNECTIONS` are open at once (one more is
answered 503 and closed, before it is read).  A body's own deadline is the
server's (`server.BODY_SECONDS`)."""

from __future__ import annotations

import asyncio
from typing import Any

from uvicorn.protocols.http.h11_impl import H11Protocol

#: Seconds a request's head may take to come.
HEAD_SECONDS = 5.0
#: Connections open at once: a browser opens six at most to one server,
#: and the bench's bursts of 200 requests fit.
MOST_CONNECTIONS = 256
#: The largest head taken, in bytes: a browser's are one or two KB (h11's own default).
MOST_HEAD = 16 * 1024

BUSY = (b"HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 36\r\n"
        b"Connection: close\r\n\r\nToo many connections open at once.\r\n")


class Bounded(H11Protocol):
    """uvicorn's protocol, a request's head bounded in time and the open
    connections in number."""

    def connection_made(self, transport: asyncio.Transport) -> None:  # type: ignore[override]
        super().connection_made(transport)
        if len(self.connections) > MOST_CONNECTIONS:
            self.transport.write(BUSY)
            self.transport.close()
            return
        self._await_head(None)

    def on_response_complete(self) -> None:
        done = self.cycle
        super().on_response_complete()  # may begin a request already sent (pipelined)
        if self.cycle is done and not self.transport.is_closing():
            self._await_head(done)

    def _await_head(self, cycle: Any) -> None:
        """Closes the connection unless a request's head comes within
        HEAD_SECONDS (a new cycle begun after `cycle`)."""
        self.loop.call_later(HEAD_SECONDS, self._head_due, cycle)

    def _head_due(self, cycle: Any) -> None:
        if self.cycle is cycle and not self.transport.is_closing():
            self.transport.close()
