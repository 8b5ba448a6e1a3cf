#!/usr/bin/python3
"""Checks written FIBEX documents: every ID attribute is unique and every
ID-REF names an ID of the same document. Prints one line per fault and exits
with 1 when there is any."""
import sys

from lxml import etree


def check(path):
    faults = []
    tree = etree.parse(path)
    ids = {}
    for element in tree.iter():
        value = element.get("ID")
        if value is None:
            continue
        if value in ids:
            faults.append("%s: ID %s twice (lines %d and %d)" % (path, value, ids[value], element.sourceline))
        ids[value] = element.sourceline
    for element in tree.iter():
        ref = element.get("ID-REF")
        if ref is not None and ref not in ids:
            faults.append("%s: line %d: ID-REF %s resolves nowhere" % (path, element.sourceline, ref))
    return faults


def main():
    faults = []
    for path in sys.argv[1:]:
        faults.extend(check(path))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
