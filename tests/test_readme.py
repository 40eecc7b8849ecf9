"""The README's Python snippets run as typed, each in a fresh interpreter
that sees the stand-in host (the host developers' snippet runs in the
host); the runs of the command line it shows print what it shows."""

import re
import shlex
import subprocess
import sys
from pathlib import Path

import pytest

README = Path(__file__).resolve().parent.parent / "README.md"


def snippets():
    text = README.read_text(encoding="utf-8")
    return [pytest.param(match.group(1), id=f"README.md line {text.count(chr(10), 0, match.start()) + 1}")
            for match in re.finditer(r"```python\n(.*?)```", text, re.S)]


@pytest.mark.parametrize("code", snippets())
def test_the_readmes_python_snippets_run_as_typed(code, run_python):
    run_python(code)


def shown_commands():
    """The README's shown runs of the command line: a text block whose first
    line is the command typed, the rest what it printed (a part of it)."""
    text = README.read_text(encoding="utf-8")
    return [pytest.param(*match.group(1, 2), id=f"README.md line {text.count(chr(10), 0, match.start()) + 1}")
            for match in re.finditer(r"```text\n\$ \.venv/bin/varkel-odds (.*?)\n(.*?)```", text, re.S)]


def _untimed(text):
    """The text with the seconds a solve took left out: they differ run to run."""
    return re.sub(r"\bin [0-9.]+ m?s\b", "in ...", text).rstrip("\n")


@pytest.mark.parametrize(("command", "shown"), shown_commands())
def test_the_readmes_shown_commands_print_what_it_shows(command, shown):
    ran = subprocess.run([sys.executable, "-m", "varkel_odds", *shlex.split(command)],
                         capture_output=True, encoding="utf-8", timeout=300)
    assert ran.returncode == 0, ran.stderr
    # The README may leave out the tables before and after the one it is about.
    printed = "\n" + _untimed(ran.stdout) + "\n"
    assert "\n" + _untimed(shown) + "\n" in printed
