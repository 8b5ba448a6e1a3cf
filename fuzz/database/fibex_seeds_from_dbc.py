#!/usr/bin/python3
"""Seeds of the FIBEX fuzz target: FIBEX that canmatrix writes from DBC files.

Usage: fibex_seeds_from_dbc.py DBC_FOLDER OUT_FOLDER

canmatrix leaves the VERSION attribute out, which ends an import at once,
writes its channel without the ID its cluster refers to, which discards the
cluster, and puts its units straight into ho:UNIT-SPEC; the seeds get
VERSION="3.1.0", the channel ID and an ho:UNITS element so the reader goes
through frames, PDUs and signals. Results above 256 KiB are dropped: they
would slow every run down.
"""
import contextlib
import glob
import io
import os
import re
import sys

with contextlib.redirect_stdout(io.StringIO()):  # it lists the formats it lacks
    import canmatrix.formats

MAX_SEED = 256 * 1024


def readable(text):
    text = text.replace(b"<fx:FIBEX ", b'<fx:FIBEX VERSION="3.1.0" ', 1)
    match = re.search(rb'<fx:CHANNEL-REF ID-REF="([^"]*)"', text)
    if match:
        text = text.replace(b"<fx:CHANNEL>", b'<fx:CHANNEL ID="' + match.group(1) + b'">', 1)
    text = text.replace(b"<ho:UNIT-SPEC>", b"<ho:UNIT-SPEC><ho:UNITS>", 1)
    return text.replace(b"</ho:UNIT-SPEC>", b"</ho:UNITS></ho:UNIT-SPEC>", 1)


def main(source_folder, out_folder):
    for source in sorted(glob.glob(os.path.join(source_folder, "*.dbc"))):
        target = os.path.join(out_folder, "canmatrix_" + os.path.basename(source)[:-4] + ".xml")
        try:
            with contextlib.redirect_stdout(io.StringIO()):
                canmatrix.formats.dumpp(canmatrix.formats.loadp(source), target, export_type="fibex")
        except Exception as error:  # a DBC canmatrix cannot convert gives no seed
            print("fibex seeds: %s skipped (%s)" % (source, error), file=sys.stderr)
            continue
        if os.path.getsize(target) > MAX_SEED:
            os.remove(target)
            continue
        with open(target, "rb") as f:
            text = f.read()
        with open(target, "wb") as f:
            f.write(readable(text))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
