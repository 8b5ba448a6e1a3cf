"""Prints what ldfparser reads of each LDF file given: one JSON object per
line with the names of nodes, signals, frames, event-triggered and sporadic
frames, and schedule tables with their entry counts; or the parse error."""
import json
import sys

import ldfparser


def describe(path):
    try:
        ldf = ldfparser.parse_ldf(path)
    except Exception as error:  # the oracle's own failure is reported
        return {"path": path, "error": str(error)}
    tables = ldf.get_schedule_tables()
    return {
        "path": path,
        "master": ldf.get_master().name if ldf.get_master() else "",
        "slaves": sorted(s.name for s in ldf.get_slaves()),
        "signals": sorted(s.name for s in ldf.get_signals()),
        "frames": sorted(f.name for f in ldf.get_unconditional_frames()),
        "event_triggered_frames": sorted(f.name for f in ldf.get_event_triggered_frames()),
        "sporadic_frames": sorted(f.name for f in ldf.get_sporadic_frames()),
        "schedule_tables": [[t.name, len(t.schedule)] for t in tables],
    }


for argument in sys.argv[1:]:
    print(json.dumps(describe(argument)))
