"""Decodes the same frames as the session benchmark with canmatrix.

Arguments: DBC file, frames file (lines "identifier payload-hex"), repeats.
Prints the number of signals decoded and the seconds the decoding took
(loading the DBC is not timed).
"""
import sys
import time

import canmatrix.formats

db = canmatrix.formats.loadp_flat(sys.argv[1])
by_id = {f.arbitration_id.id: f for f in db.frames}
frames = []
for line in open(sys.argv[2]):
    identifier, payload = line.split()
    frames.append((by_id[int(identifier)], bytes.fromhex(payload)))
repeats = int(sys.argv[3])
signals = 0
start = time.perf_counter()
for _ in range(repeats):
    for frame, data in frames:
        decoded = frame.decode(data)
        for value in decoded.values():
            value.phys_value
        signals += len(decoded)
elapsed = time.perf_counter() - start
print(signals, elapsed)
