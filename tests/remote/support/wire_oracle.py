#!/usr/bin/python3
"""Scripted stand-in peer of the remote client, written from the protocol's
byte tables alone: an endpoint service on TCP port 3580 and an RPC server on
an ephemeral port of one loopback address.

    wire_oracle.py ADDRESS SCRIPT RECORD

SCRIPT is a JSON object:
  "endpoint": {"listen": true, "answers": [text, ...]}   answers in order, the
      last one repeats; "{port}" stands for the RPC port; with "dripMs" and
      "dripForMs" a header line goes out every dripMs for dripForMs before
      the answer
  "stallConnection": n   the n-th RPC connection (from 1) is never read
  "replies": [reply, ...]   one per request in arrival order, then defaults
A reply: "status" (the operation's status), "out" ({field: value}, arrays as
hex), "bigEndian", "fault" (the header's status), "headerVersion",
"shortHeader", "callIdDelta", "otherCallFirst", "silent", "close" ("before"
or "after"), "rawBody" (hex), "arrayCounts" ({field: count}), "bodyLength"
(the header's body length, the body itself unchanged), "delayMs", "hold"
(the reply goes out only in front of the next request's reply),
"otherCallsForMs" (replies to another call, one a millisecond, for that
long first), "byteEveryMs" (the reply goes out one byte at a time, that
far apart).

RECORD receives one JSON object a line: {"event": "lookup", ...} for each
endpoint request and {"event": "request", ...} for each RPC request, written
before the answer goes out. The first line on standard output is
"ready <rpc port>".
"""
import json
import socket
import struct
import sys
import threading
import time
import uuid

INTERFACE = uuid.UUID("3d5295bd-e956-455a-8abd-c8721edbd64f")
ENDPOINT_PORT = 3580
DEFAULT_ANSWER = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nMapping={port}\r\n"

L, B, A = "long", "byte", "array"
IN, OUT, INOUT = "in", "out", "inout"

# op: (name, allowance, [(kind, field, direction)]) in marshalling order.
OPERATIONS = {
    0: ("SystemClose", 4, [(L, "SystemRef", IN)]),
    1: ("SystemOpen", 4, [(L, "SystemRef", INOUT)]),
    2: ("GetProperty", 16, [(L, "a_SessionRef", IN), (L, "PropertyID", IN), (L, "PropertySize", IN),
                            (A, "PropertyValue", INOUT)]),
    3: ("GetPropertySize", 8, [(L, "a_SessionRef", IN), (L, "PropertyID", IN), (L, "PropertySize", OUT)]),
    4: ("SetProperty", 16, [(L, "a_SessionRef", IN), (L, "PropertyID", IN), (L, "PropertySize", IN),
                            (A, "PropertyValue", IN)]),
    8: ("Blink", 8, [(L, "InterfaceRef", IN), (L, "Modifier", IN)]),
    9: ("GetVornPath", 12, [(L, "PathKind", IN), (L, "BufferSize", IN), (A, "Buffer", INOUT)]),
    10: ("GetFileSignature64", 43, [(B, "isDatabaseFile", IN), (L, "BaudRateHigh", IN), (L, "BaudRateLow", IN),
                                    (A, "filePath", IN), (L, "filePathLength", IN), (A, "signature", INOUT),
                                    (L, "bufLen", IN)]),
    11: ("GetVersion", 12, [(L, "major", INOUT), (L, "minor", INOUT), (L, "update", INOUT)]),
    12: ("dbOpenDatabase", 22, [(A, "DatabaseName", IN), (L, "nameLength", IN), (L, "DatabaseRef", INOUT)]),
    13: ("dbCloseDatabase", 8, [(L, "DatabaseRef", IN), (L, "Force", IN)]),
    14: ("dbGetProperty", 16, [(L, "DbObjectRef", IN), (L, "PropertyID", IN), (L, "PropertySize", IN),
                               (A, "PropertyValue", INOUT)]),
    15: ("dbGetPropertySize", 12, [(L, "DbObjectRef", IN), (L, "PropertyID", IN), (L, "PropertySize", INOUT)]),
    16: ("dbFindObject", 30, [(L, "ParentObjectRef", IN), (L, "qvClass", IN), (A, "ObjectName", IN),
                              (L, "nameLength", IN), (L, "DbObjectRef", INOUT)]),
    17: ("StartSelfTest", 4, [(L, "DeviceRef", IN)]),
    18: ("ProgressSelfTest", 8, [(L, "DeviceRef", IN), (L, "PercentProgressed", INOUT)]),
    19: ("StopSelfTest", 5, [(L, "DeviceRef", IN), (B, "Passed", INOUT)]),
    20: ("dbGetDatabaseList", 35, [(L, "SizeofAliasBuffer", IN), (A, "AliasBuffer", INOUT),
                                   (L, "SizeofFilepathBuffer", IN), (A, "FilepathBuffer", INOUT),
                                   (L, "NumberOfDatabases", INOUT)]),
    21: ("dbGetDatabaseListSizes", 8, [(L, "SizeofAliasBuffer", INOUT), (L, "SizeofFilepathBuffer", INOUT)]),
    22: ("dbIsDatabaseOpen", 10, [(L, "aliasLength", IN), (A, "aliasName", IN), (B, "isOpen", INOUT)]),
}

record_lock = threading.Lock()


def record(stream, entry):
    with record_lock:
        stream.write(json.dumps(entry) + "\n")
        stream.flush()


def read_exactly(conn, size):
    data = b""
    while len(data) < size:
        chunk = conn.recv(size - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def pad4(position):
    return (position + 3) // 4 * 4


def decode_request(op, body):
    """Fields of a request body by the operation table, with their positions."""
    name, allowance, params = OPERATIONS[op]
    fields, positions = {}, {}
    expected = allowance
    at = 0
    for kind, field, direction in params:
        if direction == OUT:
            continue
        if kind == L:
            at = pad4(at)
            positions[field] = at
            fields[field] = struct.unpack_from("<I", body, at)[0]
            at += 4
        elif kind == B:
            positions[field] = at
            fields[field] = body[at]
            at += 1
        else:
            positions[field] = at
            count = struct.unpack_from("<I", body, at)[0]
            positions[field + "@data"] = at + 4
            fields[field] = body[at + 4:at + 4 + count].hex()
            expected += 4 + count + (7 if count > 4000 else 0)
            at += 4 + count
    return name, fields, positions, expected, at


def encode_reply(op, request_fields, reply):
    """The reply body: the operation's out fields, then the status long."""
    order = ">" if reply.get("bigEndian") else "<"
    out = reply.get("out", {})
    counts = reply.get("arrayCounts", {})
    body = bytearray()
    for kind, field, direction in OPERATIONS[op][2]:
        if direction == IN:
            continue
        default = request_fields.get(field, 0 if kind != A else "")
        value = out.get(field, default)
        if kind == L:
            body += b"\0" * (pad4(len(body)) - len(body))
            body += struct.pack(order + "I", value & 0xFFFFFFFF)
        elif kind == B:
            body.append(value & 0xFF)
        else:
            data = bytes.fromhex(value)
            body += struct.pack(order + "I", counts.get(field, len(data))) + data
    body += b"\0" * (pad4(len(body)) - len(body))
    body += struct.pack(order + "i", reply.get("status", 0))
    return bytes(body)


def reply_header(reply, call_id, body_length):
    status = reply.get("fault", 0)
    body_length = reply.get("bodyLength", body_length)
    if reply.get("shortHeader"):
        return struct.pack("<I", status) + INTERFACE.bytes_le + struct.pack("<II", call_id, body_length)
    representation = b"\x00\x00\x00\x00" if reply.get("bigEndian") else b"\x10\x00\x00\x00"
    return (struct.pack("<I", status) + b"\0" * 16 + struct.pack("<III", call_id, body_length,
                                                                 reply.get("headerVersion", 2))
            + INTERFACE.bytes_le + representation)


class Oracle:
    def __init__(self, address, script, stream):
        self.address = address
        self.script = script
        self.stream = stream
        self.replies = list(script.get("replies", []))
        self.request_count = 0
        self.lookup_count = 0
        self.lock = threading.Lock()
        self.rpc = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.rpc.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.rpc.bind((address, script.get("rpcPort", 0)))
        self.rpc.listen(8)
        self.port = self.rpc.getsockname()[1]
        endpoint = script.get("endpoint", {})
        self.answers = endpoint.get("answers", [DEFAULT_ANSWER])
        self.drip_ms = endpoint.get("dripMs", 0)
        self.drip_for_ms = endpoint.get("dripForMs", 0)
        self.stall_connection = script.get("stallConnection", 0)
        self.connection_count = 0
        self.endpoint = None
        if endpoint.get("listen", True):
            self.endpoint = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.endpoint.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            self.endpoint.bind((address, ENDPOINT_PORT))
            self.endpoint.listen(8)

    def serve(self):
        if self.endpoint is not None:
            threading.Thread(target=self.accept, args=(self.endpoint, self.lookup), daemon=True).start()
        threading.Thread(target=self.accept, args=(self.rpc, self.connection), daemon=True).start()

    @staticmethod
    def accept(listener, handler):
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=handler, args=(conn,), daemon=True).start()

    def lookup(self, conn):
        conn.settimeout(5)
        data = b""
        try:
            while b"\r\n\r\n" not in data:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                data += chunk
        except socket.timeout:
            pass
        with self.lock:
            answer = self.answers[min(self.lookup_count, len(self.answers) - 1)]
            self.lookup_count += 1
        record(self.stream, {"event": "lookup", "request": data.decode("latin-1")})
        try:
            if self.drip_ms:
                conn.sendall(b"HTTP/1.0 200 OK\r\n")
                end = time.monotonic() + self.drip_for_ms / 1000.0
                while time.monotonic() < end:
                    conn.sendall(b"X-Wait: 1\r\n")
                    time.sleep(self.drip_ms / 1000.0)
            conn.sendall(answer.replace("{port}", str(self.port)).encode("latin-1"))
        except OSError:
            pass
        conn.close()

    def next_reply(self):
        with self.lock:
            index = self.request_count
            self.request_count += 1
        return self.replies[index] if index < len(self.replies) else {}

    def connection(self, conn):
        with self.lock:
            self.connection_count += 1
            stalled = self.connection_count == self.stall_connection
        if stalled:
            threading.Event().wait()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        held = []
        try:
            while self.serve_request(conn, held):
                pass
        except OSError:
            pass
        conn.close()

    def serve_request(self, conn, held):
        header = read_exactly(conn, 52)
        if header is None:
            return False
        op, = struct.unpack_from("<I", header, 0)
        call_id, body_length, version = struct.unpack_from("<III", header, 20)
        body = read_exactly(conn, body_length) if body_length else b""
        if body is None:
            return False
        entry = {"event": "request", "op": op, "callId": call_id, "bodyLength": body_length,
                 "headerVersion": version, "zeroField": header[4:20] == b"\0" * 16,
                 "interface": str(uuid.UUID(bytes_le=header[32:48])),
                 "dataRepresentation": struct.unpack_from("<I", header, 48)[0],
                 "header": header.hex(), "body": body.hex()}
        fields = {}
        if op in OPERATIONS:
            name, fields, positions, expected, used = decode_request(op, body)
            entry.update({"name": name, "fields": fields, "positions": positions,
                          "expectedLength": expected, "marshalledLength": used})
        reply = self.next_reply()
        record(self.stream, entry)
        if reply.get("close") == "before":
            return False
        if reply.get("silent"):
            return True
        if "rawBody" in reply:
            out = bytes.fromhex(reply["rawBody"])
        else:
            out = encode_reply(op, fields, reply) if op in OPERATIONS else struct.pack("<i", 0)
        if reply.get("delayMs"):
            time.sleep(reply["delayMs"] / 1000.0)
        if reply.get("otherCallFirst"):
            conn.sendall(reply_header({}, call_id + 1000, len(out)) + out)
        if reply.get("otherCallsForMs"):
            other = reply_header({}, call_id + 1000, len(out)) + out
            end = time.monotonic() + reply["otherCallsForMs"] / 1000.0
            while time.monotonic() < end:
                conn.sendall(other)
                time.sleep(0.001)
        message = reply_header(reply, call_id + reply.get("callIdDelta", 0), len(out)) + out
        if reply.get("hold"):
            held.append(message)
            return True
        while held:
            conn.sendall(held.pop(0))
        if reply.get("byteEveryMs"):
            for byte in message:
                conn.sendall(bytes([byte]))
                time.sleep(reply["byteEveryMs"] / 1000.0)
        else:
            conn.sendall(message)
        return reply.get("close") != "after"


def main():
    address, script_path, record_path = sys.argv[1:4]
    with open(script_path) as f:
        script = json.load(f)
    stream = open(record_path, "a")
    oracle = Oracle(address, script, stream)
    oracle.serve()
    sys.stdout.write("ready %d\n" % oracle.port)
    sys.stdout.flush()
    threading.Event().wait()


if __name__ == "__main__":
    main()
