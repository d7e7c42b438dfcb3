#!/usr/bin/python3
"""Saves the desktop's own picture of the whole screen to FILE through the Screenshot portal
(non-interactive), and removes the file the desktop wrote for it.

  screenshot.py FILE
"""
import os
import shutil
import sys
from urllib.parse import unquote, urlparse

from gi.repository import Gio, GLib

BUS_NAME = 'org.freedesktop.portal.Desktop'
OBJECT = '/org/freedesktop/portal/desktop'


def main():
    target = sys.argv[1]
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    token = 'qorvel%d' % os.getpid()
    sender = bus.get_unique_name()[1:].replace('.', '_')
    request = '/org/freedesktop/portal/desktop/request/%s/%s' % (sender, token)
    loop = GLib.MainLoop()
    answer = {}

    def on_response(_c, _s, _p, _i, _n, params):
        answer['code'], answer['results'] = params.unpack()
        loop.quit()

    bus.signal_subscribe(BUS_NAME, 'org.freedesktop.portal.Request', 'Response', request, None,
                         Gio.DBusSignalFlags.NONE, on_response)
    options = {'handle_token': GLib.Variant('s', token), 'interactive': GLib.Variant('b', False)}
    bus.call_sync(BUS_NAME, OBJECT, 'org.freedesktop.portal.Screenshot', 'Screenshot',
                  GLib.Variant('(sa{sv})', ('', options)), GLib.VariantType('(o)'), Gio.DBusCallFlags.NONE,
                  30000, None)
    GLib.timeout_add_seconds(30, loop.quit)
    loop.run()
    if answer.get('code') != 0:
        print('screenshot: the portal answered %s' % answer.get('code', 'nothing'), file=sys.stderr)
        return 1
    written = unquote(urlparse(answer['results']['uri']).path)
    shutil.copyfile(written, target)
    os.unlink(written)
    return 0


if __name__ == '__main__':
    sys.exit(main())
