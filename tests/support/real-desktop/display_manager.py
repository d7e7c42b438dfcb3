#!/usr/bin/python3
"""The login screen's presence on the system bus, as GDM shows it: gnome-shell builds its
screen shield (the lock screen, org.gnome.ScreenSaver) only when org.gnome.DisplayManager
answers its Version. Nothing else of GDM is offered.

  display_manager.py
"""
import sys

from gi.repository import Gio, GLib

NAME = 'org.gnome.DisplayManager'
PATH = '/org/gnome/DisplayManager/Manager'
INTERFACE = '''<node><interface name="org.gnome.DisplayManager.Manager">
  <property name="Version" type="s" access="read"/>
</interface></node>'''
VERSION = '43.0'


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SYSTEM, None)
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
    bus.register_object(PATH, info, None,
                        lambda *_: GLib.Variant('s', VERSION), None)
    loop = GLib.MainLoop()
    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE,
                                   lambda *_: print('ready', flush=True), lambda *_: loop.quit())
    loop.run()
    return 0


if __name__ == '__main__':
    sys.exit(main())
