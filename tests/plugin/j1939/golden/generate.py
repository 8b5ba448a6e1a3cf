#!/usr/bin/python3
"""Writes the long golden traces of connection-mode transfers from the
J1939-21 rules: RTS (control 16: size, packets, packets per CTS, PGN), CTS
(17: packets allowed, next packet), data packets (sequence number and 7
bytes, the last padded with 0xFF) and EOMA (19: size, packets). The sender
(0x21) answers a CTS at once and sends one packet per millisecond; the
scripted receiver (0x42) answers 10 ms after the frame it waits for.

Run from this folder: /usr/bin/python3 generate.py"""

SENDER, RECEIVER, PGN = 0x21, 0x42, 0xEF00


def cm(src, dst, payload):
    return (0x1CEC0000 | dst << 8 | src, payload)


def dt(src, dst, payload):
    return (0x1CEB0000 | dst << 8 | src, payload)


def pgn_bytes(pgn):
    return [pgn & 0xFF, (pgn >> 8) & 0xFF, pgn >> 16]


def transfer(size, window):
    message = [i % 251 for i in range(size)]
    packets = (size + 6) // 7
    lines = [(0, cm(SENDER, RECEIVER, [16, size & 0xFF, size >> 8, packets, 0xFF] + pgn_bytes(PGN)))]
    t = 10
    next_packet = 1
    while next_packet <= packets:
        allowed = min(window, packets - next_packet + 1)
        lines.append((t, cm(RECEIVER, SENDER, [17, allowed, next_packet, 0xFF, 0xFF] + pgn_bytes(PGN))))
        for n in range(next_packet, next_packet + allowed):
            chunk = message[(n - 1) * 7:n * 7]
            chunk += [0xFF] * (7 - len(chunk))
            lines.append((t + n - next_packet, dt(SENDER, RECEIVER, [n] + chunk)))
        t += allowed - 1 + 10
        next_packet += allowed
    lines.append((t, cm(RECEIVER, SENDER, [19, size & 0xFF, size >> 8, packets, 0xFF] + pgn_bytes(PGN))))
    return lines


def write(name, comment, lines):
    with open(name, "w") as out:
        out.write("# " + comment + "\n")
        for t, (ident, payload) in lines:
            out.write("%d %08X %s\n" % (t, ident, " ".join("%02X" % b for b in payload)))


write("rts_cts_1785_window255.txt",
      "1785 bytes from 0x21 to 0x42 (PGN 0xEF00) in one window of 255 packets.",
      transfer(1785, 255))
write("rts_cts_1785_window16.txt",
      "1785 bytes from 0x21 to 0x42 (PGN 0xEF00) in windows of 16 packets.",
      transfer(1785, 16))
