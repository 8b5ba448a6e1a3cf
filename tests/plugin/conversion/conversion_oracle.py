"""canmatrix as the independent reader and writer of a DBC file's frames.

plan DBC SEED OUT: picks random values for every signal of every frame it can
  check and writes the frames canmatrix encodes from them:
    F name identifier extended length payload-hex
    S frame signal active value-hex
  A multiplexed frame gets one multiplexer value; its other dynamic signals
  are inactive. Frames are skipped (reported as "X name reason") when
  canmatrix cannot encode them alone or their signals overlap.
fixture SEED OUT: writes a DBC of random frames (CAN and CAN FD, standard
  and extended identifiers, multiplexed ones) with non-overlapping signals of
  both byte orders, signed, unsigned and float, 1 to 64 bits.
decode DBC FRAMES: reads lines "identifier extended payload-hex" and writes
  the physical value of every signal as canmatrix decodes it:
    V frame signal value-hex
"""
import random
import struct
import sys

import canmatrix.formats


def load(path):
    return canmatrix.formats.loadp_flat(path)


def lsb_position(sig):
    return sig.get_startbit(bit_numbering=1, start_little=True)


def bit_set(sig):
    """Positions (byte * 8 + bit) the signal occupies."""
    byte, bit = divmod(lsb_position(sig), 8)
    bits = set()
    for _ in range(sig.size):
        bits.add(byte * 8 + bit)
        bit += 1
        if bit == 8:
            bit = 0
            byte += 1 if sig.is_little_endian else -1
    return bits


def physical(sig, raw):
    return float(raw) * float(sig.factor) + float(sig.offset)


def random_raw(sig, rng):
    if sig.is_float:
        value = rng.uniform(-1.0, 1.0) * 2.0 ** rng.randint(-20, 20)
        if sig.size == 32:
            value = struct.unpack("<f", struct.pack("<f", value))[0]
        return value
    raw = rng.getrandbits(sig.size)
    if sig.size > 53:
        raw &= ~((1 << (sig.size - 53)) - 1)  # stays exact as a double
    if sig.is_signed and raw >> (sig.size - 1):
        raw -= 1 << sig.size
    return raw


def mux_value_of(sig):
    return sig.mux_val if sig.multiplex not in (None, "Multiplexor") else None


def plan(path, seed, out):
    rng = random.Random(seed)
    db = load(path)
    lines = []
    for frame in db.frames:
        reason = None
        if frame.is_complex_multiplexed:
            reason = "extended multiplexing"
        elif any(s.size < 1 or s.size > 64 or (s.is_float and s.size not in (32, 64)) for s in frame.signals):
            reason = "signal width"
        elif not frame.signals:
            reason = "no signals"
        if reason is None:
            mode = [s for s in frame.signals if s.multiplex == "Multiplexor"]
            chosen = None
            if mode:
                values = sorted({mux_value_of(s) for s in frame.signals if mux_value_of(s) is not None})
                chosen = rng.choice(values) if values else 0
            active = [s for s in frame.signals if mux_value_of(s) is None or mux_value_of(s) == chosen]
            taken = set()
            for s in active:
                bits = bit_set(s)
                if bits & taken or min(bits) < 0 or max(bits) >= frame.size * 8:
                    reason = "overlapping or outside signals"
                taken |= bits
        if reason is not None:
            lines.append("X %s %s" % (frame.name, reason.replace(" ", "_")))
            continue
        raws = {}
        for s in frame.signals:
            raws[s.name] = random_raw(s, rng)
        if mode:
            raws[mode[0].name] = chosen
            if chosen >= 1 << mode[0].size:
                lines.append("X %s multiplexer_value_too_wide" % frame.name)
                continue
        data = {s.name: raws[s.name] for s in active}
        payload = bytes(frame.encode(data))
        lines.append("F %s %d %d %d %s" % (frame.name, frame.arbitration_id.id,
                                          1 if frame.arbitration_id.extended else 0, frame.size,
                                          payload.hex() or "-"))
        for s in frame.signals:
            lines.append("S %s %s %d %s" % (frame.name, s.name, 1 if s in active else 0,
                                            physical(s, raws[s.name]).hex()))
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


def decode(path, frames_file):
    db = load(path)
    by_id = {}
    for frame in db.frames:
        by_id[(frame.arbitration_id.id, frame.arbitration_id.extended)] = frame
    for line in open(frames_file):
        identifier, extended, payload = line.split()
        frame = by_id.get((int(identifier), extended == "1"))
        if frame is None:
            print("U %s" % identifier)
            continue
        data = bytes.fromhex(payload) if payload != "-" else b""
        for name, decoded in frame.unpack(data).items():
            sig = frame.signal_by_name(name)
            print("V %s %s %s" % (frame.name, name, physical(sig, decoded.raw_value).hex()))


def random_signal(name, rng, free, frame_bits, multiplex=None):
    """A signal on free bits, or None when none was found."""
    for _ in range(200):
        kind = rng.choice(("signed", "unsigned", "unsigned", "float"))
        size = rng.choice((32, 64)) if kind == "float" else rng.choice(
            (1, 2, 3, 7, 8, 9, 12, 16, 17, 24, 31, 32, 33, 40, 48, 63, 64, rng.randint(1, 64)))
        little = rng.random() < 0.5
        factor, offset = "1", "0"
        if kind != "float" and rng.random() < 0.3:
            factor = rng.choice(("0.5", "0.1", "2", "0.01"))
            offset = rng.choice(("0", "-40", "10.5"))
        sig = canmatrix.Signal(name, size=size, is_little_endian=little, is_signed=(kind == "signed"),
                               is_float=(kind == "float"), multiplex=multiplex, factor=factor, offset=offset)
        start = rng.randrange(frame_bits)
        if rng.random() < 0.3:
            start -= start % 8
        try:
            sig.set_startbit(start, bitNumbering=1, startLittle=True)
        except Exception:
            continue
        bits = bit_set(sig)
        if min(bits) < 0 or max(bits) >= frame_bits or not bits <= free:
            continue
        return sig, bits
    return None


def fixture(seed, out):
    rng = random.Random(seed)
    db = canmatrix.CanMatrix()
    for i in range(16):
        fd = i % 2 == 0
        size = rng.choice((12, 16, 20, 24, 32, 48, 64, 64)) if fd else 8
        frame = canmatrix.Frame("Frame%d" % i, size=size,
                                arbitration_id=canmatrix.ArbitrationId(0x100 + 7 * i, extended=(i % 4 == 1)))
        frame.is_fd = fd
        free = set(range(size * 8))
        if i % 3 == 0:
            mode = canmatrix.Signal("Mode%d" % i, size=4, is_little_endian=(i % 2 == 0), is_signed=False,
                                    multiplex="Multiplexor")
            mode.set_startbit(4, bitNumbering=1, startLittle=True)
            frame.add_signal(mode)
            free -= bit_set(mode)
        count = rng.randint(3, 12 if fd else 5)
        for k in range(count):
            made = random_signal("S%d_%d" % (i, k), rng, free, size * 8)
            if made:
                frame.add_signal(made[0])
                free -= made[1]
        if i % 3 == 0:
            for value in range(3):
                group_free = set(free)
                for k in range(rng.randint(1, 3)):
                    made = random_signal("M%d_%d_%d" % (i, value, k), rng, group_free, size * 8, multiplex=value)
                    if made:
                        frame.add_signal(made[0])
                        group_free -= made[1]
        db.add_frame(frame)
    canmatrix.formats.dumpp({"": db}, out)


if __name__ == "__main__":
    if sys.argv[1] == "fixture":
        fixture(int(sys.argv[2]), sys.argv[3])
        sys.exit(0)
    if sys.argv[1] == "plan":
        plan(sys.argv[2], int(sys.argv[3]), sys.argv[4])
    else:
        decode(sys.argv[2], sys.argv[3])
