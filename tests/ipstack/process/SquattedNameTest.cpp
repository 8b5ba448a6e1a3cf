// A stack name that another local user binds before its kelvrnipstackp
// does: the owner's open and start are refused at once, before anything is
// sent to that user, the owner's other stacks are served meanwhile, and
// the real stack process serves the name once it is free again.
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>

#include <thrift/transport/TTransportException.h>

#include "ProcessTestSupport.h"
#include "ipstack/ipc/tIpcClientPool.h"
#include "ipstack/ipc/tIpcStackConnection.h"
#include "ipstack/shared/IpStackConstants.h"
#include "ipstack/stack/tVornStackClient.h"
#include "kelvrnipstackStatus.h"
#include "support/SquattedNames.h"

namespace processtest {
namespace {

using namespace std::chrono_literals;
using namespace nKELVRNIPSTACK_LIB_23_8;
using apache::thrift::transport::TTransportException;

constexpr uid_t kOtherUser = 65534;

// The status code `call` throws, 0 when it returns; `call` runs apart so
// that a call that never returns fails the test instead of hanging it.
int32_t PromptCode(const std::function<void()>& call) {
    auto outcome = std::async(std::launch::async, [&]() -> int32_t {
        try {
            call();
        } catch (const kelerr::Exception& e) {
            return e.GetCode();
        }
        return 0;
    });
    if (outcome.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "no answer within 10 s";
    }
    return outcome.get();
}

TEST_F(ProcessTest, ASquattedNameIsRefusedAtOnceAndServedByItsStackProcessOnceFree) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to squat a name as another user";
    const std::string ownerName = FreshName("owner");
    const std::string ownerIpc = kIpcNamePrefix + ownerName;
    tProgramRun& owner = Start("owner", {"--", "-n", ownerName});
    ASSERT_EQ(WaitForServedName(owner.Pid()), ownerIpc);
    auto ownerPrimary = std::make_unique<tIpcStackConnection>(ownerIpc, false, false);

    const std::string name = FreshName("squat");
    const std::string ipcName = kIpcNamePrefix + name;
    auto squatter = std::make_unique<keltest::tSquattedNames>(
        std::vector<std::string>{keltest::PaddedAbstractPath(ipcName)}, kOtherUser, kOtherUser);
    ASSERT_EQ(squatter->Listening(), 1);

    // The connection is refused as soon as it is made, naming the user.
    try {
        tIpcStackConnection refused(ipcName, false, true);
        ADD_FAILURE() << "attached to another user's socket";
    } catch (const TTransportException& e) {
        EXPECT_EQ(e.getType(), TTransportException::UNKNOWN);
        EXPECT_NE(std::string(e.what()).find("runs as user 65534"), std::string::npos) << e.what();
    }
    // Open: the stack does not run; start: the name is in use.
    tVornStackClient opened(1, name);
    EXPECT_EQ(PromptCode([&] { opened.AttachStackProcess(); }), kelvrnipstackErrUnknownStack);
    tVornStackClient started(2, name);
    EXPECT_EQ(PromptCode([&] { started.StartStackProcess("{}"); }), kelvrnipstackErrNameInUse);
    EXPECT_EQ(started.GetStackProcessId(), 0);

    // The owner's own stack is served during the squat.
    {
        tIpcStackConnection fresh(ownerIpc, false, true);
        EXPECT_EQ(fresh.GetNumClientProcesses(), 1);
    }
    // The squatter saw connections and not a byte of them.
    EXPECT_EQ(squatter->Release(), 0);
    squatter.reset();

    // Once free, the name's own process serves it to the owner.
    tProgramRun& real = Start("real", {"--", "-n", name});
    ASSERT_EQ(WaitForServedName(real.Pid()), ipcName);
    tIpcClientPool pool(ipcName, false);
    EXPECT_EQ(pool.GetPrimary().GetServerPid(), real.Pid());
    EXPECT_EQ(pool.GetPrimary().GetNumClientProcesses(), 1);
    EXPECT_EQ(ownerPrimary->GetNumClientProcesses(), 1);
}

}  // namespace
}  // namespace processtest
