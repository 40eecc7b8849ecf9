"""Stand-in for the host's `Tabrinth` module: a fair single-zero wheel."""

import random

_wheel = random.Random()


def seed(value):
    """Makes the following spins repeatable."""
    _wheel.seed(value)


def spin_wheel():
    return _wheel.randrange(37)
