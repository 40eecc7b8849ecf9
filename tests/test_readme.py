"""The README's and the guides' examples run as shown: each Python snippet
runs as typed and each interpreter session (a pycon block) prints what it
shows, in a fresh interpreter that sees the stand-in host (the host
developers' snippet runs in the host), neither calling a form that warns
of its end; each shown run of the command line prints what it shows; and
every relative link leads to a file and a heading that are there."""

import re
import shlex
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
PAGES = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]

# A form the package keeps for one release only warns; shown, it would teach it.
NO_OLD_FORMS = 'import warnings\nwarnings.filterwarnings("error", category=DeprecationWarning, module="__main__")\n'


def blocks(pattern):
    """Each match of `pattern` in every page, named by its page and line."""
    found = []
    for page in PAGES:
        text = page.read_text(encoding="utf-8")
        for match in re.finditer(pattern, text, re.S):
            line = text.count("\n", 0, match.start()) + 1
            found.append(pytest.param(*match.groups(), id=f"{page.relative_to(ROOT)} line {line}"))
    return found


@pytest.mark.parametrize("code", blocks(r"```python\n(.*?)```"))
def test_the_python_snippets_run_as_typed(code, run_python):
    run_python(NO_OLD_FORMS + code)


# An interpreter session, checked by doctest: every output as shown, to the character.
PYCON = NO_OLD_FORMS + """\
import doctest, sys
test = doctest.DocTestParser().get_doctest(SESSION, {"__name__": "__main__"}, "session", None, 0)
runner = doctest.DocTestRunner(optionflags=doctest.REPORT_NDIFF)
runner.run(test)
sys.exit(1 if runner.failures else 0)
"""


@pytest.mark.parametrize("session", blocks(r"```pycon\n(.*?)```"))
def test_the_interpreter_sessions_print_what_they_show(session, run_python):
    run_python(PYCON.replace("SESSION", repr(session)))


def shown_commands():
    """The shown runs of the command line: a text block whose first line is
    the command typed, the rest what it printed; a run that fails shows its
    standard error, then `$ echo $?` and its exit status."""
    return blocks(r"```text\n\$ \.venv/bin/varkel-odds (.*?)\n(.*?)```")


def _untimed(text):
    """The text with the seconds a solve took left out: they differ run to run."""
    return re.sub(r"\bin [0-9.]+ m?s\b", "in ...", text).rstrip("\n")


@pytest.mark.parametrize(("command", "shown"), shown_commands())
def test_the_shown_commands_print_what_is_shown(command, shown):
    shown, echo, status = shown.rstrip("\n").partition("\n$ echo $?\n")
    # From the checkout's root, as typed there: a shown file is named from it.
    ran = subprocess.run([sys.executable, "-m", "varkel_odds", *shlex.split(command)],
                         capture_output=True, encoding="utf-8", timeout=300, cwd=ROOT)
    if echo:
        assert ran.returncode == int(status), ran.stderr
        assert ran.stdout == ""
        assert _untimed(ran.stderr) == _untimed(shown)
    else:
        assert ran.returncode == 0, ran.stderr
        assert ran.stderr == ""
        assert _untimed(ran.stdout) == _untimed(shown)


def test_every_shown_command_is_one_the_tests_run():
    """A text block that starts as a shell's prompt shows the command line
    run from the checkout, so that the test above runs it."""
    for page in PAGES:
        for first in re.findall(r"```text\n(\$ .*)\n", page.read_text(encoding="utf-8")):
            assert first.startswith("$ .venv/bin/varkel-odds "), f"{page.relative_to(ROOT)}: {first}"


def _anchors(page):
    """The anchors of a page's headings, as GitHub makes them (a second
    heading of the same words gets -1, a third -2)."""
    text = re.sub(r"```.*?```", "", page.read_text(encoding="utf-8"), flags=re.S)
    seen = {}
    anchors = set()
    for heading in re.findall(r"^#+ (.*)$", text, re.M):
        slug = re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        anchors.add(slug if count == 0 else f"{slug}-{count}")
    return anchors


def links():
    """Every relative link and picture of every page (not in a code block)."""
    found = []
    for page in PAGES:
        text = re.sub(r"```.*?```", "", page.read_text(encoding="utf-8"), flags=re.S)
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if not re.match(r"[a-z]+:", target):
                found.append(pytest.param(page, target, id=f"{page.relative_to(ROOT)} -> {target}"))
    return found


@pytest.mark.parametrize(("page", "target"), links())
def test_every_relative_link_leads_somewhere(page, target):
    path, _, anchor = target.partition("#")
    linked = (page.parent / path).resolve() if path else page
    assert linked.is_file(), f"{target}: no file {linked}"
    if anchor:
        assert linked.suffix == ".md" and anchor in _anchors(linked), f"{target}: no heading #{anchor}"


def test_the_links_are_found():
    """The link test above sees the pages' links: the guides' and the pictures."""
    targets = {target for page in PAGES
               for target in re.findall(r"\]\(([^)\s]+)\)", page.read_text(encoding="utf-8"))}
    assert {"docs/odds.md", "docs/planner.png", "docs/host.md"} <= targets
