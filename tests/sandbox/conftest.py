# The sandbox fixtures normally come from the top-level conftest's
# ``pytest_plugins``; register them here too when this folder runs on its own.


def pytest_configure(config):
    if not config.pluginmanager.has_plugin("sandbox.pytest_plugin"):
        config.pluginmanager.import_plugin("sandbox.pytest_plugin")
