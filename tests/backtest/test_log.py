"""The backtest logger: level, handlers (never duplicated), file output, and the
log file of each backtest run."""

import contextlib
import io
import logging
import os
import re
import uuid

import pandas as pd
import pytest

from ordane.analysis.stock.backtest import monotrade as mt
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


def file_lines(path):
    """The messages of a log file, or None when it was never created."""
    if not path.exists():
        return None
    return [LINE.match(line)["message"] for line in path.read_text(encoding="utf-8").splitlines()]


def test_one_console_and_only_the_latest_calls_file(logname, tmp_path):
    first = get_logger(logname, None, None)
    assert handler_kinds(first) == ["_StderrHandler"]
    for _ in range(3):
        assert get_logger(logname, None, None) is first
    assert handler_kinds(first) == ["_StderrHandler"]
    # the same path again: still one file handler beside the console
    for _ in range(3):
        get_logger(logname, str(tmp_path / "a.log"), None)
    assert handler_kinds(first) == ["_FileHandler", "_StderrHandler"]
    (earlier,) = [h for h in first.handlers if isinstance(h, logging.FileHandler)]
    first.info("첫째")
    # another path: the earlier file is closed and takes no more lines
    get_logger(logname, str(tmp_path / "b.log"), None).info("둘째")
    assert handler_kinds(first) == ["_FileHandler", "_StderrHandler"] and earlier.stream is None
    # no path: no file at all, the last one closed too
    get_logger(logname, None, None).info("셋째")
    assert handler_kinds(first) == ["_StderrHandler"]
    assert file_lines(tmp_path / "a.log") == ["첫째"] and file_lines(tmp_path / "b.log") == ["둘째"]


def test_the_callers_own_handlers_are_kept(logname, tmp_path):
    logger = logging.getLogger(logname)
    own = logging.FileHandler(tmp_path / "own.log", encoding="utf-8")
    logger.addHandler(own)
    get_logger(logname, str(tmp_path / "bt.log"), None)
    get_logger(logname, None, None).info("계속")
    assert own in logger.handlers and own.stream is not None
    assert (tmp_path / "own.log").read_text(encoding="utf-8") == "계속\n"


def test_two_loggers_keep_their_own_files(tmp_path):
    names = [f"ordane-test-{uuid.uuid4().hex}" for _ in range(2)]
    try:
        a = get_logger(names[0], str(tmp_path / "a1.log"), None)
        b = get_logger(names[1], str(tmp_path / "b.log"), None)
        a.info("A1")
        b.info("B1")
        # moving one logger to another file leaves the other's open
        get_logger(names[0], str(tmp_path / "a2.log"), None).info("A2")
        b.info("B2")
        assert file_lines(tmp_path / "a1.log") == ["A1"] and file_lines(tmp_path / "a2.log") == ["A2"]
        assert file_lines(tmp_path / "b.log") == ["B1", "B2"]
    finally:
        for name in names:
            get_logger(name, None, None)  # closes its file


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


def test_missing_directory_fails_loudly_and_keeps_the_earlier_file(logname, tmp_path):
    logger = get_logger(logname, str(tmp_path / "bt.log"), None)
    with pytest.raises(FileNotFoundError):
        get_logger(logname, str(tmp_path / "missing" / "bt.log"), None)
    logger.info("그대로")
    assert file_lines(tmp_path / "bt.log") == ["그대로"]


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


# ---- the log file of a backtest run ----------------------------------------------------------------

CODE = "103140"
NO_ORDERS = pd.DataFrame({"DATE": ["20230103"], "ORDER": [0]})


def run(logname, start, end, **kwargs):
    return mt.backtest_stock_daily(CODE, NO_ORDERS, start, end, 1_000_000, logname=logname, **kwargs)


def test_each_run_writes_its_own_file(sandbox, logname, tmp_path):
    first, second = tmp_path / "first.log", tmp_path / "second.log"
    run(logname, "20230102", "20230104", logpath=str(first))
    run(logname, "20230103", "20230105", logpath=str(second))
    run(logname, "20230104", "20230106")  # without a path: no file takes its lines
    # the caller's own logger is used as it is: none of get_logger's handlers or settings
    own = logging.getLogger(logname + "-own")
    own.setLevel(logging.DEBUG)
    settings = (list(own.handlers), own.level, own.propagate)
    run(logname, "20230104", "20230106", logger=own, logpath=str(tmp_path / "never.log"))
    assert (list(own.handlers), own.level, own.propagate) == settings
    assert not (tmp_path / "never.log").exists()

    def days(path):
        return [m[1:11] for m in file_lines(path)]

    assert days(first) == ["2023-01-02", "2023-01-03", "2023-01-04"]
    assert days(second) == ["2023-01-03", "2023-01-04", "2023-01-05"]


def test_many_runs_keep_one_log_file_open(sandbox, logname, tmp_path):
    def open_logs():
        """Descriptors of this process open on the test's log files."""
        targets = []
        for fd in os.listdir("/proc/self/fd"):
            try:
                targets.append(os.readlink(f"/proc/self/fd/{fd}"))
            except FileNotFoundError:  # closed meanwhile (the listing's own, the sandbox's sockets)
                pass
        return sorted(t for t in targets if t.startswith(str(tmp_path.resolve())))

    for i in range(20):
        run(logname, "20230103", "20230103", logpath=str(tmp_path / f"{i}.log"))
        assert open_logs() == [str((tmp_path / f"{i}.log").resolve())]
    run(logname, "20230103", "20230103")
    assert open_logs() == []
