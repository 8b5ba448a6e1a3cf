// The python3-thrift wire table that ran on a gmock stack, on kelvrnipstackp
// with the kit stack over lwIP's loopback: the same calls with the same
// boundary values; where the kit answers otherwise than the gmock script,
// the row says what the kit does.
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

#include <nlohmann/json.hpp>

#include "ProcessTestSupport.h"
#include "ipstack/ipc/IpWireClient.h"
#include "kelvrnipstackStatus.h"

namespace processtest {
namespace {

using namespace std::chrono_literals;

TEST_F(ProcessTest, ThePythonWireTableOnTheKitStack) {
    keltest::ScopedEnv tmpdir("TMPDIR", Tmpdir("wire"));
    const std::string name = FreshName("wire");
    tProgramRun& run = Start("wire", {"--", "-n", name});
    const std::string ipcName = WaitForServedName(run.Pid());
    ASSERT_FALSE(ipcName.empty()) << run.Errors();
    const nlohmann::json result = ipwire::RunIpWireClient(ipcName);
    ASSERT_FALSE(result.empty());
    SCOPED_TRACE(result.dump(1));
    std::cerr << result.dump(1) << "\n";

    run.Signal(SIGTERM);
    EXPECT_TRUE(run.Wait(10s));
}

}  // namespace
}  // namespace processtest
