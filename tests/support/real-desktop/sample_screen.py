#!/usr/bin/python3
"""Samples GNOME's own pictures of the screen, as fast as the shell makes them, for SECONDS:
DIR/frame-NNNN.png, and one JSON line {"frames": N, "ms": [times since start]}.

Calls org.gnome.Shell.Screenshot directly, under the bus name of GNOME's screenshot tool (the
shell serves that name and the portal backends only).

  sample_screen.py DIR SECONDS
"""
import json
import os
import sys
import time

from gi.repository import Gio, GLib


def main():
    folder, seconds = sys.argv[1], float(sys.argv[2])
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus', 'RequestName',
                  GLib.Variant('(su)', ('org.gnome.Screenshot', 4)), None, Gio.DBusCallFlags.NONE, 5000, None)
    start = time.monotonic()
    times = []
    while time.monotonic() - start < seconds:
        path = os.path.join(folder, 'frame-%04d.png' % len(times))
        bus.call_sync('org.gnome.Shell.Screenshot', '/org/gnome/Shell/Screenshot', 'org.gnome.Shell.Screenshot',
                      'Screenshot', GLib.Variant('(bbs)', (False, False, path)), GLib.VariantType('(bs)'),
                      Gio.DBusCallFlags.NONE, 10000, None)
        times.append(round((time.monotonic() - start) * 1000))
    print(json.dumps({'frames': len(times), 'ms': times}))
    return 0


if __name__ == '__main__':
    sys.exit(main())
