#!/usr/bin/python3
"""Stand-in desktop inhibit services for tests, on the bus whose address is given.

Offers any of org.freedesktop.ScreenSaver, org.freedesktop.login1 (Manager.Inhibit hands
out a pipe's write end; its closing is reported) and org.freedesktop.portal.Desktop
(Inhibit with a closable Request). Every call is printed to stdout as one JSON line;
{"event": "ready"} follows once the names are owned.
"""

import argparse
import json
import os

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib


def emit(**record):
    print(json.dumps(record), flush=True)


class ScreenSaver(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, '/org/freedesktop/ScreenSaver')
        self.next_cookie = 100

    @dbus.service.method('org.freedesktop.ScreenSaver', in_signature='ss', out_signature='u')
    def Inhibit(self, application, reason):
        self.next_cookie += 1
        emit(call='ScreenSaver.Inhibit', args=[str(application), str(reason)],
             result=self.next_cookie)
        return dbus.UInt32(self.next_cookie)

    @dbus.service.method('org.freedesktop.ScreenSaver', in_signature='u')
    def UnInhibit(self, cookie):
        emit(call='ScreenSaver.UnInhibit', args=[int(cookie)])

    @dbus.service.method('org.freedesktop.ScreenSaver')
    def SimulateUserActivity(self):
        emit(call='ScreenSaver.SimulateUserActivity', args=[])


class LoginManager(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, '/org/freedesktop/login1')
        self.next_id = 0

    @dbus.service.method('org.freedesktop.login1.Manager', in_signature='ssss',
                         out_signature='h')
    def Inhibit(self, what, who, why, mode):
        self.next_id += 1
        inhibitor = self.next_id
        read_end, write_end = os.pipe()
        handed = dbus.types.UnixFd(write_end)
        os.close(write_end)

        def closed(fd, _condition):
            os.close(fd)
            emit(event='login1.released', id=inhibitor)
            return False

        GLib.io_add_watch(read_end, GLib.PRIORITY_DEFAULT, GLib.IO_HUP | GLib.IO_ERR, closed)
        emit(call='login1.Inhibit', args=[str(what), str(who), str(why), str(mode)],
             result=inhibitor)
        return handed


class Request(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)
        self.path = path

    @dbus.service.method('org.freedesktop.portal.Request')
    def Close(self):
        emit(call='portal.Request.Close', args=[self.path])
        self.remove_from_connection()


class Portal(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, '/org/freedesktop/portal/desktop')
        self.bus = bus
        self.next_id = 0
        self.requests = []

    @dbus.service.method('org.freedesktop.portal.Inhibit', in_signature='sua{sv}',
                         out_signature='o')
    def Inhibit(self, window, flags, options):
        self.next_id += 1
        path = '/org/freedesktop/portal/desktop/request/test/t%d' % self.next_id
        self.requests.append(Request(self.bus, path))
        emit(call='portal.Inhibit',
             args=[str(window), int(flags), {str(k): str(v) for k, v in options.items()}],
             result=path)
        return dbus.ObjectPath(path)


SERVICES = {
    'screensaver': ('org.freedesktop.ScreenSaver', ScreenSaver),
    'login1': ('org.freedesktop.login1', LoginManager),
    'portal': ('org.freedesktop.portal.Desktop', Portal),
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--address', required=True)
    parser.add_argument('--services', default='screensaver,login1')
    options = parser.parse_args()

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(options.address)
    keep = []
    for key in filter(None, options.services.split(',')):
        name, make = SERVICES[key]
        keep.append(dbus.service.BusName(name, bus=bus, do_not_queue=True))
        keep.append(make(bus))
    emit(event='ready')
    GLib.MainLoop().run()


if __name__ == '__main__':
    main()
