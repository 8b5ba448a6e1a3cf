// The daemon exports against kelvrnipstackd itself, its stacks kelsim-stackp
// under the product stack tests' simulated root.
#include <signal.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "ipstack/api/exports/ExportTestSupport.h"
#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/stack/product/ProductStackFixture.h"
#include "support/Wait.h"

namespace producttest {
namespace {

// Each test gets a daemon process of its own, started after the base set-up and stopped before the
// base tear-down, so it runs entirely within the base fixture's lifetime.
class RealDaemonExports : public ProductStackTest {
protected:
    void SetUp() override {
        ProductStackTest::SetUp();
        daemon = keltest::StartProgram({KEL_BINARY_DIR "/bin/kelvrnipstackd"}, dir.file("daemon.out"));
        ASSERT_GT(daemon, 0);
    }
    void TearDown() override {
        // Still -1 when set-up stopped early; kill with pid -1 would signal every process this
        // user may signal.
        if (daemon > 0) {
            ::kill(daemon, SIGTERM);
            keltest::WaitProgram(daemon, 20000);
        }
        ProductStackTest::TearDown();
    }
    // The all-stacks description, once the daemon answers.
    nlohmann::json AllStacks() {
        char* text = nullptr;
        int32_t code = kelvrnipstackErrIpcBroken;
        // The daemon may not listen yet when StartProgram returns, so a broken IPC is retried up
        // to 500 times, 10 ms apart, about 5 s of sleep in all. Other codes end the loop at once.
        for (int i = 0; i < 500 && code == kelvrnipstackErrIpcBroken; ++i) {
            code = qvIpStackGetAllStacksInfoStr(0, &text);
            if (code == kelvrnipstackErrIpcBroken) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(code, 0);
        // Without a text the document is an empty object, and the callers' at("ipStacks") throws
        // and fails the test. The parsed document owns its data, so the text can be freed before
        // returning.
        const nlohmann::json document = nlohmann::json::parse(text != nullptr ? text : "{}");
        qvIpStackFreeAllStacksInfoStr(text);
        return document;
    }

    keltest::TempDir dir;
    pid_t daemon = -1;
};

TEST_F(RealDaemonExports, DefaultStackIsListedAndRefusesToCloseWhileOpenHere) {
    EXPECT_EQ(AllStacks().at("ipStacks").size(), 0u);
    ASSERT_EQ(qvIpStackEnableDefaultStack("ENET1", nullptr, 1), 0) << exportstest::LastDetail().dump();
    // Enabling again under the same spelling succeeds and must not add a second stack: the list
    // below still has one entry.
    ASSERT_EQ(qvIpStackEnableDefaultStack("ENET1", nullptr, 0x101), 0);
    const nlohmann::json listed = AllStacks();
    ASSERT_EQ(listed.at("ipStacks").size(), 1u) << listed.dump();
    EXPECT_EQ(listed["ipStacks"][0].value("stackName", ""), "default:enet1");

    qvIpStackRef_t opened = 0;
    ASSERT_EQ(qvIpStackOpen("default:ENET1", &opened), 0);
    EXPECT_EQ(qvIpStackEnableDefaultStack("ENET1", nullptr, 0), kelvrnipstackErrDefaultStackInUse);
    // The component shows that the daemon refused, not a check inside the library.
    EXPECT_EQ(exportstest::LastDetail()["component"], "kelvrnipstackd");
    EXPECT_EQ(qvIpStackEnableDefaultStack("enet1", nullptr, 1), kelvrnipstackErrNameInUse);
    EXPECT_EQ(qvIpStackClear(opened), 0);

    // Accepted only after qvIpStackClear gave up this process's hold on the stack.
    EXPECT_EQ(qvIpStackEnableDefaultStack("ENET1", nullptr, 0), 0);
    bool gone = false;
    // The stack may stay listed for a moment after the disable has returned, so its absence is
    // polled for.
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = AllStacks().at("ipStacks").empty();
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
}

// Whether the daemon's endpoint takes a connection (made here, not
// through the library's own).
bool DaemonListens() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = nKELVRNIPSTACK_LIB_23_8::AbstractSocketPath(nKELVRNIPSTACK_LIB_23_8::kIpStackMgrEndpoint);
    // connect gets the full size of the address, and in an abstract name the trailing zero bytes
    // count, so the rest of sun_path must stay zeroed.
    std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path));
    const bool listens = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return listens;
}

// A daemon that was killed and started again answers the library's first
// request: the request that met the dead connection goes out once more on a
// new one, and Thrift's complaint about the broken pipe stays off stderr.
TEST_F(RealDaemonExports, TheFirstRequestAfterADaemonRestartIsAnsweredQuietly) {
    // Gives the library a connection to the first daemon, the one that is dead after the kill.
    AllStacks();
    ASSERT_EQ(::kill(daemon, SIGKILL), 0);
    keltest::WaitProgram(daemon, 20000);
    // Stored in the fixture's field so that TearDown stops the replacement.
    daemon = keltest::StartProgram({KEL_BINARY_DIR "/bin/kelvrnipstackd"}, dir.file("daemon2.out"));
    ASSERT_GT(daemon, 0);
    // Polling with AllStacks would itself be the first request after the restart and use up the
    // case under test.
    ASSERT_TRUE(keltest::waitFor(DaemonListens));

    const std::string errors = dir.file("stderr");
    const int saved = ::dup(2);
    // Descriptor 2 itself is redirected, which also catches output that bypasses the C++ streams.
    // It is restored before the checks run.
    const int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, 2);
    char* text = nullptr;
    const int32_t code = qvIpStackGetAllStacksInfoStr(0, &text);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    EXPECT_EQ(code, 0) << exportstest::LastDetail().dump();
    qvIpStackFreeAllStacksInfoStr(text);
    EXPECT_EQ(keltest::readFile(errors), "");
}

TEST_F(RealDaemonExports, TestStacksFromTheServiceAndTheirRefusals) {
    AllStacks();
    EXPECT_EQ(qvIpStackTestCreateStacksFromService("ENET2", nullptr, 2), 0) << exportstest::LastDetail().dump();
    // The count of -1 passes the library and is refused by the daemon, as the component shows.
    EXPECT_EQ(qvIpStackTestCreateStacksFromService("ENET2", nullptr, -1), kelvrnipstackErrInternal);
    EXPECT_EQ(exportstest::LastDetail()["component"], "kelvrnipstackd");
}

}  // namespace
}  // namespace producttest
