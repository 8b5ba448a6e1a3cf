// python3-thrift as an independent client of the real "ip" handler on a
// gmock stack (IpWireClient.h).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include <nlohmann/json.hpp>

#include "IpWireClient.h"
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

class IpStackPythonWireTest : public ::testing::Test {
protected:
    // The client finds the server by an abstract socket address, and Linux keeps those names
    // separate for each network namespace.
    void SetUp() override { KEL_REQUIRE_NETNS(); }

    // Shared with the served server, while the test keeps its own pointer for setting
    // expectations.
    std::shared_ptr<StrictMockIpStack> stack =
        std::make_shared<StrictMockIpStack>();
};

// Expectations are set first, then the client runs to its end in its own process, and finally its
// JSON answers are compared key by key. Requests that the handler must refuse have no expectation,
// so the strict mock would report one that got through.
TEST_F(IpStackPythonWireTest, EveryMethodWithBoundaryValues) {
    tServedServer served("python", MakeIpcHandlerIpStack, stack);
    // The stack mock hands out plain pointers to these two doubles, so they have to live until the
    // client has finished.
    StrictMockNetIf netIf;
    StrictMockIPsec ipsec;
    EXPECT_CALL(*stack, Initialize(_));
    // The explicit length keeps the zero bytes; the client must report them as 000100.
    EXPECT_CALL(*stack, GetProperty(0x6000)).WillOnce(Return(std::string("\0\1\0", 3)));
    EXPECT_CALL(*stack, GetInfo(_)).WillOnce([](tIpStackInfo& info) {
        info.vlans.push_back({"ENET1", "vlan1", "02:00:00:00:00:02", 1500, 1, 2, {{10, "fe80::2", "ffff::", 64}}, {}});
    });
    // The highest 32-bit index has to arrive unchanged.
    EXPECT_CALL(*stack, GetNetIf(0xFFFFFFFF)).WillOnce(Return(&netIf));
    EXPECT_CALL(*stack, GetNetIf(0)).WillRepeatedly(Return(&netIf));
    EXPECT_CALL(netIf, GetProperty(0x500)).WillOnce(Return(std::string("\0\0\x05\xdc", 4)));
    // A value of one zero byte, which must not shrink to an empty string on the way.
    EXPECT_CALL(netIf, SetProperty(0x507, std::string("\0", 1)));
    EXPECT_CALL(netIf, GetIPsec()).WillRepeatedly(Return(&ipsec));
    // The context returned here is negative and must come back unaltered in StartPolicy, as well
    // as in the client's answer.
    EXPECT_CALL(ipsec, AddPolicy("10.0.0.1", 99u)).WillOnce(Return(-7));
    EXPECT_CALL(ipsec, StartPolicy(-7));
    // The socket calls that follow are expected on this number, 30.
    EXPECT_CALL(*stack, socket(2, 1, 0, _)).WillOnce(Return(30));
    EXPECT_CALL(*stack, bind(30, NotNull(), 16, _)).WillOnce([](int, const qvsockaddr* name, int, kelerr::Status&) {
        // Compared as raw bytes: four leading bytes and twelve zeros make up the length of 16.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(name), 16), std::string("\2\0\0\x50", 4) + std::string(12, '\0'));
        return 0;
    });
    // An address size of 0 gives null for both the address and its length; a size of -1 is refused
    // by the handler, as checked below.
    EXPECT_CALL(*stack, accept(30, IsNull(), IsNull(), _)).WillOnce([](int, qvsockaddr*, int*, kelerr::Status& st) {
        FailWith(st, -13860);
        return -1;
    });
    // An empty address on the wire becomes a null pointer with length 0.
    EXPECT_CALL(*stack, connect(30, IsNull(), 0, _)).WillOnce([](int, const qvsockaddr*, int, kelerr::Status& st) {
        FailWith(st, -13822);
        return -1;
    });
    // The negative backlog is passed on as it is; judging it is left to the stack.
    EXPECT_CALL(*stack, listen(30, -1, _)).WillOnce(Return(0));
    EXPECT_CALL(*stack, sendto(30, NotNull(), 2, 0, IsNull(), 0, _))
        .WillOnce([](int, const void* data, int, int, const qvsockaddr*, int, kelerr::Status&) {
            // The payload is two zero bytes, so a length taken from a terminator would be 0
            // instead of 2.
            EXPECT_EQ(std::memcmp(data, "\0\0", 2), 0);
            return 2;
        });
    // sendto_sharedmem of 0 bytes: the block's start, length 0.
    EXPECT_CALL(*stack, sendto(30, NotNull(), 0, 0, IsNull(), 0, _)).WillOnce(Return(0));
    // Two of the four requested bytes are filled, and the client reports 6162, the two received
    // ones. The length tells this expectation from the next one, which asks for 5242880 bytes, or
    // 5 MiB.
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
    // The mock writes the value but leaves the length alone, so the 4 in the client's answer is
    // the size that was passed in.
    EXPECT_CALL(*stack, getsockopt(30, 13, 262, NotNull(), NotNull(), _))
        .WillOnce([](int, int, int, void* value, int*, kelerr::Status&) {
            std::memcpy(value, "\x01\x02\x03\x04", 4);
            return 0;
        });
    // Nothing is written to the buffer, so the 16 zero bytes the client must see show that the
    // handler clears it beforehand.
    EXPECT_CALL(*stack, getsockname(30, NotNull(), NotNull(), _)).WillOnce(Return(0));
    EXPECT_CALL(*stack, getpeername(30, IsNull(), IsNull(), _)).Times(2).WillRepeatedly(Return(0));
    EXPECT_CALL(*stack, shutdown(30, 2, _)).WillOnce(Return(0));
    EXPECT_CALL(*stack, select(NotNull(), NotNull(), NotNull(), IsNull(), _))
        .WillOnce([](tDescriptorSet* read, tDescriptorSet*, tDescriptorSet*, const qvtimeval*, kelerr::Status&) {
            read->count = 1;
            // The second slot keeps the client's 30, hence the answer [31,30] with a count of 1.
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
    // The source is null but the destination is not, so the failure has to come from the stack and
    // return as a status.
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

    // Blocks until the client process has ended, so the answers are complete when the checks
    // start.
    const nlohmann::json result = ipwire::RunIpWireClient(served.Name());
    // An empty object means that generating or running the client failed. Going on would make at()
    // throw for the first missing key.
    ASSERT_FALSE(result.empty());
    SCOPED_TRACE(result.dump(1));

    // Gives 0 when the call's answer has no err entry, so a call that wrongly succeeded fails the
    // comparison.
    const auto code = [&](const char* name) { return result.at(name).value("err", 0); };
    // Linux compares abstract names over their whole length, zero bytes included, so the same name
    // without its padding is a different address.
    EXPECT_EQ(result.at("unpadded"), "ConnectionRefusedError");
    // Sent before the stack is initialised.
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
    EXPECT_EQ(code("accept -1"), kelvrnipstackErrInvalidArgument);
    EXPECT_EQ(result.at("accept 0"), nlohmann::json::parse(R"([-1,-13860,"",0])"));
    EXPECT_EQ(result.at("connect"), nlohmann::json::parse(R"({"retval":-1,"code":-13822})"));
    EXPECT_EQ(result.at("listen").at("retval"), 0);
    EXPECT_EQ(result.at("sendto").at("retval"), 2);
    // One length lies beyond the shared block and one is negative; both give the internal error,
    // while recvfrom with -1 gives the invalid-argument one. 0xFFFFCD38 as a signed 32-bit number
    // is -13000.
    for (const char* name : {"sendto_sharedmem over", "sendto_sharedmem -1"}) {
        EXPECT_EQ(code(name), kelvrnipstackErrInternal) << name;
        EXPECT_EQ(result.at(name).at("json").value("error_constant", ""), "(((int32_t)0xFFFFCD38))") << name;
    }
    EXPECT_EQ(result.at("sendto_sharedmem 0").at("retval"), 0);
    EXPECT_EQ(result.at("recvfrom"), "6162");
    EXPECT_EQ(code("recvfrom -1"), kelvrnipstackErrInvalidArgument);
    EXPECT_EQ(result.at("recvfrom_sharedmem"), nlohmann::json::parse(R"([-1,-13860,0,16,16])"));
    EXPECT_EQ(result.at("setsockopt").at("retval"), 0);
    EXPECT_EQ(result.at("getsockopt"), nlohmann::json::parse(R"(["01020304",4])"));
    EXPECT_EQ(code("getsockopt -1"), kelvrnipstackErrInvalidArgument);
    // Sixteen zero bytes make 32 hexadecimal digits.
    EXPECT_EQ(result.at("getsockname"), std::string(32, '0'));
    EXPECT_EQ(result.at("getpeername"), nlohmann::json::parse(R"(["",0])"));
    EXPECT_EQ(result.at("shutdown").at("retval"), 0);
    EXPECT_EQ(result.at("select"), nlohmann::json::parse(R"([1,1,[31,30]])"));
    EXPECT_EQ(code("select beyond"), kelvrnipstackErrInternal);
    EXPECT_EQ(result.at("recv_tcp_high_level"), 0);
    EXPECT_EQ(code("sendto_high_level -1"), kelvrnipstackErrInternal);
    EXPECT_EQ(code("recv_udp_high_level over"), kelvrnipstackErrInternal);
    // The bytes 01 02 03 04 in network order, read as a little-endian number.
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
