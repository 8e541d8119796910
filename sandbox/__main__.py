"""Run the sandbox in the foreground: ``python -m sandbox``.

Prints shell ``export`` lines for the service URL, the CA file and the
sandbox's throwaway credentials, then serves until Ctrl-C or SIGTERM; the CA
file is removed on exit.
"""

import argparse
import shlex
import signal
import sys
import threading

from .server import Sandbox


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(prog="python -m sandbox",
                                     description="Serve the sample market data over HTTPS on 127.0.0.1.")
    parser.add_argument("--cust-id", default="sandbox-user")
    parser.add_argument("--auth-key", default="sandbox-key")
    args = parser.parse_args(argv)

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    with Sandbox(args.cust_id, args.auth_key) as sb:
        for name, value in (("ORDANE_API_URL", sb.url),
                            ("REQUESTS_CA_BUNDLE", sb.ca_file),
                            ("ORDANE_CUST_ID", sb.cust_id),
                            ("ORDANE_AUTH_KEY", sb.auth_key)):
            print(f"export {name}={shlex.quote(value)}")
        sys.stdout.flush()
        print("# serving; press Ctrl-C to stop", file=sys.stderr, flush=True)
        try:
            while not stop.wait(0.5):
                pass
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
