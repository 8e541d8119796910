"""The chart as a user sees it: its HTML rendered by headless Chromium.

The HTML carries plotly.js inline (no network).  The test reads the DOM after
the scripts ran: every trace has its SVG group, every trace name is in the
legend, and no script failed.
"""

import os
import re
import shutil
import subprocess

import pytest

from ordane.analysis.stock.backtest import monotrade as mt

from .test_report import FIVE_ROW_NAMES, TRADES, result_frame

CHROMIUM = next((path for path in map(shutil.which, ("chromium", "chromium-browser")) if path), None)
pytestmark = pytest.mark.skipif(
    CHROMIUM is None,
    reason="Chromium not found: `make test` installs the Debian package 'chromium' where the machine allows "
    "(root with apt-get); without it the chart cannot be rendered here")

# Installed before any other script: records every uncaught error on the root element.
ERROR_TRAP = """<script>
(function () {
  function note(text) {
    var root = document.documentElement;
    root.setAttribute("data-script-errors", (root.getAttribute("data-script-errors") || "") + text + "|");
  }
  window.addEventListener("error", function (e) { note(e.message || "error"); });
  window.addEventListener("unhandledrejection", function (e) { note(String(e.reason)); });
})();
</script>"""
DRAWN = 'document.documentElement.setAttribute("data-drawn", "yes");'


def browser_env():
    """The test's environment without the sanitizer preload of `make asan`: the browser is not ours."""
    return {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS")}


def render(fig, tmp_path):
    page = tmp_path / "chart.html"
    fig.write_html(page, include_plotlyjs=True, post_script=DRAWN)
    text = page.read_text(encoding="utf-8")
    assert "<script src=" not in text  # plotly.js is inline: the page opens without a network
    page.write_text(text.replace("<head>", "<head>" + ERROR_TRAP, 1), encoding="utf-8")
    done = subprocess.run(
        [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
         "--no-first-run", f"--user-data-dir={tmp_path / 'profile'}", "--virtual-time-budget=15000",
         "--dump-dom", page.as_uri()],
        capture_output=True, text=True, timeout=180, env=browser_env())
    assert done.returncode == 0, done.stderr[-2000:]
    return done.stdout


def test_every_trace_is_drawn(tmp_path):
    fig = mt.backtest_plot_stock_daily(result_frame(TRADES))
    # The chart hides its legend (the names show in the hover label); switched on here to read them.
    fig.update_layout(showlegend=True)
    dom = render(fig, tmp_path)

    root = re.search(r"<html[^>]*>", dom).group(0)
    assert "data-script-errors" not in root, root
    assert 'data-drawn="yes"' in root
    assert dom.count('class="main-svg"') >= 1
    # One SVG group per trace: eight line and marker traces, two bar traces.
    assert len(re.findall(r'<g class="trace scatter', dom)) == 8
    assert len(re.findall(r'<g class="trace bars', dom)) == 2
    assert len(re.findall(r'class="point"', dom)) >= 5 + 1  # the day bars and the final-profit bar
    legend = re.findall(r'class="legendtext"[^>]*data-unformatted="([^"]*)"', dom)
    assert legend == FIVE_ROW_NAMES
    titles = re.findall(r'class="annotation-text"[^>]*data-unformatted="([^"]*)"', dom)
    assert titles == ["가격", "잔고수량", "잔고가치", "실현손익", "총자산가치"]
