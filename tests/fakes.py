"""Fakes that several test files share."""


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
