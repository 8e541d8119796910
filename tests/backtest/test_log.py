"""The backtest logger: level, handlers (never duplicated), file output."""

import contextlib
import io
import logging
import re
import uuid

import pytest

from ordane.analysis.stock.backtest.log import get_logger

LINE = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[(?P<level>[A-Z]+)\] (?P<message>.*)$")


@pytest.fixture
def logname():
    """A logger name of this test alone; its handlers are closed afterwards."""
    name = f"ordane-test-{uuid.uuid4().hex}"
    yield name
    logger = logging.getLogger(name)
    for handler in list(logger.handlers):
        logger.removeHandler(handler)
        handler.close()


def handler_kinds(logger):
    return sorted(type(h).__name__ for h in logger.handlers)


@pytest.mark.parametrize(
    "loglevel, expected",
    [(None, logging.INFO), (logging.DEBUG, logging.DEBUG), (logging.WARNING, logging.WARNING), (5, 5)],
)
def test_level(logname, loglevel, expected):
    logger = get_logger(logname, None, loglevel)
    assert isinstance(logger, logging.Logger)
    assert logger.name == logname and logger.level == expected


def test_level_follows_the_latest_call(logname):
    get_logger(logname, None, logging.WARNING)
    assert get_logger(logname, None, None).level == logging.INFO


def test_default_name_is_not_the_root_logger():
    logger = get_logger()
    assert logger is get_logger(None, None, None)
    assert logger is not logging.getLogger()
    assert logger.name == "ordane.backtest"


def test_handlers_are_added_once(logname, tmp_path):
    path = str(tmp_path / "bt.log")
    first = get_logger(logname, None, None)
    assert handler_kinds(first) == ["_StderrHandler"]
    for _ in range(3):
        assert get_logger(logname, None, None) is first
    assert handler_kinds(first) == ["_StderrHandler"]
    # a file is added once per path, beside the console
    for _ in range(3):
        get_logger(logname, path, None)
    assert handler_kinds(first) == ["FileHandler", "_StderrHandler"]
    get_logger(logname, str(tmp_path / "other.log"), None)
    assert handler_kinds(first) == ["FileHandler", "FileHandler", "_StderrHandler"]
    first.info("한 번")
    assert (tmp_path / "bt.log").read_text(encoding="utf-8").count("한 번") == 1


def test_no_file_without_logpath(logname, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    get_logger(logname, None, None).warning("x")
    assert list(tmp_path.iterdir()) == []


def test_file_lines(logname, tmp_path):
    path = tmp_path / "backtest.log"
    logger = get_logger(logname, str(path), logging.INFO)
    logger.debug("보이지 않음")
    logger.info("[2023-01-02] 종목: 005930, 주문전 보유수량:      0")
    logger.warning("[2023-01-03] <OrdaneNotAllowShort> 공매도 금지 오류: 매도 수량이 현재 보유수량보다 큼")
    lines = path.read_text(encoding="utf-8").splitlines()  # Korean text whatever the locale
    parsed = [LINE.match(line) for line in lines]
    assert all(parsed), lines
    assert [(m["level"], m["message"]) for m in parsed] == [
        ("INFO", "[2023-01-02] 종목: 005930, 주문전 보유수량:      0"),
        ("WARNING", "[2023-01-03] <OrdaneNotAllowShort> 공매도 금지 오류: 매도 수량이 현재 보유수량보다 큼"),
    ]


def test_file_is_appended_to(logname, tmp_path):
    path = tmp_path / "backtest.log"
    path.write_text("earlier\n", encoding="utf-8")
    get_logger(logname, str(path), None).info("later")
    lines = path.read_text(encoding="utf-8").splitlines()
    assert lines[0] == "earlier" and lines[1].endswith("[INFO] later")


def test_console_writes_to_the_current_stderr(logname):
    # a logger outlives the stream that was stderr when it was made (notebooks, redirections)
    first, second = io.StringIO(), io.StringIO()
    with contextlib.redirect_stderr(first):
        logger = get_logger(logname, None, None)
        logger.info("첫 줄")
    first.close()
    with contextlib.redirect_stderr(second):
        logger.warning("둘째 줄")
        get_logger(logname, None, None).info("셋째 줄")
    lines = [LINE.match(line) for line in second.getvalue().splitlines()]
    assert [(m["level"], m["message"]) for m in lines] == [("WARNING", "둘째 줄"), ("INFO", "셋째 줄")]


def test_lines_are_not_repeated_by_the_root_logger(logname, capsys):
    root = logging.getLogger()
    extra = logging.StreamHandler()  # binds the captured stderr
    root.addHandler(extra)
    try:
        get_logger(logname, None, None).info("한 번만")
    finally:
        root.removeHandler(extra)
    assert capsys.readouterr().err.count("한 번만") == 1


def test_missing_directory_fails_loudly(logname, tmp_path):
    with pytest.raises(FileNotFoundError):
        get_logger(logname, str(tmp_path / "missing" / "bt.log"), None)


@pytest.mark.parametrize(
    "args, message",
    [
        ((1,), "Argument 'logname' has incorrect type (expected str, got int)"),
        ((None, 1), "Argument 'logpath' has incorrect type (expected str, got int)"),
        ((None, None, "INFO"), "Argument 'loglevel' has incorrect type (expected int, got str)"),
        ((None, None, True), "Argument 'loglevel' has incorrect type (expected int, got bool)"),
        ((None, None, 20.0), "Argument 'loglevel' has incorrect type (expected int, got float)"),
        ((None, None, None, None), "get_logger() takes at most 3 positional arguments (4 given)"),
    ],
)
def test_argument_errors(args, message):
    with pytest.raises(TypeError) as info:
        get_logger(*args)
    assert str(info.value) == message
