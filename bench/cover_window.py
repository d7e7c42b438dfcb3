#!/usr/bin/python3
"""A plain window of another program, to put over the client's window (window-frames.sh's
"covered" variant); it stays until ended."""
import gi

gi.require_version('Gtk', '4.0')
from gi.repository import Gtk  # noqa: E402


def on_activate(app):
    window = Gtk.ApplicationWindow(application=app, title='Another window')
    window.set_default_size(520, 320)
    window.set_resizable(False)  # sway floats it (over the client) instead of tiling it
    window.set_child(Gtk.Label(label='Another program'))
    window.present()


app = Gtk.Application(application_id='edu.valdora.bench.Cover')
app.connect('activate', on_activate)
app.run(None)
