#!/usr/bin/python3
"""Answers a portal dialog of GNOME (GTK) the way a person would: through the accessibility tree
it selects the first source in the dialog's list, or every one, when asked to, then presses the
button with the given label.

  accept_dialog.py --app NAME_PART --button LABEL [--pick first-monitor|every-monitor] [--timeout S]

Prints one JSON line: {"pressed": LABEL or null, "picked": ..., "ms": time until the press}.
"""
import argparse
import json
import sys
import time

import pyatspi
from gi.repository import GLib

from atspi_tree import applications, buttons, label, press, sensitive, shown, walk

LISTS = (pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE)


def pick(app, every):
    """Selects the first item of the dialog's source list, or every item (GtkListBox: Selection
    interface; a dialog asked for several sources lets several rows be selected)."""
    for acc in walk(app):
        try:
            if acc.getRole() not in LISTS or not shown(acc) or acc.childCount == 0:
                continue
            selection = acc.querySelection()
        except Exception:
            continue
        picked = []
        for index in range(acc.childCount if every else 1):
            if selection.isChildSelected(index) or selection.selectChild(index):
                picked.append(label(acc.getChildAtIndex(index)) or str(index))
        if picked:
            return picked if every else picked[0]
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--app', required=True)
    parser.add_argument('--button', required=True)
    parser.add_argument('--pick')
    parser.add_argument('--timeout', type=float, default=60)
    args = parser.parse_args()
    start = time.monotonic()
    picked = None
    while time.monotonic() - start < args.timeout:
        for app in applications(args.app):
            button = buttons(app).get(args.button)
            if button is None:
                continue
            if args.pick and picked is None:
                picked = pick(app, args.pick == 'every-monitor')
                time.sleep(0.3)  # Share turns sensitive once a source is selected
                continue
            if not sensitive(button):
                continue
            time.sleep(0.3)  # as a person would not click in the dialog's first frame
            try:
                ok = press(button)
            except GLib.Error:
                # The dialog closed under the pointer: one answered just before (its window
                # lingers in the tree for a moment), not one the student could answer.
                continue
            print(json.dumps({'pressed': args.button if ok else None, 'picked': picked,
                              'ms': round((time.monotonic() - start) * 1000)}), flush=True)
            return 0 if ok else 1
        time.sleep(0.1)
    print(json.dumps({'pressed': None, 'error': 'no dialog within %.0f s' % args.timeout}), flush=True)
    return 1


if __name__ == '__main__':
    sys.exit(main())
