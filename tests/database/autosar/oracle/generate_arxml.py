"""Writes a release 3.2.3 AUTOSAR file from a DBC file with canmatrix.

usage: generate_ar3.py DBC TARGET"""
import sys

import canmatrix.formats

if __name__ == "__main__":
    databases = canmatrix.formats.loadp(sys.argv[1])
    canmatrix.formats.dumpp(databases, sys.argv[2], arVersion="3.2.3")
