"""The native number routines against Python's own round() and str()."""

import math

import pytest
from hypothesis import example, given, settings
from hypothesis import strategies as st

checks = pytest.importorskip("_varkel_checks")

# Values that sit on or next to a rounding boundary at two places, at every
# scale the native fast path covers and beyond it.
near_ties = st.builds(
    lambda cents, shift, scale: (cents + 0.5) / 100 * scale + shift,
    st.integers(-10**9, 10**9),
    st.sampled_from([0.0, 1e-12, -1e-12, 5e-17, -5e-17]),
    st.sampled_from([1, 1, 1, 10, 1000, 2.0**20]),
)
decimal_like = st.builds(lambda n, d: n / 10**d, st.integers(-10**15, 10**15), st.integers(0, 6))
any_float = st.floats(allow_nan=True, allow_infinity=True)
big = st.floats(min_value=2.0**44, max_value=2.0**54) | st.floats(min_value=-(2.0**54), max_value=-(2.0**44))
# From 2**45 to 2**52 a double is a whole number of 1/128ths: every one of
# them, ties at two places included, is reachable this way.
sixteenths_of_eighths = st.builds(lambda k, sign: sign * k / 128, st.integers(2**52, 2**59 - 1), st.sampled_from([1, -1]))


def same_float(a, b):
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    return a == b and math.copysign(1, a) == math.copysign(1, b)


@settings(max_examples=3000)
@given(any_float | near_ties | decimal_like | big | sixteenths_of_eighths)
@example(2.675)
@example(0.125)
@example(-0.001)
@example(-0.0)
@example(0.045)
@example(1.005)
@example(2.0**45 + 0.125)
@example(2.0**51 + 0.5)
@example(2.0**46 - 0.0078125)
def test_round2_is_pythons_round(x):
    assert same_float(checks.round2(x), round(x, 2))


@settings(max_examples=1500)
@given(any_float | near_ties | decimal_like, st.integers(0, 12))
def test_round_places_is_pythons_round(x, places):
    assert same_float(checks.round_places(x, places), round(x, places))


@settings(max_examples=1500)
@given(any_float | decimal_like)
@example(1.5e-05)
@example(1e-05)
@example(1e16)
@example(0.30000000000000004)
def test_float_text_is_pythons_str(x):
    assert checks.float_text(x) == str(x)
