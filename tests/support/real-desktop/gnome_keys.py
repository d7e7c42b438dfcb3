#!/usr/bin/python3
"""Real key presses on GNOME through org.gnome.Mutter.RemoteDesktop, as from a keyboard, into
the focused window.

  gnome_keys.py KEY...   KEY: an X keysym name with modifiers (Tab, Return, BackSpace, Down,
                         Escape, M, ctrl+a, alt+F7), or text:ABC-1 to type characters
"""
import sys
import time

from remote_desktop import RemoteDesktopSession

KEYSYMS = {'Tab': 0xff09, 'Return': 0xff0d, 'BackSpace': 0xff08, 'Escape': 0xff1b, 'Left': 0xff51,
           'Up': 0xff52, 'Right': 0xff53, 'Down': 0xff54, 'space': 0x20, 'F7': 0xffc4}
MODIFIERS = {'shift': 0xffe1, 'ctrl': 0xffe3, 'alt': 0xffe9}


def keysym(name):
    # Latin-1 keysyms equal the character's code point; mutter adds Shift for capitals itself.
    return KEYSYMS.get(name) or MODIFIERS.get(name) or (ord(name) if len(name) == 1 else None)


def main():
    session = RemoteDesktopSession()

    def key(sym, down):
        session.notify('NotifyKeyboardKeysym', '(ub)', (sym, down))

    # mutter 43 loses the first event of a new session's keyboard: a Shift tap goes first.
    key(MODIFIERS['shift'], True)
    key(MODIFIERS['shift'], False)
    time.sleep(0.2)
    for arg in sys.argv[1:]:
        if arg.startswith('text:'):
            for ch in arg[5:]:
                key(ord(ch), True)
                key(ord(ch), False)
                time.sleep(0.05)
            continue
        *mods, name = arg.split('+')
        sym = keysym(name)
        if sym is None or any(m not in MODIFIERS for m in mods):
            print('gnome_keys: unknown key %s' % arg, file=sys.stderr)
            return 2
        for m in mods:
            key(MODIFIERS[m], True)
        key(sym, True)
        key(sym, False)
        for m in reversed(mods):
            key(MODIFIERS[m], False)
        time.sleep(0.1)
    session.stop()
    return 0


if __name__ == '__main__':
    sys.exit(main())
