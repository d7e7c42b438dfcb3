#!/usr/bin/python3
"""Answers KDE Plasma 5.27's screen-sharing dialog (xdg-desktop-portal-kde) the way a person
does: for Share, a pointer click on the screen's card first, then the button.

The dialog's cards offer no accessibility action and take no keyboard focus, so the card is
clicked with a real pointer event (KWin's fake-input protocol, through kde-input). Its place is
its position inside the window (accessibility tree) plus the window's place on the screen
(asked from KWin through a KWin script that calls back over D-Bus).

  kde_accept_dialog.py --button Share|Cancel --kde-input PATH [--timeout S]

Prints one JSON line: {"pressed": LABEL or null, "clicked": [x, y], "ms": ...}.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import Gio, GLib

from atspi_tree import applications, buttons, walk

APP = 'xdg-desktop-portal-kde'
WINDOW_CLASS = 'org.freedesktop.impl.portal.desktop.kde'
VIRTUAL = 'New Virtual Output'  # the card that would make a new output, not the screen
GEOMETRY = 'org.qorvel.test.Geometry'


def find_dialog():
    for app in applications(APP):
        for acc in walk(app):
            try:
                if acc.getRole() == pyatspi.ROLE_FRAME and acc.getState().contains(pyatspi.STATE_SHOWING) \
                        and buttons(acc):
                    return acc
            except Exception:
                continue
    return None


def screen_card(frame):
    """(x, y, w, h) inside the window of the first card that is the screen itself."""
    for acc in walk(frame):
        if acc.getRole() != pyatspi.ROLE_LIST_ITEM:
            continue
        title = next((c.name for c in walk(acc) if c.getRole() == pyatspi.ROLE_LABEL and c.name), '')
        if title == VIRTUAL:
            continue
        # Qt 5.15 on Wayland: "desktop" coordinates are relative to the window.
        e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return e.x, e.y, e.width, e.height
    return None


def window_origin(timeout_s=10):
    """Top-left of the dialog's buffer on the screen, from a KWin script calling back over D-Bus."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    name = '%s%d' % (GEOMETRY, os.getpid())
    node = Gio.DBusNodeInfo.new_for_xml(
        '<node><interface name="%s"><method name="Report"><arg type="s" direction="in"/>'
        '<arg type="i" direction="in"/><arg type="i" direction="in"/></method></interface></node>' % GEOMETRY)
    found = {}
    loop = GLib.MainLoop()

    def on_call(_c, _s, _p, _i, _method, params, invocation):
        window_class, x, y = params.unpack()
        if window_class == WINDOW_CLASS:
            found['origin'] = (x, y)
            loop.quit()
        invocation.return_value(None)

    registration = bus.register_object('/', node.interfaces[0], on_call, None, None)
    owner = Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.NONE, None, None)
    with tempfile.NamedTemporaryFile('w', suffix='.js', delete=False) as script:
        script.write('var list = workspace.clientList();\n'
                     'for (var i = 0; i < list.length; i++) {\n'
                     '  var g = list[i].bufferGeometry;\n'
                     '  callDBus("%s", "/", "%s", "Report", String(list[i].resourceClass), Math.round(g.x), Math.round(g.y));\n'
                     '}\n' % (name, GEOMETRY))
    plugin = 'qorvel-geometry%d' % os.getpid()

    def kwin(method, args=None):
        return bus.call_sync('org.kde.KWin', '/Scripting', 'org.kde.kwin.Scripting', method, args, None,
                             Gio.DBusCallFlags.NONE, 5000, None)
    try:
        kwin('loadScript', GLib.Variant('(ss)', (script.name, plugin)))
        kwin('start')
        GLib.timeout_add_seconds(timeout_s, loop.quit)
        loop.run()
    finally:
        try:
            kwin('unloadScript', GLib.Variant('(s)', (plugin,)))
        except GLib.Error:
            pass
        os.unlink(script.name)
        Gio.bus_unown_name(owner)
        bus.unregister_object(registration)
    return found.get('origin')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--button', required=True)
    parser.add_argument('--kde-input', required=True)
    parser.add_argument('--timeout', type=float, default=60)
    args = parser.parse_args()
    start = time.monotonic()

    def answer(**fields):
        fields['ms'] = round((time.monotonic() - start) * 1000)
        print(json.dumps(fields), flush=True)
        return 0 if fields.get('pressed') else 1

    frame = None
    while frame is None and time.monotonic() - start < args.timeout:
        frame = find_dialog()
        if frame is None:
            time.sleep(0.2)
    if frame is None:
        return answer(pressed=None, error='no dialog within %.0f s' % args.timeout)
    time.sleep(0.5)  # the cards are laid out after the window shows
    clicked = None
    if args.button == 'Share':
        card = screen_card(frame)
        origin = window_origin()
        if card is None or origin is None:
            return answer(pressed=None, error='no screen card' if card is None else 'KWin did not tell where the dialog is')
        x, y, w, h = card
        clicked = [origin[0] + x + w // 2, origin[1] + y + h // 2]
        subprocess.run([args.kde_input, 'move', str(clicked[0]), str(clicked[1]), 'sleep', '100', 'click', 'sleep', '200'],
                       check=True, timeout=10)
        time.sleep(0.3)
    button = buttons(frame).get(args.button)
    ok = False
    if button is not None:
        actions = button.queryAction()
        names = [actions.getName(i) for i in range(actions.nActions)]
        ok = actions.doAction(names.index('Press') if 'Press' in names else 0)
    return answer(pressed=args.button if ok else None, clicked=clicked)


if __name__ == '__main__':
    sys.exit(main())
