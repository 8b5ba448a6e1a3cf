// The python3-thrift wire table that ran on a gmock stack, on kelvrnipstackp
// with the kit stack over lwIP's loopback: the same calls with the same
// boundary values; where the kit answers otherwise than the gmock script,
// the row says what the kit does.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ProcessTestSupport.h"
#include "ipstack/ipc/IpWireClient.h"
#include "kelvrnipstackStatus.h"

namespace processtest {
namespace {

TEST_F(ProcessTest, ThePythonWireTableOnTheKitStack) {
    keltest::ScopedEnv tmpdir("TMPDIR", Tmpdir("wire"));
    const std::string name = FreshName("wire");
    const std::string ipcName = StartServing("wire", name);
    tProgramRun& run = Run("wire");
    ASSERT_FALSE(ipcName.empty()) << run.Errors();
    const nlohmann::json result = ipwire::RunIpWireClient(ipcName, true);
    ASSERT_FALSE(result.empty());
    SCOPED_TRACE(result.dump(1));
    const auto code = [&](const char* row) { return result.at(row).value("err", 0); };
    const auto socketCode = [&](const char* row) { return result.at(row).value("code", 1); };

    // The handler's own checks answer as on the gmock stack.
    EXPECT_EQ(result.at("unpadded"), "ConnectionRefusedError");
    EXPECT_EQ(code("before"), kelvrnipstackErrUnknownStack);
    EXPECT_EQ(result.at("initialized"), true);
    EXPECT_EQ(result.at("TestIpcRead"), "006100");
    EXPECT_EQ(code("TestIpcWriteWithSharedMem"), kelvrnipstackErrInternal);
    EXPECT_EQ(result.at("TestIpcReadWithSharedMem"), 3);
    for (const char* row : {"sendto_sharedmem over", "sendto_sharedmem -1", "select beyond", "sendto_high_level -1",
                            "recv_udp_high_level over"})
        EXPECT_EQ(code(row), kelvrnipstackErrInternal) << row;
    // A negative output length answers the length status.
    for (const char* row : {"accept -1", "recvfrom -1", "getsockopt -1"})
        EXPECT_EQ(code(row), kelvrnipstackErrInvalidArgument) << row;

    // The kit stack's own answers. No interfaces: no information, and the
    // interface calls name no interface.
    EXPECT_EQ(result.at("IpStackGetInfo"), nlohmann::json::array());
    for (const char* row : {"NetIfGetProperty", "NetIfSetProperty", "NetIfAddIPsecPolicy", "NetIfStartIPsecPolicy"})
        EXPECT_EQ(code(row), kelvrnipstackErrNoSuchInterface) << row;
    // IPv4 only (no IPv6 address configured): property 0x6000 reads 0.
    EXPECT_EQ(result.at("IpStackGetProperty"), "00000000");
    // A TCP socket bound to port 80, which accepts nothing before it listens
    // and connects to no address; listening, a send, even of nothing, is a
    // broken pipe (socket error 31), as on Linux.
    const int socket = result.at("socket").value("retval", -1);
    EXPECT_GT(socket, 0);
    EXPECT_EQ(socketCode("socket"), 0);
    EXPECT_EQ(socketCode("bind"), 0);
    EXPECT_EQ(result.at("accept 0").at(0), -1);
    EXPECT_EQ(result.at("accept 0").at(1), kelvrnipstackErrSocketInvalid);
    EXPECT_EQ(socketCode("connect"), kelvrnipstackErrSocketInvalid);
    EXPECT_EQ(socketCode("listen"), 0);
    constexpr int32_t kBrokenPipe = kelvrnipstackErrSocketFirst - 31;
    for (const char* row : {"sendto", "sendto_sharedmem 0"}) {
        EXPECT_EQ(result.at(row).value("retval", 0), -1) << row;
        EXPECT_EQ(socketCode(row), kBrokenPipe) << row;
    }
    // Nothing to receive: the data stays len zero bytes, the shared-memory
    // receive reports no size.
    EXPECT_EQ(result.at("recvfrom"), "00000000");
    EXPECT_EQ(result.at("recvfrom_sharedmem").at(0), -1);
    EXPECT_EQ(result.at("recvfrom_sharedmem").at(2), 0);
    EXPECT_EQ(socketCode("setsockopt"), 0);
    EXPECT_EQ(result.at("getsockopt").at(1), 4);
    EXPECT_EQ(result.at("getsockname"), "02000050000000000000000000000000") << "0.0.0.0 port 80";
    EXPECT_EQ(result.at("getpeername"), nlohmann::json::parse(R"(["",0])"));
    // The listener shut down reads ready, as on Linux: the one socket found.
    EXPECT_EQ(result.at("select").at(0), 1);
    EXPECT_EQ(result.at("select").at(1), 1);
    EXPECT_EQ(result.at("recv_tcp_high_level"), 0);
    EXPECT_EQ(result.at("inet_addr"), 0x04030201);
    EXPECT_EQ(result.at("inet_ntoa"), "255.255.255.255");
    EXPECT_EQ(result.at("inet_aton"), nlohmann::json::parse(R"([1,"01020304",4])"));
    EXPECT_EQ(result.at("inet_ntop"), nlohmann::json::parse(R"([0,"::1",46,46])"));
    EXPECT_EQ(socketCode("inet_pton"), kelvrnipstackErrSocketInvalid);
    // Port 80 without a node: one numeric result.
    EXPECT_EQ(result.at("getaddrinfo").at(0), 0);
    EXPECT_EQ(result.at("getaddrinfo").at(3), 1);
    // No address to name: the kit's resolver refuses.
    EXPECT_NE(result.at("getnameinfo").at(0), 0);
    EXPECT_EQ(socketCode("close"), 0);

    // The detach of its only client ends the process.
    EXPECT_TRUE(run.WaitForEnd()) << run.Activity();
    EXPECT_EQ(run.ExitCode(), 0) << run.Errors();
}

}  // namespace
}  // namespace processtest
