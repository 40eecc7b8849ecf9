"""The stand-in host's storage: balance lists and session records in SQLite.

The database lives in the host's data folder: the folder named by the
environment variable RONDIVO_DATA_DIR, else "Rondivo" under APPDATA (under
the home folder where there is no APPDATA).  Each call opens the database,
writes, commits and closes it.
"""

from __future__ import annotations

import json
import os
import sqlite3
from contextlib import closing
from datetime import datetime
from pathlib import Path

DATA_DIR_VARIABLE = "RONDIVO_DATA_DIR"
DATABASE_NAME = "rondivo.sqlite3"

# The session record, in the order the strategy hands it over.
RECORD_COLUMNS = ("date", "casino", "strategy", "base_unit", "initial_balance", "goal", "final_balance",
                  "result", "total_time")

SCHEMA = f"""
CREATE TABLE IF NOT EXISTS balance_lists (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    saved_at TEXT NOT NULL,
    items TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    saved_at TEXT NOT NULL,
    {", ".join(RECORD_COLUMNS)}
);
"""


def data_folder() -> Path:
    configured = os.environ.get(DATA_DIR_VARIABLE)
    if configured:
        return Path(configured)
    base = os.environ.get("APPDATA") or os.path.expanduser("~")
    return Path(base) / "Rondivo"


def database_path() -> Path:
    return data_folder() / DATABASE_NAME


def _connect() -> sqlite3.Connection:
    path = database_path()
    path.parent.mkdir(parents=True, exist_ok=True)
    connection = sqlite3.connect(path)
    connection.executescript(SCHEMA)
    return connection


def _now() -> str:
    return datetime.now().isoformat(timespec="seconds")


def save_balance(values) -> None:
    """Stores one list of the graph (x values or balances) as JSON text."""
    items = json.dumps(list(values))
    with closing(_connect()) as connection, connection:
        connection.execute("INSERT INTO balance_lists (saved_at, items) VALUES (?, ?)", (_now(), items))


def save_data(record) -> None:
    """Stores the nine-item session record, one column per item, in order."""
    record = list(record)
    if len(record) != len(RECORD_COLUMNS):
        raise ValueError(f"a session record has {len(RECORD_COLUMNS)} items, not {len(record)}")
    placeholders = ", ".join("?" * (1 + len(RECORD_COLUMNS)))
    with closing(_connect()) as connection, connection:
        connection.execute(
            f"INSERT INTO sessions (saved_at, {', '.join(RECORD_COLUMNS)}) VALUES ({placeholders})",
            (_now(), *record))


def sessions() -> list[tuple]:
    """Every stored record, oldest first, as nine-item tuples."""
    with closing(_connect()) as connection:
        return connection.execute(f"SELECT {', '.join(RECORD_COLUMNS)} FROM sessions ORDER BY id").fetchall()


def balance_lists() -> list[list]:
    """Every stored graph list, oldest first."""
    with closing(_connect()) as connection:
        rows = connection.execute("SELECT items FROM balance_lists ORDER BY id").fetchall()
    return [json.loads(items) for (items,) in rows]


def export_results(path, *, spin_by_spin: bool = False, base_unit=None, initial_balance=None, goal=None) -> int:
    """Writes the stored sessions to `path` as `varkel-odds history
    --results` reads them: each session's final balance on a line of its
    own or, with `spin_by_spin`, each session's balances spin by spin on a
    line (the graph's balances: the one before every spin, then the final
    one).  Only the sessions of the settings given are written (the base
    unit, the bankroll, the goal: the record keeps no loss limit, so one
    history holds the sessions of one loss limit only if the caller keeps
    them apart).  Returns how many sessions it wrote.

    A live session stores its two graph lists (the spins, then the
    balances) and then its record, so the k-th record's balances are the
    graph lists' (2k + 1)-th."""
    wanted = {"base_unit": base_unit, "initial_balance": initial_balance, "goal": goal}
    records = [dict(zip(RECORD_COLUMNS, record)) for record in sessions()]
    lists = balance_lists()
    if spin_by_spin and len(lists) != 2 * len(records):
        raise ValueError(f"{len(records)} session records beside {len(lists)} graph lists: the balances of each "
                         f"session cannot be told")
    lines = []
    for k, record in enumerate(records):
        if any(value is not None and record[name] != value for name, value in wanted.items()):
            continue
        values = lists[2 * k + 1] if spin_by_spin else [record["final_balance"]]
        lines.append(",".join(repr(value) for value in values))
    Path(path).write_text("".join(line + "\n" for line in lines), encoding="utf-8")
    return len(lines)
