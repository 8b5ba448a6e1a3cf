// The stand-in server's own rules: what it refuses and where it listens.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <functional>
#include <thread>

#include "ClientOfUser.h"
#include "RemoteClientFixture.h"
#include "remote/rpc/RpcEndpointLookup.h"
#include "remote/stubs/RemoteStubs.h"
#include "remote/stubs/StubRunner.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "support/TestSupport.h"

namespace {

using remotetest::AnswerOfAConnectionOf;
using remotetest::kNobody;

// Starts a server, calls it through the client stubs and compares the status or raised fault code
// each call ends with. The fixture tests start the server before they build a binding, because the
// binding text is made from the server's address. Calls that may raise run inside raisedCode,
// which turns a fault into a number, 0 when nothing was raised. The ownership test holds one
// binding open throughout while other connections act on its handles. The command line test needs
// no fixture: it runs the server program itself and judges the exit status and output.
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
        // A stub described by hand, since the operations tried here are not served: the operation
        // number varies, the one incoming Long stays the same.
        const tRpcStubDesc stub{operation, 4, kOneLong};
        std::array<kelvornRemote::tStubArg, 1> args{{{1, nullptr}}};
        // runStub reports a fault by raising, not by a return value, so the code has to be caught
        // to be compared.
        EXPECT_EQ(keltest::raisedCode([&] { kelvornRemote::runStub(binding.get(), stub, args); }),
                  static_cast<uint32_t>(kRpcOperationOutOfRange));
    }
    // The connection serves on afterwards.
    char path[64] = {};
    // Two checks in one: the inner one looks at the status the call returns, the outer one at the
    // code it raises. If the call raised, the inner check would never be reached and only the code
    // would tell.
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
    // The known key goes first: it shows that the lookup itself works, so the refusal below can
    // only come from the other key.
    EXPECT_EQ(kelrpc_query_endpoint(*binding.get(), m_server->address().c_str(), keltest::kInterfaceText, &port), 0);
    EXPECT_EQ(port, m_server->rpcPort());
    // The first lookup left the server's port here; without the reset the last check would fail
    // even if the refused lookup wrote nothing.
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
    const std::string database = WriteDatabase("leaver.dbc", "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: NODE\n\n"
                                                             "BO_ 256 Short: 8 NODE\n"
                                                             " SG_ Short_a : 0|8@1+ (1,0) [0|255] \"\" NODE\n");
    StartServer();
    // An open the system refuses while the server still holds a leaver's
    // handles is tried again, for a few seconds.
    const auto opened = [&](const std::function<int32_t(tRpcBinding*)>& open) {
        // The loop has no condition of its own and ends only by the return: at status 0, or at the
        // first failure that comes after the five seconds. At least one try is therefore made, and
        // the caller sees the status of the last one.
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);;) {
            // Built inside the loop, so it is destroyed at the end of each round. Every try gets
            // its own binding, and after a successful open the client leaves without a close,
            // which is the situation under test.
            keltest::Binding binding(keltest::interfaceBindingText(m_server->address()));
            const int32_t status = open(binding.get());
            if (status == 0 || std::chrono::steady_clock::now() > end) return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    // Each round leaves one system and one database behind. A server that kept them would hold 80
    // of each by the end.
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

// A connection closes, reads and changes only what it opened itself, and
// only root and the server's own user change stored settings.
TEST_F(Server, AConnectionActsOnlyOnWhatItOpened) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    keltest::ShortTimeouts timeouts;
    const std::string database = WriteDatabase("owned.dbc", "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: NODE\n\n"
                                                            "BO_ 256 Short: 8 NODE\n"
                                                            " SG_ Short_a : 0|8@1+ (1,0) [0|255] \"\" NODE\n");
    StartServer();
    // Must live to the end of the test: the handles opened next belong to its connection and would
    // go with it.
    keltest::Binding owner(keltest::interfaceBindingText(m_server->address()));
    uint32_t system = 0;
    ASSERT_EQ(kelvornRemote::SystemOpen(owner.get(), &system), 0);
    uint32_t db = 0;
    ASSERT_EQ(kelvornRemote::dbOpenDatabase(owner.get(), database.c_str(),
                                            static_cast<uint32_t>(database.size() + 1), &db),
              0);
    // A property size can be read only through a handle the connection holds, so two zeros mean
    // that both handles are still open.
    const auto ownerReads = [&] {
        uint32_t size = 0;
        EXPECT_EQ(kelvornRemote::GetPropertySize(owner.get(), system, qvPropSys_DevRefs, &size), 0);
        EXPECT_EQ(kelvornRemote::dbGetPropertySize(owner.get(), db, qvPropDatabase_Name, &size), 0);
    };
    // Run once before any other connection acts, so that a later failure points at the case just
    // run.
    ownerReads();

    uint32_t size = 0;
    const uint32_t value = 1;
    // These calls take the binding as a parameter but carry the owner's handle numbers, so another
    // connection presents numbers it was not given.
    const auto close = [&](tRpcBinding* b) { return kelvornRemote::SystemClose(b, system); };
    const auto closeDb = [&](tRpcBinding* b) { return kelvornRemote::dbCloseDatabase(b, db, 0); };
    const auto read = [&](tRpcBinding* b) { return kelvornRemote::GetPropertySize(b, system, qvPropSys_DevRefs, &size); };
    const auto readDb = [&](tRpcBinding* b) {
        return kelvornRemote::dbGetPropertySize(b, db, qvPropDatabase_Name, &size);
    };
    const auto set = [&](tRpcBinding* b) { return kelvornRemote::SetProperty(b, system, qvPropSys_VerMajor, 4, &value); };
    // The link speed of an Ethernet port is kept in the port settings file.
    constexpr uint32_t kLinkSpeed = 0x0013FFF7u;
    const auto setStored = [&](tRpcBinding* b) { return kelvornRemote::SetProperty(b, system, kLinkSpeed, 4, &value); };
    // A setting that is not stored is answered as for root (the property is
    // read-only).
    const int32_t rootSet = AnswerOfAConnectionOf(0, m_server->address(), true, set);
    // The last case below expects another user to get this same status. Were it a permission or
    // reference error, that case could pass although the server had refused the user.
    EXPECT_NE(rootSet, kelvornErrPermissionDenied);
    EXPECT_NE(rootSet, kelvornErrInvalidReference);
    // Only a permission refusal is ruled out; any other status passes.
    EXPECT_NE(AnswerOfAConnectionOf(0, m_server->address(), true, setStored), kelvornErrPermissionDenied);
    struct Case {
        const char* name;
        uid_t uid;
        // Whether the connection opens a system of its own before the call. It decides the outcome
        // for the same number: another user's read expects kelvornErrInvalidReference without it
        // and 0 with it.
        bool opensASystem;
        std::function<int32_t(tRpcBinding*)> call;
        int32_t status;
    };
    const Case cases[] = {
        // A close of what the connection does not hold closes nothing.
        {"another user closes the owner's system", kNobody, false, close, 0},
        {"the owner's user closes it on another connection", 0, false, close, 0},
        {"another user closes the owner's database", kNobody, false, closeDb, 0},
        {"another user reads the owner's system", kNobody, false, read, kelvornErrInvalidReference},
        {"another user reads the owner's database", kNobody, false, readDb, kelvornErrInvalidReference},
        {"another user reads its own system", kNobody, true, read, 0},
        {"another user changes a stored setting", kNobody, true, setStored, kelvornErrPermissionDenied},
        {"another user changes a setting that is not stored", kNobody, true, set, rootSet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AnswerOfAConnectionOf(c.uid, m_server->address(), c.opensASystem, c.call), c.status);
        // The foreign closes are expected to return 0, so their status cannot show whether they
        // closed something. Reading through the owner again does.
        ownerReads();
    }
    // A close returns 0 for a handle not held too, so it is the reads above, not these two lines,
    // that show the handles lasted.
    EXPECT_EQ(kelvornRemote::SystemClose(owner.get(), system), 0);
    EXPECT_EQ(kelvornRemote::dbCloseDatabase(owner.get(), db, 0), 0);
}

TEST(ServerCommandLine, RefusesAddressesOffTheLoopbackAndUnknownSwitches) {
    const std::string program = std::string(KEL_BINARY_DIR) + "/bin/kelsim-rpcd";
    // The first line is an address off the loopback and the second gives no address at all. The
    // other four begin with a loopback address, so what follows it is the reason for the refusal.
    const char* const lines[] = {"10.0.0.1", "", "127.0.0.9 --no-such-switch", "127.0.0.9 --fault 0",
                                 "127.0.0.9 --big-endian --short-header", "127.0.0.9 --version 23"};
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        int status = -1;
        // The line is pasted in unquoted, so the shell splits it into separate arguments and the
        // empty one adds none. Joining the error stream to the output finds the usage text on
        // either.
        const std::string out = keltest::runCommand(program + " " + line + " 2>&1", &status);
        EXPECT_NE(status, 0);
        EXPECT_NE(out.find("usage: kelsim-rpcd"), std::string::npos) << out;
    }
}

}  // namespace
