#!/usr/bin/python3
"""Stand-in screen cast backend of xdg-desktop-portal, for tests on a machine without a GPU.

Implements org.freedesktop.impl.portal.ScreenCast under --name on the session bus. Start
runs --source (a PipeWire video source program) on --picture (a PPM file) and answers its
node as the one monitor stream, with restore data so that the portal front end can
hand out a restore token. A session that selected `multiple` gets one stream per monitor
instead: sway's outputs in name order, each at its place and size, showing the matching
--monitor-picture (given once per output, in the same order); --silent-monitor-flag is handed
to the last of them alone as its --silent-flag (one monitor of several delivering nothing). A SelectSources call without restore data stands for the consent
dialog. While the file --refuse-flag exists, Start answers as a student who closed the dialog;
--still-flag and --silent-flag are handed to the source (a still screen, a stream that delivers
nothing). The test interface's CloseSessions stands for a student who stops the sharing from
the desktop: every session is closed from this side (its Closed signal) and the source stops.
Every call is printed to stdout as one JSON line; {"event": "ready"} follows once the name is
owned.
"""

import argparse
import json
import os
import subprocess

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

IMPL = 'org.freedesktop.impl.portal.ScreenCast'
TEST = 'org.qorvel.Test.ScreenCast'
SESSION_IMPL = 'org.freedesktop.impl.portal.Session'
RESTORE_VENDOR = 'qorvel-test'


def emit(**record):
    print(json.dumps(record), flush=True)


def plain(value):
    """A D-Bus value as JSON-friendly data."""
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, (int, float)):
        return int(value) if isinstance(value, int) else float(value)
    return str(value)


class Session(dbus.service.Object):
    def __init__(self, bus, path, on_close):
        super().__init__(bus, path)
        self.path = path
        self.on_close = on_close
        self.closed = False

    @dbus.service.method(SESSION_IMPL)
    def Close(self):
        emit(call='Session.Close', session=self.path)
        self.closed = True
        self.on_close()
        self.remove_from_connection()

    @dbus.service.signal(SESSION_IMPL)
    def Closed(self):
        pass

    def close_from_desktop(self):
        if self.closed:
            return
        self.closed = True
        emit(event='Session.Closed', session=self.path)
        self.Closed()
        self.on_close()
        self.remove_from_connection()


class ScreenCast(dbus.service.Object):
    def __init__(self, bus, options):
        super().__init__(bus, '/org/freedesktop/portal/desktop')
        self.bus = bus
        self.options = options
        self.sessions = {}
        self.multiple = {}  # session handle -> whether it selected several monitors
        self.sources = []

    def stop_source(self):
        for source in self.sources:
            source.terminate()
            try:
                source.wait(5)
            except subprocess.TimeoutExpired:
                source.kill()
                source.wait()
        self.sources = []

    def start_source(self, picture, last_of_several):
        """Runs the picture source on `picture`; answers its PipeWire node."""
        command = [self.options.source, picture]
        flags = {'still_flag': self.options.still_flag, 'silent_flag': self.options.silent_flag}
        if last_of_several and self.options.silent_monitor_flag:
            flags['silent_flag'] = self.options.silent_monitor_flag
        for flag, value in flags.items():
            if value:
                command += ['--' + flag.replace('_', '-'), value]
        source = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
        self.sources.append(source)
        line = source.stdout.readline().split()
        if len(line) != 2 or line[0] != 'node':
            raise RuntimeError('the picture source showed no node')
        return int(line[1])

    def monitors(self, multiple):
        """(picture, x, y, width, height) of every monitor shared."""
        if not multiple:
            return [(self.options.picture, 0, 0, self.options.width, self.options.height)]
        outputs = json.loads(subprocess.run(['swaymsg', '-r', '-t', 'get_outputs'], check=True,
                                            capture_output=True, text=True).stdout)
        outputs.sort(key=lambda o: o['name'])
        if len(outputs) != len(self.options.monitor_picture):
            raise RuntimeError(f'{len(outputs)} outputs, {len(self.options.monitor_picture)} pictures')
        return [(picture, o['rect']['x'], o['rect']['y'], o['rect']['width'], o['rect']['height'])
                for picture, o in zip(self.options.monitor_picture, outputs)]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='s', out_signature='a{sv}')
    def GetAll(self, interface):
        if interface != IMPL:
            return {}
        return {'AvailableSourceTypes': dbus.UInt32(1), 'AvailableCursorModes': dbus.UInt32(1),
                'version': dbus.UInt32(4)}

    @dbus.service.method(TEST)
    def CloseSessions(self):
        for session in list(self.sessions.values()):
            session.close_from_desktop()
        self.sessions.clear()

    @dbus.service.method(IMPL, in_signature='oosa{sv}', out_signature='ua{sv}')
    def CreateSession(self, handle, session_handle, app_id, options):
        self.sessions[str(session_handle)] = Session(self.bus, session_handle, self.stop_source)
        emit(call='CreateSession', session=str(session_handle))
        return dbus.UInt32(0), dbus.Dictionary({}, signature='sv')

    @dbus.service.method(IMPL, in_signature='oosa{sv}', out_signature='ua{sv}')
    def SelectSources(self, handle, session_handle, app_id, options):
        restored = 'restore_data' in options
        self.multiple[str(session_handle)] = bool(options.get('multiple', False))
        emit(call='SelectSources', options=plain(options), restored=restored,
             dialog=not restored)
        return dbus.UInt32(0), dbus.Dictionary({}, signature='sv')

    @dbus.service.method(IMPL, in_signature='oossa{sv}', out_signature='ua{sv}')
    def Start(self, handle, session_handle, app_id, parent_window, options):
        if self.options.refuse_flag and os.path.exists(self.options.refuse_flag):
            emit(call='Start', response=1)
            return dbus.UInt32(1), dbus.Dictionary({}, signature='sv')
        self.stop_source()
        streams = []
        monitors = self.monitors(self.multiple.get(str(session_handle)))
        for n, (picture, x, y, width, height) in enumerate(monitors):
            node = self.start_source(picture, len(monitors) > 1 and n == len(monitors) - 1)
            streams.append(dbus.Struct((dbus.UInt32(node), dbus.Dictionary({
                'position': dbus.Struct((dbus.Int32(x), dbus.Int32(y))),
                'size': dbus.Struct((dbus.Int32(width), dbus.Int32(height))),
                'source_type': dbus.UInt32(1),
            }, signature='sv'))))
        results = {
            'streams': dbus.Array(streams, signature='(ua{sv})'),
            'persist_mode': dbus.UInt32(2),
            'restore_data': dbus.Struct((RESTORE_VENDOR, dbus.UInt32(1), dbus.String('HEADLESS-1', variant_level=1)),
                                        signature='suv'),
        }
        emit(call='Start', response=0, nodes=[int(s[0]) for s in streams])
        return dbus.UInt32(0), dbus.Dictionary(results, signature='sv')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--name', required=True)
    parser.add_argument('--source', required=True)
    parser.add_argument('--picture', required=True)
    parser.add_argument('--width', type=int, required=True)
    parser.add_argument('--height', type=int, required=True)
    parser.add_argument('--refuse-flag')
    parser.add_argument('--still-flag')
    parser.add_argument('--silent-flag')
    parser.add_argument('--monitor-picture', action='append', default=[])
    parser.add_argument('--silent-monitor-flag')
    options = parser.parse_args()

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(options.name, bus=bus, do_not_queue=True)
    screen_cast = ScreenCast(bus, options)
    emit(event='ready')
    try:
        GLib.MainLoop().run()
    finally:
        screen_cast.stop_source()
        del name


if __name__ == '__main__':
    main()
