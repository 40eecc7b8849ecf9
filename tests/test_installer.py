"""The menu installer: what importing it does to the host's page, and
add_code_after_line called directly."""

import os
import shutil
import stat
import textwrap

import pytest

from fakes import body_on_two_module_objects

MODULE = "Add_strategy_Varkel"
TARGET = '<option value="Quillary">Quillary</option> '
OPTION = '<option value="Varkel">Varkel</option>'
ADDED = " " * 48 + OPTION
NOT_FOUND = f"Target line '{TARGET}' not found in file. Code not added."
NL = os.linesep
INDENT = " " * 16

MENU = [
    '<select id="strategy">',
    INDENT + '<option value="Zeller">Zeller</option>',
    INDENT + TARGET,
    INDENT + '<option value="Orbis">Orbis</option>',
    "</select>",
]
MENU_WITH_VARKEL = MENU[:3] + [ADDED] + MENU[3:]
UNCHANGED = object()


def page_bytes(lines, newline="\n"):
    return "".join(line + newline for line in lines).encode("ascii")


@pytest.fixture
def app(tmp_path, built_installer):
    """A host folder holding a copy of the built module."""
    folder = tmp_path / "app"
    folder.mkdir()
    shutil.copy2(built_installer, folder / built_installer.name)
    return folder


def import_installer(run_python, folder, code=f"import {MODULE}", env=None):
    """Runs `code` in a fresh interpreter that finds the copy in `folder` first;
    returns what it printed."""
    guard = textwrap.dedent(f"""
        import importlib.util, os, sys
        if os.path.dirname(importlib.util.find_spec({MODULE!r}).origin) != {str(folder)!r}:
            sys.exit("the copy under test is not the one found first")
    """)
    return run_python(guard + textwrap.dedent(code), path=[folder], env=env).stdout


def folder_names(folder):
    return sorted(path.name for path in folder.iterdir())


IMPORT_CASES = [
    pytest.param(page_bytes(MENU), page_bytes(MENU_WITH_VARKEL, NL), "", id="LF"),
    pytest.param(page_bytes(MENU, "\r\n"), page_bytes(MENU_WITH_VARKEL, NL), "", id="CRLF"),
    pytest.param(page_bytes(MENU, "\r"), page_bytes(MENU_WITH_VARKEL, NL), "", id="lone-CR"),
    pytest.param(("<select>\n" + INDENT + TARGET).encode(), page_bytes(["<select>", INDENT + TARGET, ADDED], NL),
                 "", id="target-last-line-without-LF"),
    pytest.param(page_bytes(MENU[:2] + MENU[3:], "\r\n"), UNCHANGED, NOT_FOUND, id="target-missing"),
    pytest.param(b"", UNCHANGED, NOT_FOUND, id="empty-page"),
    pytest.param(page_bytes([TARGET.rstrip(), TARGET.rstrip() + "\t", TARGET.rstrip() + "<br>"]), UNCHANGED,
                 NOT_FOUND, id="target-without-its-blank"),
    pytest.param(page_bytes([TARGET, "<hr>", TARGET]), page_bytes([TARGET, ADDED, "<hr>", TARGET], NL), "",
                 id="two-matches-first-only"),
    pytest.param(page_bytes(["<!-- " + TARGET + "-->", "<hr>"]),
                 page_bytes(["<!-- " + TARGET + "-->", ADDED, "<hr>"], NL), "", id="target-inside-comment"),
    pytest.param(page_bytes([TARGET + '<option value="Orbis">Orbis</option>  ', "<hr>"]),
                 page_bytes([TARGET + '<option value="Orbis">Orbis</option>  ', ADDED, "<hr>"], NL), "",
                 id="target-followed-by-text"),
    pytest.param(page_bytes(MENU_WITH_VARKEL, "\r\n"), UNCHANGED, "", id="already-listed"),
    pytest.param(page_bytes(["<p>" + OPTION + "</p>"]), UNCHANGED, "", id="already-listed-without-target"),
]


@pytest.mark.parametrize("before, after, printed", IMPORT_CASES)
def test_import_edits_the_page_beside_the_module(app, run_python, before, after, printed):
    page = app / "index.html"
    page.write_bytes(before)
    assert import_installer(run_python, app) == (printed + "\n" if printed else "")
    assert page.read_bytes() == (before if after is UNCHANGED else after)
    assert folder_names(app) == sorted([page.name, next(app.glob(MODULE + "*")).name])


def test_import_without_a_page_reports_it_and_succeeds(app, run_python):
    printed = import_installer(run_python, app, f"import {MODULE}\nprint('imported')")
    page = app / "index.html"
    assert printed == f"An error occurred: [Errno 2] No such file or directory: {str(page)!r}\nimported\n"
    assert not page.exists()


def test_a_second_installation_adds_no_second_copy(app, run_python):
    page = app / "index.html"
    page.write_bytes(page_bytes(MENU))
    assert import_installer(run_python, app) == ""
    assert import_installer(run_python, app) == ""
    assert page.read_bytes() == page_bytes(MENU_WITH_VARKEL, NL)


def test_a_one_file_bundle_has_its_page_looked_up_in_its_folder(app, tmp_path, run_python):
    bundle = tmp_path / "bundle"
    bundle.mkdir()
    for folder in (app, bundle):
        (folder / "index.html").write_bytes(page_bytes(MENU))
    printed = import_installer(run_python, app, f"""
        sys._MEIPASS = {str(bundle)!r}
        import {MODULE} as installer
        print(installer.base_path, installer.file_path_html, sep="\\n")
    """)
    assert printed.splitlines() == [str(bundle), str(bundle / "index.html")]
    assert (bundle / "index.html").read_bytes() == page_bytes(MENU_WITH_VARKEL, NL)
    assert (app / "index.html").read_bytes() == page_bytes(MENU)


def test_import_binds_exactly_the_names_of_the_module_body(app, run_python):
    (app / "index.html").write_bytes(page_bytes(MENU))
    printed = import_installer(run_python, app, f"""
        import {MODULE} as installer
        print([name for name in vars(installer) if not name.startswith("__")])
        print(sorted(name for name in vars(installer) if name.startswith("__")))
        print(installer.os is os, installer.sys is sys)
        function = installer.add_code_after_line
        print(type(function).__name__, function.__name__, function.__module__)
        print(repr(installer.code1))
        print(installer.base_path, installer.file_path_html, sep="\\n")
    """)
    code1 = "\n" + ADDED + "\n"
    assert len(code1) == 88
    assert printed.splitlines() == [
        "['os', 'sys', 'add_code_after_line', 'code1', 'base_path', 'file_path_html']",
        "['__doc__', '__file__', '__loader__', '__name__', '__package__', '__spec__']",
        "True True",
        f"builtin_function_or_method add_code_after_line {MODULE}",
        repr(code1),
        str(app),
        str(app / "index.html"),
    ]


def test_the_body_runs_once_per_process_and_cannot_be_run_on_another_module(app, run_python):
    (app / "index.html").write_bytes(page_bytes(["<p>no menu</p>"]))
    printed = import_installer(run_python, app, body_on_two_module_objects(MODULE) + textwrap.dedent(f"""
        del sys.modules[{MODULE!r}]
        import {MODULE} as again
        print(again is first)
    """))
    assert printed.splitlines() == [
        NOT_FOUND,
        f"Module '{MODULE}' has already been imported. Re-initialisation is not supported.",
        "True",
    ]


# UTF-8 mode fixes the default encoding, so the case reads the same everywhere.
@pytest.mark.parametrize("before, after, printed", [
    pytest.param(("<p>Café</p>\n" + TARGET + "\n").encode(),
                 ("<p>Café</p>" + NL + TARGET + NL + ADDED + NL).encode(), "", id="decodable"),
    pytest.param(b"<p>Caf\xe9</p>\n" + TARGET.encode() + b"\n", UNCHANGED,
                 "An error occurred: 'utf-8' codec can't decode byte 0xe9 in position 6: invalid continuation byte",
                 id="not-decodable"),
])
def test_the_page_is_read_and_written_in_the_default_encoding(app, run_python, before, after, printed):
    page = app / "index.html"
    page.write_bytes(before)
    assert import_installer(run_python, app, env={"PYTHONUTF8": "1"}) == (printed + "\n" if printed else "")
    assert page.read_bytes() == (before if after is UNCHANGED else after)


# Direct calls, in this process, on the shared copy (`installer` in conftest).

@pytest.fixture
def page(tmp_path):
    path = tmp_path / "index.html"
    path.write_bytes(page_bytes(["<select>", "<b>one</b>", "</select>"], "\r\n"))
    return path


EXPECTED = page_bytes(["<select>", "<b>one</b>", "<i>new</i>", "</select>"], NL)


@pytest.mark.parametrize("call", [
    lambda f, path: f(str(path), "\n<i>new</i>\n", "one"),
    lambda f, path: f(target_line="one", file_path=str(path), code_to_add="\n<i>new</i>\n"),
    lambda f, path: f(path, "\n<i>new</i>\n", target_line="</b>"),
], ids=["positional", "keywords", "path-object-and-mixed"])
def test_add_code_after_line_inserts_after_the_first_match(installer, page, capsys, call):
    assert call(installer.add_code_after_line, page) is None
    assert page.read_bytes() == EXPECTED
    assert capsys.readouterr().out == ""
    assert folder_names(page.parent) == ["index.html"]


def test_add_code_after_line_does_not_look_for_an_earlier_copy(installer, page, capsys):
    installer.add_code_after_line(str(page), "\n<i>new</i>\n", "one")
    installer.add_code_after_line(str(page), "\n<i>new</i>\n", "one")
    assert page.read_text() == "<select>\n<b>one</b>\n<i>new</i>\n<i>new</i>\n</select>\n"
    assert capsys.readouterr().out == ""


MISSING = object()


@pytest.mark.parametrize("file_path, code_to_add, target_line, printed", [
    ("index.html", "x", "zzz", "Target line 'zzz' not found in file. Code not added."),
    (MISSING, "x", "one", "An error occurred: [Errno 2] No such file or directory: {missing!r}"),
    ("index.html", "x", 5, "An error occurred: 'in <string>' requires string as left operand, not int"),
    # No line to test against: the failure comes from building the message.
    ("empty.html", "x", 5, 'An error occurred: can only concatenate str (not "int") to str'),
    # The new text cannot be written: the page keeps its old content whole.
    ("index.html", 5, "one", "An error occurred: write() argument must be str, not int"),
], ids=["target-missing", "no-file", "target-not-str", "target-not-str-empty-file", "code-not-str"])
def test_add_code_after_line_reports_by_printing(installer, page, capsys, file_path, code_to_add, target_line,
                                                  printed):
    (page.parent / "empty.html").write_bytes(b"")
    before = {path.name: path.read_bytes() for path in page.parent.iterdir()}
    missing = str(page.parent / "missing.html")
    path = missing if file_path is MISSING else str(page.parent / file_path)
    assert installer.add_code_after_line(path, code_to_add, target_line) is None
    assert capsys.readouterr().out == printed.format(missing=missing) + "\n"
    assert {path.name: path.read_bytes() for path in page.parent.iterdir()} == before


def test_a_failed_replace_leaves_the_page_and_no_temporary_file(installer, page, capsys, monkeypatch):
    before = page.read_bytes()

    def failing_replace(source, destination):
        assert os.path.samefile(os.path.dirname(source), page.parent)
        raise OSError("disk went away")

    monkeypatch.setattr(os, "replace", failing_replace)
    installer.add_code_after_line(str(page), "\n<i>new</i>\n", "one")
    assert capsys.readouterr().out == "An error occurred: disk went away\n"
    assert page.read_bytes() == before
    assert folder_names(page.parent) == ["index.html"]


def test_the_rewritten_page_keeps_its_permissions(installer, page):
    os.chmod(page, stat.S_IRUSR | stat.S_IWUSR | stat.S_IRGRP)
    mode = stat.S_IMODE(os.stat(page).st_mode)
    installer.add_code_after_line(str(page), "\n<i>new</i>\n", "one")
    assert page.read_bytes() == EXPECTED
    assert stat.S_IMODE(os.stat(page).st_mode) == mode


@pytest.mark.read_only_holds
def test_a_read_only_page_is_reported_and_left_alone(installer, page, capsys):
    before = page.read_bytes()
    os.chmod(page, stat.S_IRUSR)
    try:
        installer.add_code_after_line(str(page), "\n<i>new</i>\n", "one")
    finally:
        os.chmod(page, stat.S_IRUSR | stat.S_IWUSR)
    assert capsys.readouterr().out == f"An error occurred: [Errno 13] Permission denied: {str(page)!r}\n"
    assert page.read_bytes() == before
    assert folder_names(page.parent) == ["index.html"]


def test_a_page_behind_a_link_is_rewritten_and_the_link_kept(installer, page, tmp_path):
    link = tmp_path / "menu" / "index.html"
    link.parent.mkdir()
    try:
        link.symlink_to(page)
    except (OSError, NotImplementedError):
        pytest.skip("no symbolic links here")
    if not link.is_symlink():  # Wine 8 says it made the link, and made none
        pytest.skip("no symbolic links here")
    installer.add_code_after_line(str(link), "\n<i>new</i>\n", "one")
    assert link.is_symlink()
    assert page.read_bytes() == EXPECTED
    assert folder_names(link.parent) == ["index.html"]


class Interrupting:
    def __fspath__(self):
        raise KeyboardInterrupt


def test_only_exceptions_deriving_from_exception_are_reported(installer, capsys):
    with pytest.raises(KeyboardInterrupt):
        installer.add_code_after_line(Interrupting(), "x", "y")
    assert capsys.readouterr().out == ""


def count_message(given):
    return f"add_code_after_line() takes exactly 3 positional arguments ({given} given)"


@pytest.mark.parametrize("args, kwargs, message", [
    (("a", "b", "c", "d"), {}, count_message(4)),
    (("a", "b"), {}, count_message(2)),
    ((), {}, count_message(0)),
    (("a",), {"target_line": "c"}, count_message(1)),
    (("a", "b", "c"), {"target": "c"}, "add_code_after_line() got an unexpected keyword argument 'target'"),
    (("a", "b", "c"), {"file_path": "a"},
     "add_code_after_line() got multiple values for keyword argument 'file_path'"),
])
def test_argument_errors(installer, capsys, args, kwargs, message):
    with pytest.raises(TypeError) as raised:
        installer.add_code_after_line(*args, **kwargs)
    assert str(raised.value) == message
    assert capsys.readouterr().out == ""
