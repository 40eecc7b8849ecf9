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
