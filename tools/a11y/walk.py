#!/usr/bin/python3
"""Dumps what a screen reader sees of a running Kelp Studio over AT-SPI.

A developer tool (not run by the tests). Run it inside the session of the editor,
most easily through tools/a11y/walk.sh, which starts one. By hand:

    /usr/bin/python3 tools/a11y/walk.py [--app NAME] [--window TITLE] [--depth N]
                                        [--press [ROLE:]NAME] [--find NAME] [--menus]

Each line is one accessible object, indented by depth:
    role "name" (description) [states] children=N actions=...
--window  walks only the top-level windows whose title contains TITLE.
--press   calls the first action of the first object named NAME that has one (after the
          walk; ROLE:NAME, as "page tab:index.html", picks by role too), then walks again so the change shows.
--menus   walks into the menu bar too (left out: it is long and always reached).
--find    prints only the objects whose name contains NAME, with their path of
          child indices from the application (and checks the way back up by parent).
--read    reads the text object named NAME as a reader does: its length, the caret,
          and each line from the one at the caret on (at most --lines of them).
Needs python3-pyatspi (the system python: /usr/bin/python3).
"""
import argparse
import sys
import time

import pyatspi

WALK_MENUS = False

SKIPPED_STATES = {"enabled", "sensitive", "visible", "showing"}


def states(obj):
    try:
        names = [pyatspi.stateToString(s) for s in obj.getState().getStates()]
    except Exception:  # an object that went while we walked
        return ["gone"]
    shown = [n for n in names if n not in SKIPPED_STATES]
    if "showing" not in names:
        shown.append("NOT SHOWING")
    return shown


def actions(obj):
    try:
        act = obj.queryAction()
    except NotImplementedError:
        return []
    except Exception:
        return []
    return [act.getName(i) for i in range(act.nActions)]


def describe(obj):
    try:
        role = obj.getRoleName()
        name = obj.name or ""
        desc = (obj.description or "").replace("\n", " | ")
        count = obj.childCount
    except Exception as e:
        return "<unreachable: %s>" % e
    line = '%s "%s"' % (role, name)
    if desc:
        line += " (%s)" % desc
    st = states(obj)
    if st:
        line += " [%s]" % ",".join(st)
    line += " children=%d" % count
    acts = actions(obj)
    if acts:
        line += " actions=%s" % ",".join(acts)
    return line


def walk(obj, depth, max_depth, out, path=()):
    out.append((path, obj, describe(obj)))
    if depth >= max_depth or (not WALK_MENUS and obj.getRole() == pyatspi.ROLE_MENU_BAR):
        return
    try:
        count = obj.childCount
    except Exception:
        return
    for i in range(min(count, 500)):
        try:
            child = obj.getChildAtIndex(i)
        except Exception as e:
            out.append((path + (i,), None, "<child %d unreachable: %s>" % (i, e)))
            continue
        if child is None:
            out.append((path + (i,), None, "<child %d is null>" % i))
            continue
        walk(child, depth + 1, max_depth, out, path + (i,))


def find_app(name, wait):
    deadline = time.time() + wait
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and name.lower() in (app.name or "").lower():
                return app
        if time.time() > deadline:
            names = [a.name for a in desktop if a is not None]
            sys.exit("no application named %r on the bus (there are: %s)" % (name, names))
        time.sleep(0.5)


def dump(app, args):
    roots = [(tuple(), app)]
    if args.window:
        roots = [((i,), w) for i, w in enumerate(app) if w is not None and args.window.lower() in (w.name or "").lower()]
        if not roots:
            print("no window titled %r (there are: %s)" % (args.window, [w.name for w in app]))
    found = []
    for path, root in roots:
        out = []
        walk(root, 0, args.depth, out, path)
        for p, obj, line in out:
            if args.find:
                if obj is not None and args.find.lower() in (obj.name or "").lower():
                    found.append((p, obj, line))
            else:
                print("  " * len(p) + line)
    for p, obj, line in found:
        # Back up by parent: every step must land on the object we came down from.
        up, ok = obj, True
        for depth in range(len(p), 0, -1):
            parent = up.parent
            if parent is None or up.getIndexInParent() != p[depth - 1]:
                ok = False
                break
            up = parent
        print("%s %s  [parent chain %s]" % (list(p), line, "ok" if ok and up == app else "BROKEN"))
    return found


def read(app, name, lines):
    out = []
    walk(app, 0, 40, out)
    target = next((obj for _, obj, _ in out if obj is not None and obj.name == name
                   and obj.getRoleName() == "text"), None)
    if target is None:
        sys.exit("no text named %r" % name)
    text = target.queryText()
    print("reading %r: %d characters, caret at %d" % (name, text.characterCount, text.caretOffset))
    offset = text.caretOffset
    for _ in range(lines):
        said, start, end = text.getTextAtOffset(offset, pyatspi.TEXT_BOUNDARY_LINE_START)
        print("  line %d-%d: %r" % (start, end, said))
        if end <= offset or end >= text.characterCount:
            break
        offset = end


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--app", default="kelp")
    ap.add_argument("--window")
    ap.add_argument("--depth", type=int, default=40)
    ap.add_argument("--press")
    ap.add_argument("--find")
    ap.add_argument("--menus", action="store_true", help="walk into the menu bar too")
    ap.add_argument("--read")
    ap.add_argument("--lines", type=int, default=3)
    ap.add_argument("--wait", type=float, default=20.0, help="seconds to wait for the application")
    args = ap.parse_args()
    global WALK_MENUS
    WALK_MENUS = args.menus
    app = find_app(args.app, args.wait)
    if args.read:
        read(app, args.read, args.lines)
        return
    dump(app, args)
    if args.press:
        out = []
        walk(app, 0, args.depth, out)
        role, _, name = args.press.partition(":")
        if role not in {obj.getRoleName() for _, obj, _ in out if obj is not None}:
            role, name = "", args.press  # a colon of the name itself
        target = next((obj for _, obj, _ in out if obj is not None and obj.name == name and actions(obj)
                       and (not role or obj.getRoleName() == role)), None)
        if target is None:
            sys.exit("nothing named %r to press" % args.press)
        acts = actions(target)
        if not acts:
            sys.exit("%r has no action" % args.press)
        print("pressing %r: %s -> %s" % (args.press, acts[0], target.queryAction().doAction(0)))
        time.sleep(0.5)
        dump(app, args)


if __name__ == "__main__":
    main()
