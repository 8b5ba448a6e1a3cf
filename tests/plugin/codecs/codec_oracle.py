"""Independent check of single-signal layouts with canmatrix.

Reads lines "start bits order type length value hex" (start bit of the least
significant bit, bit p = bit p%8 of byte p//8; order 0 little-endian; type 0
signed, 1 unsigned, 2 float; value an integer or a float in hex notation;
hex the payload our codec wrote on a zero payload). Writes per line the
payload canmatrix encodes for the value and the raw value canmatrix decodes
from our payload.
"""
import sys

import canmatrix


def make_frame(start, bits, order, kind, length):
    sig = canmatrix.Signal(
        "s",
        size=bits,
        is_little_endian=(order == 0),
        is_signed=(kind == 0),
        is_float=(kind == 2),
    )
    sig.set_startbit(start, bitNumbering=1, startLittle=True)
    frame = canmatrix.Frame("f", size=length)
    frame.add_signal(sig)
    return frame


def main():
    for line in open(sys.argv[1]):
        start, bits, order, kind, length, value, ours = line.split()
        start, bits, order, kind, length = map(int, (start, bits, order, kind, length))
        value = float.fromhex(value) if kind == 2 else int(value)
        frame = make_frame(start, bits, order, kind, length)
        encoded = bytes(frame.encode({"s": value})).hex()
        raw = frame.unpack(bytes.fromhex(ours))["s"].raw_value
        shown = float(raw).hex() if kind == 2 else str(int(raw))
        print(encoded, shown)


main()
