// A client that goes away while its calls wait in the kit: its connections'
// ends take its attachments back although their threads are still in the
// calls, its record goes, which closes its sockets and ends the calls, and
// a process that served only it ends as after a detach.
#include <gtest/gtest.h>


#include "ProcessTestSupport.h"
#include "ipstack/ipc/IpWireClient.h"
#include "support/PeerProgram.h"

namespace processtest {
namespace {

TEST_F(ProcessTest, AClientGoneDuringBlockedSendsReleasesThemAndTheProcessEnds) {
    constexpr int kSends = 4;
    keltest::ScopedEnv tmpdir("TMPDIR", Tmpdir("dead"));
    const std::string name = FreshName("dead");
    const std::string ipcName = StartServing("dead", name);
    tProgramRun& stack = Run("dead");
    ASSERT_FALSE(ipcName.empty()) << stack.Errors();
    keltest::TempDir generated;
    ASSERT_TRUE(ipwire::GeneratePythonClient(generated.path()));
    const size_t threadsBefore = keltest::ThreadsOf(stack.Pid());

    tProgramRun& client = Start("client", {KEL_BLOCKED_SENDS_CLIENT, generated.path(), ipwire::HexAddress(ipcName),
                                           std::to_string(kSends), "7200"},
                                "/usr/bin/python3");
    ASSERT_TRUE(keltest::waitFor([&] { return client.Output().find("blocked") != std::string::npos || client.Ended(); }))
        << client.Errors();
    ASSERT_NE(client.Output().find("blocked"), std::string::npos) << client.Errors();
    // A thread per waiting send, besides the kit's own.
    EXPECT_GE(keltest::ThreadsOf(stack.Pid()), threadsBefore + kSends);

    client.Type("end\n");
    EXPECT_TRUE(client.Wait(keltest::kWaitTimeout));
    EXPECT_EQ(client.ExitCode(), 0) << client.Errors();
    // Its only client gone, the process ends as after that client's detach.
    EXPECT_TRUE(stack.WaitForEnd()) << stack.Activity();
    EXPECT_EQ(stack.ExitCode(), 0) << stack.Errors();
}

}  // namespace
}  // namespace processtest
