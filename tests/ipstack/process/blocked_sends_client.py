# A client of a stack process over the wire, without a root connection:
# it initialises the kit stack, opens a loopback listener that never
# accepts, and on each of `count` further connections sends more than the
# connection takes, so that every send waits in the stack. Once the stack
# shows them all waiting it prints "blocked", waits for a line on its
# standard input and ends without detaching anything.
#   blocked_sends_client.py <generated python> <hex address> <count> <port>
import os, socket, sys, threading
sys.path.insert(0, sys.argv[1])
from thrift.protocol import TBinaryProtocol, TMultiplexedProtocol
from thrift.transport import TSocket, TTransport
from kelvrnipstack import IpcControl, IpStack

address = bytes.fromhex(sys.argv[2]).decode()
count = int(sys.argv[3])
port = int(sys.argv[4])

def attached():
    raw = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    raw.connect(address)
    sock = TSocket.TSocket()
    sock.setHandle(raw)
    protocol = TBinaryProtocol.TBinaryProtocol(TTransport.TFramedTransport(sock))
    control = IpcControl.Client(TMultiplexedProtocol.TMultiplexedProtocol(protocol, "ipccontrol"))
    control.AttachClient(os.getpid(), False)
    return IpStack.Client(TMultiplexedProtocol.TMultiplexedProtocol(protocol, "ip"))

loopback = b"\2\0" + port.to_bytes(2, "big") + b"\x7f\0\0\1" + b"\0" * 8
first = attached()
first.InitializeIpStack('{"vornInterfaces": []}')
listener = first.socket(2, 1, 0).retval
assert first.bind(listener, loopback).retval == 0
assert first.listen(listener, count).retval == 0
connections = []
for i in range(count):
    ip = attached()
    s = ip.socket(2, 1, 0).retval
    assert ip.connect(s, loopback).retval == 0
    connections.append((ip, s))
payload = b"x" * (4 << 20)
for ip, s in connections:
    threading.Thread(target=ip.sendto, args=(s, payload, 0, b""), daemon=True).start()
while first.IpStackGetProperty(0x6003).decode().count("Task sleeping on send queue") < count:
    pass
print("blocked", flush=True)
sys.stdin.readline()
os._exit(0)
