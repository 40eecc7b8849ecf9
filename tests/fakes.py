"""Fakes and snippets that several test files share."""

import textwrap


class Planted(Exception):
    """Every exception that the tests' own objects and fakes raise."""


class NullOutput:
    """A stdout that keeps nothing: printed lines must not count as growth."""

    def write(self, text):
        return len(text)

    def flush(self):
        pass


def _fresh(error):
    # A class or a factory makes a new exception for every raise: raising one
    # instance again and again would grow its traceback.
    return error() if callable(error) else error


class FailingFile:
    """A file whose reading fails with `work` and whose closing with `closing`
    (each an exception, or a callable that makes one)."""

    def __init__(self, work, closing):
        self.work = work
        self.closing = closing

    def read(self, *args):
        raise _fresh(self.work)

    readlines = read

    def close(self):
        raise _fresh(self.closing)


def body_on_two_module_objects(module):
    """Python code that makes two module objects of the extension `module`,
    runs its body on the first, then on the second (printing the refusal), and
    on the first again; `first` and `spec` are left bound."""
    return textwrap.dedent(f"""
        import _imp, importlib.util
        spec = importlib.util.find_spec({module!r})
        first = _imp.create_dynamic(spec)
        second = _imp.create_dynamic(spec)
        _imp.exec_dynamic(first)
        try:
            _imp.exec_dynamic(second)
        except RuntimeError as error:
            print(error)
        _imp.exec_dynamic(first)
    """)
