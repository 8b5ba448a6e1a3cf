// python3-thrift as an independent client of the real "ip" handler: code
// generated from the interface definition, over the NUL-padded abstract
// address, every method with boundary values.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include <nlohmann/json.hpp>

#include "MockIpStack.h"
#include "ServerTestSupport.h"
#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/ipc/tIpcHandlerIpStack.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"

namespace ipcservertest {
namespace {

using ::testing::_;
using ::testing::IsNull;
using ::testing::NotNull;
using ::testing::Return;
using ::testing::StrEq;

constexpr char kClient[] = R"PY(
import json, os, socket, sys
sys.path.insert(0, sys.argv[1])
from thrift.protocol import TBinaryProtocol, TMultiplexedProtocol
from thrift.transport import TSocket, TTransport
from kelvrnipstack import IpcControl, IpStack
from kelvrnipstack.ttypes import IpcException, qvfd_set, qvtimeval, AddrInfo

padded = bytes.fromhex(sys.argv[2]).decode()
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
    v = ip.IpStackGetInfo().vlans[0]
    a = v.ipAddresses[0]
    return [v.vornInterfaceName, v.vlanName, v.macAddress, v.mtu, v.operationalStatus, v.ifIndex,
            a.family, a.address, a.netmask, a.prefixLen, a.scopeId, len(v.gatewayAddresses)]
call("IpStackGetInfo", info)
call("NetIfGetProperty", lambda: ip.NetIfGetProperty(-1, 0x500).hex())
call("NetIfSetProperty", lambda: ip.NetIfSetProperty(0, 0x507, b"\0"))
call("NetIfAddIPsecPolicy", lambda: ip.NetIfAddIPsecPolicy(0, b"10.0.0.1", 99))
call("NetIfStartIPsecPolicy", lambda: ip.NetIfStartIPsecPolicy(0, -7))
call("socket", lambda: sockerr(ip.socket(2, 1, 0)))
call("bind", lambda: sockerr(ip.bind(30, b"\2\0\0\x50" + b"\0" * 12)))
call("accept -1", lambda: sockerr(ip.accept(30, -1).sockErr))
def accept0():
    r = ip.accept(30, 0)
    return [r.sockErr.retval, r.sockErr.status.code, r.addr.hex(), r.addrlenRequired]
call("accept 0", accept0)
call("connect", lambda: sockerr(ip.connect(30, b"")))
call("listen", lambda: sockerr(ip.listen(30, -1)))
call("sendto", lambda: sockerr(ip.sendto(30, b"\0\0", 0, b"")))
call("sendto_sharedmem over", lambda: sockerr(ip.sendto_sharedmem(30, 5242881, 0, b"")))
call("sendto_sharedmem -1", lambda: sockerr(ip.sendto_sharedmem(30, -1, 0, b"")))
call("sendto_sharedmem 0", lambda: sockerr(ip.sendto_sharedmem(30, 0, 0, b"")))
call("recvfrom", lambda: ip.recvfrom(30, 4, 0, 0).data.hex())
call("recvfrom -1", lambda: ip.recvfrom(30, -1, 0, 0).data.hex())
def recvshm():
    r = ip.recvfrom_sharedmem(30, 5242880, 0x4000, 16)
    return [r.sockErr.retval, r.sockErr.status.code, r.size, len(r.addr), r.addrlenRequired]
call("recvfrom_sharedmem", recvshm)
call("setsockopt", lambda: sockerr(ip.setsockopt(30, 13, 260, b"\1\0\0\0")))
def getsockopt():
    r = ip.getsockopt(30, 13, 262, 4)
    return [r.optval.hex(), r.optlenRequired]
call("getsockopt", getsockopt)
call("getsockopt -1", lambda: ip.getsockopt(30, 13, 262, -1).optval.hex())
call("getsockname", lambda: ip.getsockname(30, 16).addr.hex())
call("getpeername", lambda: [ip.getpeername(30, 0).addr.hex(), ip.getpeername(30, 0).addrlenRequired])
call("shutdown", lambda: sockerr(ip.shutdown(30, 2)))
def select():
    r = ip.select(qvfd_set(2, [30, 31]), qvfd_set(0, []), qvfd_set(0, []), True, qvtimeval(5, 0))
    return [r.sockErr.retval, r.readfds.fd_count, r.readfds.fd_array]
call("select", select)
call("select beyond", lambda: ip.select(qvfd_set(2, [30]), qvfd_set(0, []), qvfd_set(0, []), False,
                                        qvtimeval(0, 0)).sockErr.retval)
call("recv_tcp_high_level", lambda: ip.recv_tcp_high_level(30, 0, 1, -1).size)
call("sendto_high_level -1", lambda: ip.sendto_high_level(30, -1, b"", 0).sentSize)
call("recv_udp_high_level over", lambda: ip.recv_udp_high_level(30, 5242881, 0, 0).size)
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
call("close", lambda: sockerr(ip.close(30)))
control.DetachClient()
print(json.dumps(result))
)PY";

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

class IpStackPythonWireTest : public ::testing::Test {
protected:
    void SetUp() override { KEL_REQUIRE_NETNS(); }

    std::shared_ptr<StrictMockIpStack> stack =
        std::make_shared<StrictMockIpStack>();
};

TEST_F(IpStackPythonWireTest, EveryMethodWithBoundaryValues) {
    tServedServer served("python", MakeIpcHandlerIpStack, stack);
    StrictMockNetIf netIf;
    StrictMockIPsec ipsec;
    EXPECT_CALL(*stack, Initialize(_));
    EXPECT_CALL(*stack, GetProperty(0x6000)).WillOnce(Return(std::string("\0\1\0", 3)));
    EXPECT_CALL(*stack, GetInfo(_)).WillOnce([](tIpStackInfo& info) {
        info.vlans.push_back({"ENET1", "vlan1", "02:00:00:00:00:02", 1500, 1, 2, {{10, "fe80::2", "ffff::", 64}}, {}});
    });
    EXPECT_CALL(*stack, GetNetIf(0xFFFFFFFF)).WillOnce(Return(&netIf));
    EXPECT_CALL(*stack, GetNetIf(0)).WillRepeatedly(Return(&netIf));
    EXPECT_CALL(netIf, GetProperty(0x500)).WillOnce(Return(std::string("\0\0\x05\xdc", 4)));
    EXPECT_CALL(netIf, SetProperty(0x507, std::string("\0", 1)));
    EXPECT_CALL(netIf, GetIPsec()).WillRepeatedly(Return(&ipsec));
    EXPECT_CALL(ipsec, AddPolicy("10.0.0.1", 99u)).WillOnce(Return(-7));
    EXPECT_CALL(ipsec, StartPolicy(-7));
    EXPECT_CALL(*stack, socket(2, 1, 0, _)).WillOnce(Return(30));
    EXPECT_CALL(*stack, bind(30, NotNull(), 16, _)).WillOnce([](int, const qvsockaddr* name, int, kelerr::Status&) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(name), 16), std::string("\2\0\0\x50", 4) + std::string(12, '\0'));
        return 0;
    });
    EXPECT_CALL(*stack, accept(30, IsNull(), IsNull(), _)).WillOnce([](int, qvsockaddr*, int*, kelerr::Status& st) {
        FailWith(st, -13860);
        return -1;
    });
    EXPECT_CALL(*stack, connect(30, IsNull(), 0, _)).WillOnce([](int, const qvsockaddr*, int, kelerr::Status& st) {
        FailWith(st, -13822);
        return -1;
    });
    EXPECT_CALL(*stack, listen(30, -1, _)).WillOnce(Return(0));
    EXPECT_CALL(*stack, sendto(30, NotNull(), 2, 0, IsNull(), 0, _))
        .WillOnce([](int, const void* data, int, int, const qvsockaddr*, int, kelerr::Status&) {
            EXPECT_EQ(std::memcmp(data, "\0\0", 2), 0);
            return 2;
        });
    // sendto_sharedmem of 0 bytes: the block's start, length 0.
    EXPECT_CALL(*stack, sendto(30, NotNull(), 0, 0, IsNull(), 0, _)).WillOnce(Return(0));
    EXPECT_CALL(*stack, recvfrom(30, NotNull(), 4, 0, IsNull(), IsNull(), _))
        .WillOnce([](int, void* buffer, int, int, qvsockaddr*, int*, kelerr::Status&) {
            std::memcpy(buffer, "ab", 2);
            return 2;
        });
    EXPECT_CALL(*stack, recvfrom(30, NotNull(), 5242880, 0x4000, NotNull(), NotNull(), _))
        .WillOnce([](int, void*, int, int, qvsockaddr*, int*, kelerr::Status& st) {
            FailWith(st, -13860);
            return -1;
        });
    EXPECT_CALL(*stack, setsockopt(30, 13, 260, NotNull(), 4, _)).WillOnce(Return(0));
    EXPECT_CALL(*stack, getsockopt(30, 13, 262, NotNull(), NotNull(), _))
        .WillOnce([](int, int, int, void* value, int*, kelerr::Status&) {
            std::memcpy(value, "\x01\x02\x03\x04", 4);
            return 0;
        });
    EXPECT_CALL(*stack, getsockname(30, NotNull(), NotNull(), _)).WillOnce(Return(0));
    EXPECT_CALL(*stack, getpeername(30, IsNull(), IsNull(), _)).Times(2).WillRepeatedly(Return(0));
    EXPECT_CALL(*stack, shutdown(30, 2, _)).WillOnce(Return(0));
    EXPECT_CALL(*stack, select(NotNull(), NotNull(), NotNull(), IsNull(), _))
        .WillOnce([](tDescriptorSet* read, tDescriptorSet*, tDescriptorSet*, const qvtimeval*, kelerr::Status&) {
            read->count = 1;
            read->sockets[0] = 31;
            return 1;
        });
    EXPECT_CALL(*stack, recv_tcp_high_level(30, NotNull(), 0, 1, -1, NotNull(), _)).WillOnce(Return(0));
    EXPECT_CALL(*stack, inet_addr(StrEq("1.2.3.4"))).WillOnce(Return(0x04030201u));
    EXPECT_CALL(*stack, inet_ntoa(0xFFFFFFFFu)).WillOnce(Return("255.255.255.255"));
    EXPECT_CALL(*stack, inet_aton(StrEq("1.2.3.4"), NotNull())).WillOnce([](const char*, uint32_t* address) {
        std::memcpy(address, "\1\2\3\4", 4);
        return 1;
    });
    EXPECT_CALL(*stack, inet_ntop(10, NotNull(), NotNull(), 46, _))
        .WillOnce([](int, const void*, char* text, int, kelerr::Status&) -> const char* {
            std::strcpy(text, "::1");
            return text;
        });
    EXPECT_CALL(*stack, inet_pton(2, IsNull(), NotNull(), _)).WillOnce([](int, const char*, void*, kelerr::Status& st) {
        FailWith(st, -13822);
        return -1;
    });
    EXPECT_CALL(*stack, getaddrinfo(IsNull(), StrEq("80"), NotNull(), _))
        .WillOnce([](const char*, const char*, const qvaddrinfo* hints, std::unique_ptr<tAddrinfoCAdapter>&) {
            EXPECT_EQ(hints->ai_addrlen, 0u);
            EXPECT_EQ(hints->ai_addr, nullptr);
            EXPECT_EQ(hints->ai_canonname, nullptr);
            return -2;
        });
    EXPECT_CALL(*stack, getnameinfo(IsNull(), 0, IsNull(), 0, NotNull(), 8, 0, _))
        .WillOnce([](const qvsockaddr*, int, char*, int, char* serv, int, int, kelerr::Status&) {
            std::strcpy(serv, "http");
            return 0;
        });
    // Closed by the client, then nothing is left to close for it.
    EXPECT_CALL(*stack, close(30, _)).WillOnce(Return(0));

    keltest::TempDir folder;
    std::string output;
    ASSERT_EQ(keltest::RunProgram({KEL_THRIFT_COMPILER, "--gen", "py", "-out", folder.path(), KEL_IPSTACK_IDL}, &output),
              0)
        << output;
    const std::string script = folder.file("client.py");
    keltest::writeFile(script, kClient);
    const std::string address = Hex(nKELVRNIPSTACK_LIB_23_8::AbstractSocketPath(served.Name()));
    ASSERT_EQ(keltest::RunProgram({"/usr/bin/python3", script, folder.path(), address}, &output), 0) << output;
    const nlohmann::json result = nlohmann::json::parse(output.substr(output.find('{')));
    SCOPED_TRACE(result.dump(1));

    const auto code = [&](const char* name) { return result.at(name).value("err", 0); };
    EXPECT_EQ(result.at("unpadded"), "ConnectionRefusedError");
    EXPECT_EQ(code("before"), kelvrnipstackErrUnknownStack);
    EXPECT_EQ(result.at("initialized"), true);
    EXPECT_EQ(result.at("TestIpcRead"), "006100");
    EXPECT_EQ(code("TestIpcWriteWithSharedMem"), kelvrnipstackErrInternal);
    EXPECT_EQ(result.at("TestIpcReadWithSharedMem"), 3);
    EXPECT_EQ(result.at("IpStackGetProperty"), "000100");
    EXPECT_EQ(result.at("IpStackGetInfo"),
              nlohmann::json::parse(R"(["ENET1","vlan1","02:00:00:00:00:02",1500,1,2,10,"fe80::2","ffff::",64,0,0])"));
    EXPECT_EQ(result.at("NetIfGetProperty"), "000005dc");
    EXPECT_EQ(result.at("NetIfAddIPsecPolicy"), -7);
    EXPECT_EQ(result.at("socket"), nlohmann::json::parse(R"({"retval":30,"code":0})"));
    EXPECT_EQ(result.at("bind").at("retval"), 0);
    EXPECT_EQ(code("accept -1"), kelvrnipstackErrInternal);
    EXPECT_EQ(result.at("accept 0"), nlohmann::json::parse(R"([-1,-13860,"",0])"));
    EXPECT_EQ(result.at("connect"), nlohmann::json::parse(R"({"retval":-1,"code":-13822})"));
    EXPECT_EQ(result.at("listen").at("retval"), 0);
    EXPECT_EQ(result.at("sendto").at("retval"), 2);
    for (const char* name : {"sendto_sharedmem over", "sendto_sharedmem -1"}) {
        EXPECT_EQ(code(name), kelvrnipstackErrInternal) << name;
        EXPECT_EQ(result.at(name).at("json").value("error_constant", ""), "(((int32_t)0xFFFFCD38))") << name;
    }
    EXPECT_EQ(result.at("sendto_sharedmem 0").at("retval"), 0);
    EXPECT_EQ(result.at("recvfrom"), "6162");
    EXPECT_EQ(code("recvfrom -1"), kelvrnipstackErrInternal);
    EXPECT_EQ(result.at("recvfrom_sharedmem"), nlohmann::json::parse(R"([-1,-13860,0,16,16])"));
    EXPECT_EQ(result.at("setsockopt").at("retval"), 0);
    EXPECT_EQ(result.at("getsockopt"), nlohmann::json::parse(R"(["01020304",4])"));
    EXPECT_EQ(code("getsockopt -1"), kelvrnipstackErrInternal);
    EXPECT_EQ(result.at("getsockname"), std::string(32, '0'));
    EXPECT_EQ(result.at("getpeername"), nlohmann::json::parse(R"(["",0])"));
    EXPECT_EQ(result.at("shutdown").at("retval"), 0);
    EXPECT_EQ(result.at("select"), nlohmann::json::parse(R"([1,1,[31,31]])"));
    EXPECT_EQ(code("select beyond"), kelvrnipstackErrInternal);
    EXPECT_EQ(result.at("recv_tcp_high_level"), 0);
    EXPECT_EQ(code("sendto_high_level -1"), kelvrnipstackErrInternal);
    EXPECT_EQ(code("recv_udp_high_level over"), kelvrnipstackErrInternal);
    EXPECT_EQ(result.at("inet_addr"), 0x04030201);
    EXPECT_EQ(result.at("inet_ntoa"), "255.255.255.255");
    EXPECT_EQ(result.at("inet_aton"), nlohmann::json::parse(R"([1,"01020304",4])"));
    EXPECT_EQ(result.at("inet_ntop"), nlohmann::json::parse(R"([0,"::1",46,46])"));
    EXPECT_EQ(result.at("inet_pton"), nlohmann::json::parse(R"({"retval":-1,"code":-13822})"));
    EXPECT_EQ(result.at("getaddrinfo"), nlohmann::json::parse(R"([-2,0,"",0])"));
    EXPECT_EQ(result.at("getnameinfo"), nlohmann::json::parse(R"([0,"","http",8])"));
    EXPECT_EQ(result.at("close").at("retval"), 0);
    // The client has left a stack that is up: the stop callback runs.
    EXPECT_TRUE(WaitFor([&] { return served.StopCalls() == 1; }));
}

}  // namespace
}  // namespace ipcservertest
