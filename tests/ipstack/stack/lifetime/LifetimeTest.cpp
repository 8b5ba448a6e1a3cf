// The stack list and the socket table of a fresh process: the first handle
// and the first socket id are 1, the host stack is not counted, and after
// their destruction at exit every use fails with -13000.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "ipstack/socket/tSocketList.h"
#include "ipstack/stack/tIpStackList.h"
#include "ipstack/stack/doubles/FakeProductClient.h"

namespace {

using namespace nKELVRNIPSTACK_LIB_23_8;
using keltest::ThrownCode;

int g_freshResult = -1;
bool g_inFreshProcess = false;

// Runs in the child after the tables' destructors: registered before the
// tables are made, as the program loads.
void CheckAfterUnload() {
    if (!g_inFreshProcess) return;
    const bool listGone = ThrownCode([] { tIpStackList::getInstance(); }) == kelvrnipstackErrInternal;
    const bool tableGone = ThrownCode([] { tSocketList::getInstance(); }) == kelvrnipstackErrInternal;
    ::_exit(g_freshResult != 0 ? g_freshResult : listGone && tableGone ? 0 : 3);
}

void RegisterCheckAfterUnload() { std::atexit(CheckAfterUnload); }
[[gnu::section(".preinit_array"), gnu::used]] void (*const g_registerCheck)() = RegisterCheckAfterUnload;

int FreshProcess() {
    g_inFreshProcess = true;
    tIpStackList& list = tIpStackList::getInstance();
    tSocketList& table = tSocketList::getInstance();
    if (list.getStackCount() != 0 || table.getSocketCount() != 0) return 1;
    list.SetProductClientFactory([](qvIpStackRef_t handle, const std::string& name) {
        return std::make_shared<keltest::FakeProductClient>(handle, name);
    });
    kelerr::Status status;
    auto host = list.getStack(kOsStackHandle);
    auto refused = host->socket(2, 4, 0, status);  // uses no id
    auto socket = host->socket(2, 2, 0, status);
    table.addSocket(socket);
    auto stack = list.createStack("first", "{}");
    if (refused->socketId != -1 || socket->socketId != 1 || stack->GetHandle() != 1) return 2;
    if (list.getStackCount() != 1 || table.getSocketCount() != 1) return 4;
    list.clearStack(stack);
    return 0;
}

TEST(IpStackLifetime, FreshProcessAndUnload) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        g_freshResult = FreshProcess();
        std::exit(g_freshResult);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 0: all held; 1, 2, 4: a fresh-process check failed; 3: usable after unload.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
