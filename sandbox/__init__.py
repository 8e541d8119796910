"""Local HTTPS stand-in of the market-data service, with deterministic sample
data, for the tests and the demo."""

from .server import Recorded, Sandbox

__all__ = ["Sandbox", "Recorded"]
