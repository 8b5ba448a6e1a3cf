"""Prints what cantools reads of a database file as one JSON object: the
frames with identifier, extended flag, length, cycle time, senders and
receivers (of any of their signals), and their
signals with the start bit of the least significant bit (big-endian start
bits converted from cantools' most significant bit), length, byte order,
sign, scaling, limits, unit and multiplexing. For an AUTOSAR file each
signal also carries the SHORT-NAME of its system signal.

usage: cantools_view.py FILE"""
import json
import sys

import cantools


def lsb_start(start, length, big_endian):
    """The start bit of the least significant bit in the sawtooth numbering."""
    if not big_endian:
        return start
    position = start
    for _ in range(length - 1):
        position = position + 15 if position % 8 == 0 else position - 1
    return position


def system_signal_names(path):
    """I-SIGNAL SHORT-NAME -> SHORT-NAME of its system signal."""
    from lxml import etree

    root = etree.parse(path).getroot()
    ns = "{%s}" % etree.QName(root).namespace
    names = {}
    for signal in root.iter(ns + "I-SIGNAL"):
        name = signal.findtext(ns + "SHORT-NAME")
        ref = signal.findtext(ns + "SYSTEM-SIGNAL-REF")
        if name and ref:
            names[name.strip()] = ref.strip().split("/")[-1]
    return names


def view(path):
    db = cantools.database.load_file(path, strict=False)
    system = system_signal_names(path) if path.endswith(".arxml") else {}
    frames = []
    for message in db.messages:
        signals = []
        for s in message.signals:
            big = s.byte_order == "big_endian"
            signals.append({
                "name": s.name,
                "system": system.get(s.name, s.name),
                "start": lsb_start(s.start, s.length, big),
                "length": s.length,
                "big_endian": big,
                "signed": s.is_signed,
                "float": s.is_float,
                "scale": s.scale,
                "offset": s.offset,
                "minimum": s.minimum,
                "maximum": s.maximum,
                "unit": s.unit or "",
                "multiplexer": s.is_multiplexer,
                "multiplexer_ids": s.multiplexer_ids or [],
                "choices": bool(s.choices),
            })
        frames.append({
            "name": message.name,
            "id": message.frame_id,
            "extended": message.is_extended_frame,
            "length": message.length,
            "cycle_time": message.cycle_time,
            "senders": sorted(message.senders),
            "receivers": sorted({r for s in message.signals for r in s.receivers}),
            "signals": signals,
        })
    return {"frames": frames}


if __name__ == "__main__":
    print(json.dumps(view(sys.argv[1])))
