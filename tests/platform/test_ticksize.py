"""The price step table of ticksize, upward and downward."""

import fractions

import numpy as np
import pytest

from ordane.utils import ticksize

# (price, step upward, step downward): each band's lower edge belongs to the band
# upward, while the step below it is the band's below
TABLE = [
    (0, 1, 1),
    (1, 1, 1),
    (1_999, 1, 1),
    (2_000, 5, 1),
    (2_001, 5, 5),
    (4_995, 5, 5),
    (5_000, 10, 5),
    (5_010, 10, 10),
    (19_990, 10, 10),
    (20_000, 50, 10),
    (20_050, 50, 50),
    (49_950, 50, 50),
    (50_000, 100, 50),
    (50_100, 100, 100),
    (199_900, 100, 100),
    (200_000, 500, 100),
    (200_500, 500, 500),
    (499_500, 500, 500),
    (500_000, 1_000, 500),
    (501_000, 1_000, 1_000),
    (10_000_000, 1_000, 1_000),
    (10**30, 1_000, 1_000),  # beyond 64 bits
]


@pytest.mark.parametrize("price, up_step, down_step", TABLE)
def test_step_table(price, up_step, down_step):
    for args, kwargs, expected in [
        ((price,), {}, up_step),
        ((price, True), {}, up_step),
        ((price,), {"up": False}, down_step),
        ((price, False), {}, down_step),
        ((), {"price": price, "up": 0}, down_step),  # up is taken by its truth value
    ]:
        result = ticksize(*args, **kwargs)
        assert type(result) is int and result == expected, (args, kwargs)


@pytest.mark.parametrize("price, up_step, down_step", [row for row in TABLE[:-1] if row[0] % row[1] == 0])
def test_moving_one_step_stays_on_the_grid(price, up_step, down_step):
    # from a price on the grid, one step up and one step down land on the neighbouring grid prices
    if price >= down_step:
        assert ticksize(price - down_step) == down_step
    assert ticksize(price + up_step, up=False) == up_step


@pytest.mark.parametrize(
    "price, up, expected",
    [
        (np.int64(2_000), True, 5),
        (np.int64(2_000), False, 1),
        (np.int32(50_000), False, 50),
        (np.uint64(2**63 + 5), True, 1_000),
        (2_000.0, True, 5),
        (2_000.0, False, 1),
        (1_999.5, True, 1),
        (1_999.5, False, 1),
        (2_000.5, False, 5),  # the price just below it is still in the 5 band
        (np.float64(49_999.99), True, 50),
        (np.float32(200_000.0), False, 100),
        (fractions.Fraction(4_001, 2), False, 5),
        (0.0, False, 1),
    ],
)
def test_real_numbers(price, up, expected):
    result = ticksize(price, up=up)
    assert type(result) is int and result == expected


@pytest.mark.parametrize(
    "price, error, text",
    [
        ("2000", TypeError, "price 인수는 int 또는 float 값이어야 함 (입력 타입: str)"),
        (b"2000", TypeError, "price 인수는 int 또는 float 값이어야 함 (입력 타입: bytes)"),
        (None, TypeError, "price 인수는 int 또는 float 값이어야 함 (입력 타입: NoneType)"),
        (True, TypeError, "price 인수는 int 또는 float 값이어야 함 (입력 타입: bool)"),
        (np.bool_(True), TypeError, "price 인수는 int 또는 float 값이어야 함 (입력 타입: numpy.bool)"),
        (1 + 0j, TypeError, "price 인수는 int 또는 float 값이어야 함 (입력 타입: complex)"),
        ([2000], TypeError, "price 인수는 int 또는 float 값이어야 함 (입력 타입: list)"),
        (-1, ValueError, "price 인수는 0 이상의 유한한 값이어야 함: -1"),
        (np.int64(-5), ValueError, "price 인수는 0 이상의 유한한 값이어야 함: np.int64(-5)"),
        (-0.5, ValueError, "price 인수는 0 이상의 유한한 값이어야 함: -0.5"),
        (float("nan"), ValueError, "price 인수는 0 이상의 유한한 값이어야 함: nan"),
        (float("inf"), ValueError, "price 인수는 0 이상의 유한한 값이어야 함: inf"),
        (-(10**30), ValueError, "price 인수는 0 이상의 유한한 값이어야 함"),
    ],
)
def test_bad_prices(price, error, text):
    for up in (True, False):
        with pytest.raises(error) as info:
            ticksize(price, up=up)
        assert str(info.value) == text


def test_signature():
    assert ticksize.__defaults__ == (True,)
    with pytest.raises(TypeError, match=r"ticksize\(\) takes at least 1 positional argument \(0 given\)"):
        ticksize()
    with pytest.raises(TypeError, match="unexpected keyword argument 'down'"):
        ticksize(2000, down=True)
