"""The stand-in host's mail: the session summary, by SMTP when a server is
configured, otherwise as an .eml file in an outbox folder.

Settings, all from the environment:

    RONDIVO_SMTP_HOST       the server; without it mail goes to the outbox
    RONDIVO_SMTP_PORT       its port (465 for "ssl", else 587 with a user, else 25)
    RONDIVO_SMTP_USER       the login, when the server wants one
    RONDIVO_SMTP_PASSWORD   its password
    RONDIVO_SMTP_SECURITY   "starttls", "ssl" or "none" (starttls with a user, else none)
    RONDIVO_OUTBOX          the outbox folder (default: "outbox" in the host's data folder)

The password is read when a mail is sent and handed to the server only: it is
never printed, logged or written anywhere, and a login is refused on a plain
connection to anything but this machine.
"""

from __future__ import annotations

import ipaddress
import os
import smtplib
import ssl
from dataclasses import dataclass
from datetime import datetime
from decimal import Decimal
from email.message import EmailMessage
from email.utils import formatdate, make_msgid
from pathlib import Path

import storage


@dataclass(frozen=True)
class Delivery:
    how: str  # "smtp" or "outbox"
    where: str  # host:port, or the .eml file


# Where the last mail went, for the demo to report.
last_delivery: Delivery | None = None


def _money(amount) -> str:
    """An amount with two decimals, as the demo tells money (the session
    hands over ints and floats, 100 and 101.5 alike); anything else as it
    came."""
    if isinstance(amount, (int, float, Decimal)) and not isinstance(amount, bool):
        return f"{amount:.2f}"
    return str(amount)


def compose(casino, table, to_addr, result, currency, base_unit, initial_balance, balance, goal, total_time,
            strategy, from_addr) -> EmailMessage:
    message = EmailMessage()
    message["From"] = from_addr
    message["To"] = to_addr
    message["Subject"] = f"{strategy} session at {casino}: {result}"
    message["Date"] = formatdate(localtime=True)
    message["Message-ID"] = make_msgid(domain="rondivo.invalid")
    message.set_content("\n".join([
        f"Strategy:         {strategy}",
        f"Casino:           {casino}",
        f"Table:            {table}",
        f"Result:           {result}",
        f"Base unit:        {_money(base_unit)} {currency}",
        f"Starting balance: {_money(initial_balance)} {currency}",
        f"Final balance:    {_money(balance)} {currency}",
        f"Goal:             {_money(goal)} {currency}",
        f"Session length:   {total_time}",
    ]) + "\n")
    return message


def send_email(casino, table, to_addr, result, currency, base_unit, initial_balance, balance, goal, total_time,
               strategy, *, from_addr) -> Delivery:
    global last_delivery
    message = compose(casino, table, to_addr, result, currency, base_unit, initial_balance, balance, goal,
                      total_time, strategy, from_addr)
    host = os.environ.get("RONDIVO_SMTP_HOST")
    last_delivery = _send_smtp(message, host) if host else _write_to_outbox(message)
    return last_delivery


def outbox_folder() -> Path:
    configured = os.environ.get("RONDIVO_OUTBOX")
    return Path(configured) if configured else storage.data_folder() / "outbox"


def _write_to_outbox(message: EmailMessage) -> Delivery:
    folder = outbox_folder()
    folder.mkdir(parents=True, exist_ok=True)
    stem = datetime.now().strftime("summary-%Y%m%d-%H%M%S")
    path = folder / f"{stem}.eml"
    counter = 1
    while path.exists():
        counter += 1
        path = folder / f"{stem}-{counter}.eml"
    path.write_bytes(bytes(message))
    return Delivery("outbox", str(path))


def _is_this_machine(host: str) -> bool:
    if host == "localhost":
        return True
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return False


def _send_smtp(message: EmailMessage, host: str) -> Delivery:
    user = os.environ.get("RONDIVO_SMTP_USER") or None
    security = os.environ.get("RONDIVO_SMTP_SECURITY") or ("starttls" if user else "none")
    if security not in ("starttls", "ssl", "none"):
        raise ValueError(f"RONDIVO_SMTP_SECURITY must be starttls, ssl or none, not {security!r}")
    default_port = 465 if security == "ssl" else 587 if user else 25
    port = int(os.environ.get("RONDIVO_SMTP_PORT") or default_port)
    if user and security == "none" and not _is_this_machine(host):
        raise ValueError(f"refusing to send the SMTP password in clear to {host}: set RONDIVO_SMTP_SECURITY")

    context = ssl.create_default_context()
    if security == "ssl":
        server = smtplib.SMTP_SSL(host, port, context=context, timeout=30)
    else:
        server = smtplib.SMTP(host, port, timeout=30)
    with server:
        if security == "starttls":
            server.starttls(context=context)
        if user:
            server.login(user, os.environ.get("RONDIVO_SMTP_PASSWORD", ""))
        server.send_message(message)
    return Delivery("smtp", f"{host}:{port}")
