"""One session of org.gnome.Mutter.RemoteDesktop: input as from a real keyboard and mouse."""
from gi.repository import Gio, GLib

DEST = 'org.gnome.Mutter.RemoteDesktop'
SESSION = 'org.gnome.Mutter.RemoteDesktop.Session'


class RemoteDesktopSession:
    """Creates and starts a session; notify(method, signature, values) sends one event."""

    def __init__(self):
        self._bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self._path = self._call('/org/gnome/Mutter/RemoteDesktop', DEST, 'CreateSession',
                                reply='(o)').unpack()[0]
        self._call(self._path, SESSION, 'Start')

    def _call(self, path, iface, method, args=None, reply=None):
        return self._bus.call_sync(DEST, path, iface, method, args,
                                   GLib.VariantType(reply) if reply else None,
                                   Gio.DBusCallFlags.NONE, 10000, None)

    def notify(self, method, signature, values):
        self._call(self._path, SESSION, method, GLib.Variant(signature, values))

    def stop(self):
        self._call(self._path, SESSION, 'Stop')
