#!/usr/bin/env python3
"""Reads and drives the programs of the session as a screen reader does:
through the accessibility bus (AT-SPI), by role and name, never by screen
coordinates.

    a11y.py tree [--app NAME]                   the objects of every window
    a11y.py wait ROLE NAME [--in WINDOW] [--gone] [--timeout S]
    a11y.py click ROLE NAME [--in WINDOW] [--under ROLE:NAME] [--nth N] [--action NAME] [--timeout S]
    a11y.py type ROLE NAME TEXT [--in WINDOW]   an entry's text, replaced
    a11y.py text ROLE NAME [--in WINDOW]        the text an object shows
    a11y.py states ROLE NAME [--in WINDOW]
    a11y.py audit [--in WINDOW]                 every control that takes a click

ROLE is a role's name as AT-SPI gives it ("push button", "list item"); NAME
is the object's name, or a regular expression after "~". WINDOW names a
window (a frame or a dialog) the same way. Only objects that show count,
but for "click", which may scroll a row into view. Waits poll until the
time-out (60 s by default). "click" does the object's first action, or the
one named by --action (a file list's cell opens by "activate"); --nth -1
takes the last one found, in the newest window. The exit
code is 0 when the object came (or went, with --gone), 1 when it did not, 2
on bad usage.
"""
import argparse
import re
import sys
import time

import pyatspi

APP = "queloraplay"
CLICKABLE = {"push button", "check box", "radio button", "page tab", "combo box", "list item", "toggle button",
             "menu item"}


def matches(pattern, text):
    text = text or ""
    return re.search(pattern[1:], text) is not None if pattern.startswith("~") else text == pattern


def apps(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and (name is None or app.name == name):
            app.clearCache()
            yield app


def states(acc):
    return acc.getState().getStates()


def showing(acc):
    return pyatspi.STATE_SHOWING in states(acc)


def windows(app_name, window):
    for app in apps(app_name):
        for i in range(app.childCount):
            top = app.getChildAtIndex(i)
            if top is not None and showing(top) and (window is None or matches(window, top.name)):
                yield top


def walk(acc, only_showing=True):
    """acc and the objects below it, depth first; hidden branches skipped."""
    if acc is None or (only_showing and not showing(acc)):
        return
    yield acc
    for i in range(acc.childCount):
        yield from walk(acc.getChildAtIndex(i), only_showing)


def find_all(args, only_showing=True):
    found = []
    tops = list(windows(args.app, args.window))
    if args.under:
        role, name = args.under.split(":", 1)
        tops = [acc for top in tops for acc in walk(top, only_showing)
                if acc.getRoleName() == role and matches(name, acc.name)][:1]
    for top in tops:
        for acc in walk(top, only_showing):
            if acc.getRoleName() == args.role and matches(args.name, acc.name):
                found.append(acc)
    return found


def until(fn, timeout):
    deadline = time.monotonic() + timeout
    while True:
        try:
            result = fn()
        except Exception:  # an object gone while it was read: read again
            result = None
        if result or time.monotonic() >= deadline:
            return result
        time.sleep(0.2)


def one(args, only_showing=True):
    def pick():
        found = find_all(args, only_showing)
        return found[args.nth] if -len(found) <= args.nth < len(found) else None
    acc = until(pick, args.timeout)
    if acc is None:
        print(f"a11y: no {args.role} '{args.name}'" + (f" in '{args.window}'" if args.window else ""),
              file=sys.stderr)
    return acc


def line(acc, depth):
    names = [pyatspi.stateToString(s) for s in states(acc)]
    keep = [s for s in names if s in ("focused", "checked", "selected", "pressed", "is default", "editable")]
    if pyatspi.STATE_SENSITIVE not in states(acc):
        keep.append("insensitive")
    try:
        action = acc.queryAction()
        actions = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        actions = []
    text = "  " * depth + f"[{acc.getRoleName()}] '{acc.name}'"
    if keep:
        text += " (" + ", ".join(keep) + ")"
    if actions:
        text += " {" + ", ".join(actions) + "}"
    return text


def tree(args):
    for app in apps(args.app):
        print(f"[application] '{app.name}'")
        for i in range(app.childCount):
            dump(app.getChildAtIndex(i), 1)
    return 0


def dump(acc, depth):
    if acc is None or not showing(acc):
        return
    print(line(acc, depth))
    for i in range(acc.childCount):
        dump(acc.getChildAtIndex(i), depth + 1)


def audit(args):
    """Every control that takes a click has a role, a Chinese name and an action."""
    bad = 0
    for top in windows(args.app, args.window):
        print(line(top, 0))
        for acc in walk(top):
            if acc.getRoleName() not in CLICKABLE:
                continue
            try:
                n_actions = acc.queryAction().nActions
            except NotImplementedError:
                n_actions = 0
            ok = n_actions > 0 and re.search(r"[\u4e00-\u9fff]", acc.name or "") is not None
            bad += not ok
            print(("  ok  " if ok else "  BAD ") + line(acc, 0))
    return 1 if bad else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["tree", "wait", "click", "type", "text", "states", "audit"])
    parser.add_argument("role", nargs="?")
    parser.add_argument("name", nargs="?")
    parser.add_argument("text", nargs="?")
    parser.add_argument("--app", default=APP)
    parser.add_argument("--in", dest="window")
    parser.add_argument("--under", help="ROLE:NAME of an object the one sought lies below")
    parser.add_argument("--nth", type=int, default=0)
    parser.add_argument("--action", help="the name of the action that click does")
    parser.add_argument("--gone", action="store_true")
    parser.add_argument("--timeout", type=float, default=60)
    args = parser.parse_args()
    if args.command == "tree":
        return tree(args)
    if args.command == "audit":
        return audit(args)
    if args.role is None or args.name is None:
        parser.print_usage(sys.stderr)
        return 2
    if args.command == "wait":
        if args.gone:
            return 0 if until(lambda: not find_all(args), args.timeout) else 1
        return 0 if one(args) else 1
    acc = one(args, only_showing=args.command != "click")
    if acc is None:
        return 1
    if args.command == "click":
        action = acc.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if args.action not in names and args.action is not None:
            print(f"a11y: no action '{args.action}' of {args.role} '{args.name}': {names}", file=sys.stderr)
            return 1
        return 0 if action.doAction(names.index(args.action) if args.action else 0) else 1
    if args.command == "type":
        return 0 if acc.queryEditableText().setTextContents(args.text or "") else 1
    if args.command == "text":
        text = acc.queryText()
        print(text.getText(0, -1))
        return 0
    print(" ".join(pyatspi.stateToString(s) for s in states(acc)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
