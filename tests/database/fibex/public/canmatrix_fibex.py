"""Writes, with the independent reader (python3-canmatrix), the FIBEX file
it makes of one DBC file: canmatrix_fibex.py DBC OUT."""
import contextlib
import sys

import canmatrix.formats


def main(source, target):
    # The reader reports what it cannot handle on stdout: keep it apart.
    with contextlib.redirect_stdout(sys.stderr):
        databases = canmatrix.formats.loadp(source)
        canmatrix.formats.dumpp(databases, target, export_type="fibex")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
