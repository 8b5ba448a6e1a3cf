"""Prints, as JSON, what the independent DBC reader sees in one file:
frames with identifier, extended flag, payload length and their signals."""
import contextlib
import json
import sys

import canmatrix.formats


def signal_record(s):
    if s.multiplex == "Multiplexor":
        mux = "switch"
    elif s.multiplex is None:
        mux = None
    else:
        mux = int(s.multiplex)
    return {
        "name": s.name,
        "start": s.get_startbit(bit_numbering=1, start_little=True),
        "length": int(s.size),
        "little": bool(s.is_little_endian),
        "signed": bool(s.is_signed),
        "float": bool(s.is_float),
        "factor": float(s.factor),
        "offset": float(s.offset),
        "min": float(s.min),
        "max": float(s.max),
        "unit": s.unit,
        "mux": mux,
    }


def main(path):
    # The reader reports lines it cannot parse on stdout: keep them apart.
    with contextlib.redirect_stdout(sys.stderr):
        db = canmatrix.formats.loadp_flat(path)
    frames = []
    for f in db.frames:
        frames.append({
            "name": f.name,
            "id": int(f.arbitration_id.id),
            "extended": bool(f.arbitration_id.extended),
            "size": int(f.size),
            "signals": [signal_record(s) for s in f.signals],
        })
    json.dump(frames, sys.stdout)


if __name__ == "__main__":
    main(sys.argv[1])
