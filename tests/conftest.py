"""Shared test set-up: the local HTTPS stand-in of the data service.

The tests import the installed package; the repository root is appended to the
module path (after site-packages) only so that `sandbox` can be imported.
"""

import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
if str(ROOT) not in sys.path:
    sys.path.append(str(ROOT))

pytest_plugins = ["sandbox.pytest_plugin"]
