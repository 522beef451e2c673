#!/usr/bin/python3
"""Prints the accessibility tree of one application as assistive technology sees it.

    atspi_tree.py PID [SECONDS]

Waits up to SECONDS (default 10) for an application of that process on the AT-SPI
registry, then prints one line per object, indented by depth:
    role|name|description|value
where value is the Value interface's current value, empty when the object has none.
Exit status 0 when the application was found, 1 when not.
"""
import sys
import time

import pyatspi


def describe(obj, depth, out):
    try:
        role = obj.getRoleName()
        name = obj.name or ""
        description = obj.description or ""
    except Exception:  # an object that went away meanwhile
        return
    value = ""
    try:
        v = obj.queryValue()
        value = "%g" % v.currentValue
    except Exception:
        pass
    out.append("%s%s|%s|%s|%s" % ("  " * depth, role, name, description, value))
    try:
        count = obj.childCount
    except Exception:
        count = 0
    for i in range(count):
        try:
            child = obj.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            describe(child, depth + 1, out)


def main():
    pid = int(sys.argv[1])
    timeout = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    deadline = time.monotonic() + timeout
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid and app.childCount > 0:
                    out = []
                    describe(app, 0, out)
                    print("\n".join(out))
                    return 0
            except Exception:
                continue
        if time.monotonic() > deadline:
            return 1
        time.sleep(0.2)


if __name__ == "__main__":
    sys.exit(main())
