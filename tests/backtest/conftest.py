"""Shared pieces of the backtest tests: the module, empty frames, a logger
that keeps its lines, and warnings recorded in order."""

import logging
import uuid
import warnings

import pytest

from ordane.analysis.stock.backtest import const


class Lines(logging.Handler):
    def __init__(self):
        super().__init__(logging.DEBUG)
        self.records = []

    def emit(self, record):
        self.records.append((record.levelname, record.getMessage()))

    @property
    def messages(self):
        return [m for _, m in self.records]


@pytest.fixture
def log():
    """A logger whose lines are kept in `log.lines.records` as (level, text)."""
    logger = logging.getLogger(f"ordane-bt-test-{uuid.uuid4().hex}")
    logger.setLevel(logging.DEBUG)
    logger.propagate = False
    logger.lines = Lines()
    logger.addHandler(logger.lines)
    yield logger
    logger.removeHandler(logger.lines)


@pytest.fixture
def caught():
    """Every warning issued in the test, in order, whatever the process filter."""
    with warnings.catch_warnings(record=True) as records:
        warnings.simplefilter("always")
        yield records


def empty_frames():
    return const.EMPTY_DF_RESULT.copy(), const.EMPTY_DF_POSITION.copy()
