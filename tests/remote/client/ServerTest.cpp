// The stand-in server's own rules: what it refuses and where it listens.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <thread>

#include "RemoteClientFixture.h"
#include "remote/rpc/RpcEndpointLookup.h"
#include "remote/stubs/RemoteStubs.h"
#include "remote/stubs/StubRunner.h"
#include "support/TestSupport.h"

namespace {

class Server : public remotetest::RemoteClientFixture {};

// Operations 5-7 belong to the interface but are not served; nor is 23.
TEST_F(Server, OperationsItDoesNotServeGetFault1745) {
    keltest::ShortTimeouts timeouts;
    StartServer();
    keltest::Binding binding(keltest::interfaceBindingText(m_server->address()));
    ASSERT_EQ(binding.result(), 0);
    static constexpr tRpcParam kOneLong[] = {{tRpcKind::Long, kRpcIn}};
    for (const uint32_t operation : {5u, 6u, 7u, 23u}) {
        SCOPED_TRACE(operation);
        const tRpcStubDesc stub{operation, 4, kOneLong};
        std::array<kelvornRemote::tStubArg, 1> args{{{1, nullptr}}};
        EXPECT_EQ(keltest::raisedCode([&] { kelvornRemote::runStub(binding.get(), stub, args); }),
                  static_cast<uint32_t>(kRpcOperationOutOfRange));
    }
    // The connection serves on afterwards.
    char path[64] = {};
    const uint32_t code = keltest::raisedCode(
        [&] { EXPECT_EQ(kelvornRemote::GetVornPath(binding.get(), qvcPathKind_Vorn, sizeof path, path), 0); });
    EXPECT_EQ(code, 0u);
}

// The endpoint service knows only the remote interface's key.
TEST_F(Server, LookupOfAnotherInterfaceFindsNoPort) {
    keltest::ShortTimeouts timeouts;
    StartServer();
    keltest::Binding binding(keltest::interfaceBindingText(m_server->address()));
    uint16_t port = 0;
    EXPECT_EQ(kelrpc_query_endpoint(*binding.get(), m_server->address().c_str(), keltest::kInterfaceText, &port), 0);
    EXPECT_EQ(port, m_server->rpcPort());
    port = 0;
    EXPECT_EQ(kelrpc_query_endpoint(*binding.get(), m_server->address().c_str(),
                                    "00000000-0000-0000-0000-000000000000", &port),
              kRpcEndpointNotRegistered);
    EXPECT_EQ(port, 0);
}

// Clients that leave without closing what they opened (a system, a
// database): the server closes it when their connection ends, so later
// clients can open as many as the first ones.
TEST_F(Server, WhatALeavingClientLeftOpenIsClosedWithItsConnection) {
    keltest::ShortTimeouts timeouts;
    const std::string database = WriteDatabase("leaver.dbc", "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: NODE\n\n"
                                                             "BO_ 256 Short: 8 NODE\n"
                                                             " SG_ Short_a : 0|8@1+ (1,0) [0|255] \"\" NODE\n");
    StartServer();
    // An open the system refuses while the server still holds a leaver's
    // handles is tried again, for a few seconds.
    const auto opened = [&](const std::function<int32_t(tRpcBinding*)>& open) {
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);;) {
            keltest::Binding binding(keltest::interfaceBindingText(m_server->address()));
            const int32_t status = open(binding.get());
            if (status == 0 || std::chrono::steady_clock::now() > end) return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    for (int client = 0; client < 80; ++client) {
        SCOPED_TRACE(client);
        ASSERT_EQ(opened([](tRpcBinding* binding) {
                      uint32_t system = 0;
                      return kelvornRemote::SystemOpen(binding, &system);
                  }),
                  0);
        ASSERT_EQ(opened([&](tRpcBinding* binding) {
                      uint32_t ref = 0;
                      return kelvornRemote::dbOpenDatabase(binding, database.c_str(),
                                                           static_cast<uint32_t>(database.size() + 1), &ref);
                  }),
                  0);
    }
}

TEST(ServerCommandLine, RefusesAddressesOffTheLoopbackAndUnknownSwitches) {
    const std::string program = std::string(KEL_BINARY_DIR) + "/bin/kelsim-rpcd";
    const char* const lines[] = {"10.0.0.1", "", "127.0.0.9 --no-such-switch", "127.0.0.9 --fault 0",
                                 "127.0.0.9 --big-endian --short-header", "127.0.0.9 --version 23"};
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        int status = -1;
        const std::string out = keltest::runCommand(program + " " + line + " 2>&1", &status);
        EXPECT_NE(status, 0);
        EXPECT_NE(out.find("usage: kelsim-rpcd"), std::string::npos) << out;
    }
}

}  // namespace
