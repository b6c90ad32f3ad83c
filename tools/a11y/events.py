#!/usr/bin/python3
"""Prints what a screen reader is told of the keyboard in a running Kelp Studio over
AT-SPI: each object that says it has the keyboard (focus events and the focused state
turning on), with its role, name and the list or window around it.

A developer tool (not run by the tests). Run it in the editor's session (tools/a11y/walk.sh
starts one; see reader.steps), in the background while keys go:

    /usr/bin/python3 tools/a11y/events.py [--seconds N] > events.txt &

Each line: focus: ROLE "NAME" in ROLE "NAME" (of the window "TITLE").
Needs python3-pyatspi (the system python: /usr/bin/python3).
"""
import argparse
import sys
import threading

import pyatspi


def describe(obj):
    try:
        line = '%s "%s"' % (obj.getRoleName(), obj.name or "")
        parent = obj.parent
        if parent is not None and parent.getRole() not in (pyatspi.ROLE_APPLICATION, pyatspi.ROLE_FRAME, pyatspi.ROLE_DIALOG):
            line += ' in %s "%s"' % (parent.getRoleName(), parent.name or "")
        window = obj
        while window is not None and window.getRole() not in (pyatspi.ROLE_FRAME, pyatspi.ROLE_DIALOG, pyatspi.ROLE_WINDOW):
            window = window.parent
        if window is not None and window is not obj:
            line += ' (of the window "%s")' % (window.name or "")
        return line
    except Exception as e:  # gone while we asked
        return "<gone: %s>" % e


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--seconds", type=float, default=60.0)
    args = ap.parse_args()

    def on_event(event):
        if event.type.startswith("object:state-changed:focused") and not event.detail1:
            return
        if not (event.host_application and "kelp" in (event.host_application.name or "").lower()):
            return
        print("%s: %s" % ("focus" if event.type.startswith("focus") else "focused", describe(event.source)), flush=True)

    pyatspi.Registry.registerEventListener(on_event, "object:state-changed:focused")
    threading.Timer(args.seconds, pyatspi.Registry.stop).start()
    pyatspi.Registry.start()
    sys.exit(0)


if __name__ == "__main__":
    main()
