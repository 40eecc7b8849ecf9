"""The README's Python snippets run as typed, each in a fresh interpreter
that sees the stand-in host (the host developers' snippet runs in the
host)."""

import re
from pathlib import Path

import pytest

README = Path(__file__).resolve().parent.parent / "README.md"


def snippets():
    text = README.read_text()
    return [pytest.param(match.group(1), id=f"README.md line {text.count(chr(10), 0, match.start()) + 1}")
            for match in re.finditer(r"```python\n(.*?)```", text, re.S)]


@pytest.mark.parametrize("code", snippets())
def test_the_readmes_python_snippets_run_as_typed(code, run_python):
    run_python(code)
