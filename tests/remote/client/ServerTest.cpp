// The stand-in server's own rules: what it refuses and where it listens.
#include <gtest/gtest.h>

#include <array>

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
