import json, os, socket, sys
sys.path.insert(0, sys.argv[1])
from thrift.protocol import TBinaryProtocol, TMultiplexedProtocol
from thrift.transport import TSocket, TTransport
from kelvrnipstack import IpcControl, IpStack
from kelvrnipstack.ttypes import IpcException, qvfd_set, qvtimeval, AddrInfo

padded = bytes.fromhex(sys.argv[2]).decode()
finite = len(sys.argv) > 3 and sys.argv[3] == "finite"
result = {}
raw = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
try:
    raw.connect(padded.rstrip("\0"))
    result["unpadded"] = "connected"
except OSError as e:
    result["unpadded"] = e.__class__.__name__
raw.close()
raw = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
raw.connect(padded)
raw.settimeout(60)
sock = TSocket.TSocket()
sock.setHandle(raw)
transport = TTransport.TFramedTransport(sock)
protocol = TBinaryProtocol.TBinaryProtocol(transport)
control = IpcControl.Client(TMultiplexedProtocol.TMultiplexedProtocol(protocol, "ipccontrol"))
ip = IpStack.Client(TMultiplexedProtocol.TMultiplexedProtocol(protocol, "ip"))

def call(name, f):
    try:
        result[name] = f()
    except IpcException as e:
        result[name] = {"err": e.code, "json": json.loads(e.description)}
    except Exception as e:
        result[name] = {"exception": e.__class__.__name__}

def sockerr(r):
    return {"retval": r.retval, "code": r.status.code}

control.AttachClient(os.getpid(), False)
call("before", lambda: ip.socket(2, 1, 0).retval)
ip.InitializeIpStack('{"vornInterfaces": []}')
call("initialized", ip.IsIpStackInitialized)
ip.TestIpcWrite(b"\0a\0")
call("TestIpcRead", lambda: ip.TestIpcRead(-1).hex())
call("TestIpcWriteWithSharedMem", lambda: ip.TestIpcWriteWithSharedMem(-1))
call("TestIpcReadWithSharedMem", lambda: ip.TestIpcReadWithSharedMem(100))
call("IpStackGetProperty", lambda: ip.IpStackGetProperty(0x6000).hex())
def info():
    vlans = ip.IpStackGetInfo().vlans
    if not vlans:
        return []
    v = vlans[0]
    a = v.ipAddresses[0]
    return [v.vornInterfaceName, v.vlanName, v.macAddress, v.mtu, v.operationalStatus, v.ifIndex,
            a.family, a.address, a.netmask, a.prefixLen, a.scopeId, len(v.gatewayAddresses)]
call("IpStackGetInfo", info)
call("NetIfGetProperty", lambda: ip.NetIfGetProperty(-1, 0x500).hex())
call("NetIfSetProperty", lambda: ip.NetIfSetProperty(0, 0x507, b"\0"))
call("NetIfAddIPsecPolicy", lambda: ip.NetIfAddIPsecPolicy(0, b"10.0.0.1", 99))
call("NetIfStartIPsecPolicy", lambda: ip.NetIfStartIPsecPolicy(0, -7))
call("socket", lambda: sockerr(ip.socket(2, 1, 0)))
s = result["socket"]["retval"] if isinstance(result["socket"], dict) and "retval" in result["socket"] else 30
call("bind", lambda: sockerr(ip.bind(s, b"\2\0\0\x50" + b"\0" * 12)))
call("accept -1", lambda: sockerr(ip.accept(s, -1).sockErr))
def accept0():
    r = ip.accept(s, 0)
    return [r.sockErr.retval, r.sockErr.status.code, r.addr.hex(), r.addrlenRequired]
call("accept 0", accept0)
call("connect", lambda: sockerr(ip.connect(s, b"")))
call("listen", lambda: sockerr(ip.listen(s, -1)))
call("sendto", lambda: sockerr(ip.sendto(s, b"\0\0", 0, b"")))
call("sendto_sharedmem over", lambda: sockerr(ip.sendto_sharedmem(s, 5242881, 0, b"")))
call("sendto_sharedmem -1", lambda: sockerr(ip.sendto_sharedmem(s, -1, 0, b"")))
call("sendto_sharedmem 0", lambda: sockerr(ip.sendto_sharedmem(s, 0, 0, b"")))
call("recvfrom", lambda: ip.recvfrom(s, 4, 0, 0).data.hex())
call("recvfrom -1", lambda: ip.recvfrom(s, -1, 0, 0).data.hex())
def recvshm():
    r = ip.recvfrom_sharedmem(s, 5242880, 0x4000, 16)
    return [r.sockErr.retval, r.sockErr.status.code, r.size, len(r.addr), r.addrlenRequired]
call("recvfrom_sharedmem", recvshm)
call("setsockopt", lambda: sockerr(ip.setsockopt(s, 13, 260, b"\1\0\0\0")))
def getsockopt():
    r = ip.getsockopt(s, 13, 262, 4)
    return [r.optval.hex(), r.optlenRequired]
call("getsockopt", getsockopt)
call("getsockopt -1", lambda: ip.getsockopt(s, 13, 262, -1).optval.hex())
call("getsockname", lambda: ip.getsockname(s, 16).addr.hex())
call("getpeername", lambda: [ip.getpeername(s, 0).addr.hex(), ip.getpeername(s, 0).addrlenRequired])
call("shutdown", lambda: sockerr(ip.shutdown(s, 2)))
def select():
    # A real stack with nothing to read waits without end: "finite" waits
    # 0.2 s here and in recv_tcp_high_level. Only sockets of this client
    # may be named: its one socket, twice.
    if finite:
        r = ip.select(qvfd_set(2, [s, s]), qvfd_set(0, []), qvfd_set(0, []), False, qvtimeval(0, 200000))
    else:
        r = ip.select(qvfd_set(2, [s, s]), qvfd_set(0, []), qvfd_set(0, []), True, qvtimeval(5, 0))
    return [r.sockErr.retval, r.readfds.fd_count, r.readfds.fd_array]
call("select", select)
call("select beyond", lambda: ip.select(qvfd_set(2, [s]), qvfd_set(0, []), qvfd_set(0, []), False,
                                        qvtimeval(0, 0)).sockErr.retval)
call("recv_tcp_high_level", lambda: ip.recv_tcp_high_level(s, 0, 1, 200 if finite else -1).size)
call("sendto_high_level -1", lambda: ip.sendto_high_level(s, -1, b"", 0).sentSize)
call("recv_udp_high_level over", lambda: ip.recv_udp_high_level(s, 5242881, 0, 0).size)
call("inet_addr", lambda: ip.inet_addr("1.2.3.4"))
call("inet_ntoa", lambda: ip.inet_ntoa(-1))
def aton():
    r = ip.inet_aton("1.2.3.4", 4)
    return [r.retval, r.dst.hex(), r.dstSizeRequired]
call("inet_aton", aton)
def ntop():
    r = ip.inet_ntop(10, b"\0" * 15 + b"\1", 46)
    return [r.sockErr.retval, r.dst.rstrip("\0"), len(r.dst), r.dstSizeRequired]
call("inet_ntop", ntop)
call("inet_pton", lambda: sockerr(ip.inet_pton(2, "ignored", 4, True).sockErr))
def gai():
    r = ip.getaddrinfo("node", False, "80", True, AddrInfo(1, 2, 1, 6, 16, b"\5" * 16, "name"))
    return [r.sockErr.retval, r.sockErr.status.code, r.sockErr.status.json, len(r.results)]
call("getaddrinfo", gai)
def gni():
    r = ip.getnameinfo(b"", 0, 8, 0)
    return [r.sockErr.retval, r.host, r.serv.rstrip("\0"), len(r.serv)]
call("getnameinfo", gni)
call("close", lambda: sockerr(ip.close(s)))
# Its answer arrives also when this detach ends the stack process.
control.DetachClient()
print(json.dumps(result))
