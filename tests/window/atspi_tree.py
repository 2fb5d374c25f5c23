#!/usr/bin/python3
"""Prints the accessible tree of one program, as a screen reader reads it over AT-SPI.

usage: atspi_tree.py PROGRAM-NAME [SECONDS]

One line per object: its depth in two-space steps, then role|name|description. Waits up
to SECONDS (5) for the program to appear on the accessibility bus; exits 1 if it does not.
"""
import sys
import time

import pyatspi


def show(node, depth, out):
    out.append("%s%s|%s|%s" % ("  " * depth, node.getRoleName(), node.name or "",
                               node.description or ""))
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is not None:
            show(child, depth + 1, out)


def main():
    name = sys.argv[1]
    deadline = time.monotonic() + (float(sys.argv[2]) if len(sys.argv) > 2 else 5)
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            application = desktop.getChildAtIndex(index)
            # The program's frames arrive a moment after it joins the bus.
            if application is not None and application.name == name and application.childCount:
                out = []
                show(application, 0, out)
                print("\n".join(out))
                return 0
        if time.monotonic() > deadline:
            print("atspi_tree: %s is not on the accessibility bus" % name, file=sys.stderr)
            return 1
        time.sleep(0.1)


if __name__ == "__main__":
    sys.exit(main())
