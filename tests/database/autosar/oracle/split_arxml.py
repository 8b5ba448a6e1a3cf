"""Splits an AUTOSAR file into two: the first half of its top-level
packages in FIRST, the rest in SECOND, each a whole document.

usage: split_arxml.py SOURCE FIRST SECOND"""
import copy
import sys

from lxml import etree


def split(source, first, second):
    tree = etree.parse(source)
    root = tree.getroot()
    ns = "{%s}" % etree.QName(root).namespace
    holder = root.find(ns + "AR-PACKAGES")
    if holder is None:
        holder = root.find(ns + "TOP-LEVEL-PACKAGES")
    packages = [p for p in holder if isinstance(p.tag, str)]
    half = (len(packages) + 1) // 2
    for target, keep in ((first, packages[:half]), (second, packages[half:])):
        part = copy.deepcopy(root)
        part_holder = part.find(holder.tag)
        for child in list(part_holder):
            part_holder.remove(child)
        for package in keep:
            part_holder.append(copy.deepcopy(package))
        etree.ElementTree(part).write(target, xml_declaration=True, encoding="UTF-8")


if __name__ == "__main__":
    split(sys.argv[1], sys.argv[2], sys.argv[3])
