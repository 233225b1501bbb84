# SPDX-License-Identifier: GPL-3.0-or-later
# What an assistive tool reads of a program's window, through AT-SPI on the session bus named by
# $DBUS_SESSION_BUS_ADDRESS:
#
#   atspi_probe.py TITLE
#
# waits (up to X_USER_WAIT_MS, default 20000) for a window whose accessible name is TITLE, then
# prints each accessible object under it on one line: depth, role, name, description and text,
# separated by tabs (tabs and line breaks inside them as \t and \n). Exit code 0 when done, 1 when
# no such window appeared in time, 2 when AT-SPI cannot be reached.

import os
import sys
import time

try:
    import pyatspi
except ImportError:
    print("atspi_probe: no pyatspi (Debian package 'python3-pyatspi')", file=sys.stderr)
    sys.exit(2)


def clean(value):
    return (value or "").replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def text_of(accessible):
    try:
        return accessible.queryText().getText(0, -1)
    except (NotImplementedError, AttributeError, RuntimeError):
        return ""
    except Exception:  # an interface the object lacks comes as a D-Bus error
        return ""


def find(title):
    for app in pyatspi.Registry.getDesktop(0):
        if app is None:
            continue
        for window in app:
            if window is not None and window.name == title:
                return window
    return None


def dump(accessible, depth):
    print("\t".join([str(depth), clean(accessible.getRoleName()), clean(accessible.name),
                     clean(accessible.description), clean(text_of(accessible))]))
    for child in accessible:
        if child is not None:
            dump(child, depth + 1)


def main():
    if len(sys.argv) != 2:
        print("usage: atspi_probe.py TITLE", file=sys.stderr)
        return 2
    limit = time.monotonic() + int(os.environ.get("X_USER_WAIT_MS", "20000")) / 1000
    while True:
        window = find(sys.argv[1])
        if window is not None:
            dump(window, 0)
            return 0
        if time.monotonic() > limit:
            print("atspi_probe: no window \"%s\"" % sys.argv[1], file=sys.stderr)
            return 1
        time.sleep(0.05)


sys.exit(main())
