"""The LDF conversion oracle: for every unconditional frame of an LDF file
whose signals are scalars, raw values inside each signal's encoding, their
physical values, ldfparser's encode_raw bytes of them, the mask of the bits
the signals cover, and the raw values decode_raw reads back. One JSON object."""
import json
import sys

import ldfparser
from ldfparser.encoding import PhysicalValue


def raw_range(signal):
    enc = getattr(signal, "encoding_type", None)
    if enc is not None:
        for conv in enc.get_converters():
            if isinstance(conv, PhysicalValue):
                return conv.phy_min, conv.phy_max, conv.scale, conv.offset
    return 0, (1 << signal.width) - 1, 1.0, 0.0


def main(path, seed):
    ldf = ldfparser.parse_ldf(path)
    frames = []
    for frame in ldf.get_unconditional_frames():
        if frame.frame_id in (60, 61) or any(s.is_array() for _, s in frame.signal_map):
            continue
        raws, signals, mask = {}, [], [0] * frame.length
        for k, (offset, signal) in enumerate(frame.signal_map):
            lo, hi, scale, offset_value = raw_range(signal)
            raw = lo + (seed * 31 + k * 17 + 7) % (hi - lo + 1)
            raws[signal.name] = raw
            signals.append({"name": signal.name, "raw": raw, "physical": raw * scale + offset_value})
            for bit in range(offset, offset + signal.width):
                mask[bit // 8] |= 1 << (bit % 8)
        data = frame.encode_raw(raws)
        frames.append({"name": frame.name, "id": frame.frame_id, "length": frame.length, "signals": signals,
                       "bytes": list(data), "mask": mask, "decoded": frame.decode_raw(data)})
    print(json.dumps({"frames": frames}))


main(sys.argv[1], int(sys.argv[2]))
