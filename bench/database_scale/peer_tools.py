"""Loads a DBC file with canmatrix or cantools and walks it, as the scale
benchmark's peers.

Arguments: tool ("canmatrix" or "cantools"), DBC file, walk repeats.
Prints one line: the CPU seconds of the load, the number of signals, the
CPU seconds of one walk over every frame and signal and their properties,
and the peak resident size of the process in KiB.
"""
import resource
import sys
import time


def load(tool, path):
    if tool == "canmatrix":
        import canmatrix.formats
        start = time.process_time()
        db = canmatrix.formats.loadp_flat(path)
        return db, time.process_time() - start
    import cantools
    start = time.process_time()
    db = cantools.database.load_file(path, strict=False)
    return db, time.process_time() - start


def walk_canmatrix(db):
    count = 0
    for frame in db.frames:
        (frame.name, frame.arbitration_id.id, frame.arbitration_id.extended, frame.size, frame.comment,
         frame.is_complex_multiplexed, frame.attributes.get("GenMsgCycleTime"))
        for signal in frame.signals:
            (signal.name, signal.start_bit, signal.size, signal.is_little_endian, signal.is_signed,
             signal.is_float, signal.factor, signal.offset, signal.min, signal.max, signal.initial_value,
             signal.unit, signal.comment, signal.is_multiplexer, signal.mux_val, signal.values)
            count += 1
    return count


def walk_cantools(db):
    count = 0
    for message in db.messages:
        (message.name, message.frame_id, message.is_extended_frame, message.length, message.comment,
         message.is_multiplexed(), message.cycle_time)
        for signal in message.signals:
            (signal.name, signal.start, signal.length, signal.byte_order, signal.is_signed,
             signal.is_float, signal.scale, signal.offset, signal.minimum, signal.maximum, signal.initial,
             signal.unit, signal.comment, signal.is_multiplexer, signal.multiplexer_ids, signal.choices)
            count += 1
    return count


def peak_resident_kib():
    """The peak of this process image (VmHWM); ru_maxrss would keep the peak
    of the image it was started from."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def main():
    tool, path, repeats = sys.argv[1], sys.argv[2], int(sys.argv[3])
    db, load_seconds = load(tool, path)
    walk = walk_canmatrix if tool == "canmatrix" else walk_cantools
    signals = 0
    start = time.process_time()
    for _ in range(repeats):
        signals = walk(db)
    walk_seconds = (time.process_time() - start) / max(repeats, 1)
    peak = peak_resident_kib()
    print(load_seconds, signals, walk_seconds, peak)


main()
