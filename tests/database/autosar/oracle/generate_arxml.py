"""Writes an AUTOSAR file from a DBC file with canmatrix, release 3.2.3
unless another version is given (canmatrix writes 4.x for "4.1.0").

usage: generate_arxml.py DBC TARGET [VERSION]"""
import sys

import canmatrix.formats

if __name__ == "__main__":
    databases = canmatrix.formats.loadp(sys.argv[1])
    version = sys.argv[3] if len(sys.argv) > 3 else "3.2.3"
    canmatrix.formats.dumpp(databases, sys.argv[2], arVersion=version)
