"""Payloads cantools encodes from an AUTOSAR corpus file, one per frame
and multiplexer page, with the physical values of every signal encoded.
Signals are named after their system signal, the selector "selector".

usage: cantools_encode.py ARXML"""
import json
import sys

import cantools

from cantools_view import system_signal_names


def values_for(message, page):
    """Deterministic in-range values for the signals active on `page`."""
    values = {}
    for index, signal in enumerate(message.signals):
        if signal.is_multiplexer:
            values[signal.name] = page
            continue
        if signal.multiplexer_ids and page not in signal.multiplexer_ids:
            continue
        # A signed signal keeps to its non-negative half.
        top = (1 << (signal.length - (1 if signal.is_signed else 0))) - 1
        raw = (index * 5 + (page or 0) * 3 + 1) % (top + 1)
        values[signal.name] = raw * signal.scale + signal.offset
    return values


def main(path):
    db = cantools.database.load_file(path, strict=False)
    names = system_signal_names(path)
    frames = []
    for message in db.messages:
        if message.is_container:  # no signals of its own
            continue
        selectors = [s for s in message.signals if s.is_multiplexer]
        pages = sorted({i for s in message.signals for i in (s.multiplexer_ids or [])}) if selectors else [None]
        for page in pages:
            values = values_for(message, page)
            payload = db.encode_message(message.name, values, scaling=True, strict=False)
            decoded = db.decode_message(message.name, payload, decode_choices=False)
            frames.append({
                "name": message.name,
                "id": message.frame_id,
                "extended": message.is_extended_frame,
                "payload": list(payload),
                "values": {("selector" if s.is_multiplexer else names.get(s.name, s.name)): decoded[s.name]
                           for s in message.signals if s.name in values},
            })
    print(json.dumps({"frames": frames}))


if __name__ == "__main__":
    main(sys.argv[1])
