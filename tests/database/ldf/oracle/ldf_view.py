"""Prints, as one JSON object, what ldfparser reads of an LDF file in the
shape the LIN corpus test reads the imported database in: baud rate, frames
with publisher, subscribers and signal offsets, signals with width, initial
value and first physical encoding, nodes with their LIN values, schedules."""
import json
import sys

import ldfparser
from ldfparser import schedule as sch
from ldfparser.encoding import PhysicalValue
from ldfparser.parser import parse_ldf_to_dict


def physical(signal):
    enc = getattr(signal, "encoding_type", None)
    if enc is None:
        return None
    for conv in enc.get_converters():
        if isinstance(conv, PhysicalValue):
            return {"scale": conv.scale, "offset": conv.offset, "min": conv.phy_min, "max": conv.phy_max,
                    "unit": conv.unit or ""}
    return None


def entry(e):
    out = {"delay_ms": round(e.delay * 1000, 6)}
    if isinstance(e, sch.LinFrameEntry):
        f = e.frame
        if isinstance(f, ldfparser.frame.LinEventTriggeredFrame):
            out.update(type=2, frames=[x.name for x in f.frames], event_id=f.frame_id,
                       collision=f.collision_resolving_schedule_table.name
                       if f.collision_resolving_schedule_table else "")
        elif isinstance(f, ldfparser.frame.LinSporadicFrame):
            out.update(type=1, frames=[x.name for x in f.frames])
        else:
            out.update(type=0, frames=[f.name])
    elif isinstance(e, (sch.MasterRequestEntry, sch.SlaveResponseEntry)):
        out.update(type=0, frames=["MasterReq" if isinstance(e, sch.MasterRequestEntry) else "SlaveResp"])
    else:
        out.update(type=3, command=type(e).__name__)
    return out


def view(path):
    ldf = ldfparser.parse_ldf(path)
    frames = {}
    for f in ldf.get_unconditional_frames():
        subs = set()
        for _, s in f.signal_map:
            subs.update(n.name for n in s.subscribers)
        frames[f.name] = {"id": f.frame_id, "length": f.length,
                          "publisher": f.publisher.name if f.publisher else "",
                          "subscribers": sorted(subs),
                          "signals": {s.name: off for off, s in f.signal_map}}
    signals = {}
    for s in ldf.get_signals():
        init = s.init_value
        signals[s.name] = {"width": s.width, "init": init if isinstance(init, int) else None,
                           "init_bytes": list(init) if isinstance(init, (list, tuple)) else None,
                           "physical": physical(s)}
    nodes = {}
    master = ldf.get_master()
    nodes[master.name] = {"master": True, "timebase": master.timebase, "jitter": master.jitter}
    # Slave attributes as the file gives them: ldfparser fills missing ones
    # with defaults (initial NAD, P2_min) and LIN 1.3 diagnostic addresses.
    attributes = {a["name"]: a for a in parse_ldf_to_dict(path).get("node_attributes") or []}
    for n in ldf.get_slaves():
        v = {"master": False}
        a = attributes.get(n.name, {})
        for key in ("configured_nad", "initial_nad"):
            if key in a:
                v[key] = a[key]
        if "product_id" in a:
            v["supplier_id"] = a["product_id"]["supplier_id"]
            v["function_id"] = a["product_id"]["function_id"]
        for key in ("P2_min", "ST_min"):
            if key in a:
                v[key.lower()] = a[key]
        nodes[n.name] = v
    tables = [{"name": t.name, "entries": [entry(e) for e in t.schedule]} for t in ldf.get_schedule_tables()]
    return {"baud": ldf.get_baudrate(), "frames": frames, "signals": signals, "nodes": nodes, "schedules": tables}


print(json.dumps(view(sys.argv[1])))
