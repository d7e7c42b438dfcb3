#!/usr/bin/python3
"""Stops the screen sharing on GNOME as the student does: a pointer click on the top bar's
sharing indicator ("Stop Screen Sharing"). The indicator is found through the accessibility tree
(its button offers no action there), the click goes through org.gnome.Mutter.RemoteDesktop as
from a mouse.

  gnome_stop_sharing.py [--timeout S]

Prints one JSON line: {"pressed": "Stop Screen Sharing" or null, "at": [x, y], "ms": ...}.
"""
import argparse
import json
import sys
import time

import pyatspi
from gi.repository import GLib

from remote_desktop import RemoteDesktopSession

from atspi_tree import applications, buttons, shown

BUTTON = 'Stop Screen Sharing'
BTN_LEFT = 0x110


def indicator():
    for app in applications('gnome-shell'):
        button = buttons(app).get(BUTTON)
        if button is not None:
            return button
    return None


def click(x, y):
    session = RemoteDesktopSession()
    # Relative motion needs no screen cast stream: first into the top left corner (mutter 43
    # loses a new session's first event, hence twice), then onto the button.
    for _ in range(2):
        session.notify('NotifyPointerMotionRelative', '(dd)', (-10000.0, -10000.0))
        time.sleep(0.1)
    session.notify('NotifyPointerMotionRelative', '(dd)', (float(x), float(y)))
    time.sleep(0.2)
    try:
        for down in (True, False):
            session.notify('NotifyPointerButton', '(ib)', (BTN_LEFT, down))
            time.sleep(0.05)
        time.sleep(0.2)
        session.stop()
    except GLib.Error:
        pass  # the click stops every remote access, this pointer's session too


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--timeout', type=float, default=20)
    args = parser.parse_args()
    start = time.monotonic()
    while time.monotonic() - start < args.timeout:
        button = indicator()
        if button is None:
            time.sleep(0.2)
            continue
        box = button.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        at = [box.x + box.width // 2, box.y + box.height // 2]
        click(*at)
        # The indicator hides with the last shared stream.
        until = time.monotonic() + 5
        while time.monotonic() < until and shown(button):
            time.sleep(0.1)
        pressed = None if shown(button) else BUTTON
        print(json.dumps({'pressed': pressed, 'at': at, 'extents': [box.x, box.y, box.width, box.height],
                          'ms': round((time.monotonic() - start) * 1000)}), flush=True)
        return 0 if pressed else 1
    print(json.dumps({'pressed': None, 'error': 'no sharing indicator within %.0f s' % args.timeout}), flush=True)
    return 1


if __name__ == '__main__':
    sys.exit(main())
