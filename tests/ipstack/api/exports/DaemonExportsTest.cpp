// The exports served by the service daemon, against a daemon double on the
// daemon's endpoint in the test's network namespace.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "ipstack/idl/IpStackMgr.h"
#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/idl/IpcTestServer.h"
#include "ipstack/api/exports/ExportTargets.h"
#include "ipstack/stack/tVornStackClient.h"
#include "support/NetNamespace.h"
#include "support/SquattedNames.h"
#include "support/TestSupport.h"

namespace exportstest {
namespace {

// Lists the names it is given and records the requests; fails them with
// `failure` when not 0.
class tRecordingDaemon : public thrift::IpStackMgrNull {
public:
    std::vector<std::string> names;
    // Applies to requests that arrive after it is set, until it is set back to 0.
    int32_t failure = 0;
    // One line per accepted request, such as "enable eth0 true". There is no lock: the tests read
    // it between requests, when none is being served.
    std::vector<std::string> requests;

    void GetAllStacksNames(std::vector<std::string>& _return) override {
        FailWhenScripted();
        _return = names;
    }
    void EnableDefaultStack(const std::string& interfaceName, const bool enable) override {
        // Comes before the recording, so a request that is made to fail leaves no entry.
        FailWhenScripted();
        requests.push_back("enable " + interfaceName + (enable ? " true" : " false"));
    }
    void TestCreateStacks(const std::string& interfaceName, const int32_t count) override {
        FailWhenScripted();
        requests.push_back("create " + interfaceName + " " + std::to_string(count));
    }

private:
    // The exception carries the code and a JSON description over the connection; the tests expect
    // both to come out of the exports unchanged.
    void FailWhenScripted() const {
        if (failure == 0) return;
        thrift::IpcException error;
        error.code = failure;
        error.description = "{\"daemon\":\"scripted\"}";
        throw error;
    }
};

// No daemon runs when a test begins, so tests can check the failure without one first and then
// call StartDaemon.
class DaemonExports : public ::testing::Test {
protected:
    void SetUp() override {
        // Abstract socket names belong to a network namespace, so in one of its own the test
        // neither meets a real daemon nor gets in its way.
        KEL_REQUIRE_NETNS();
        // Product stacks as the library serves them (another test installs a double).
        nKELVRNIPSTACK_LIB_23_8::tVornStackClient::RegisterWith(nKELVRNIPSTACK_LIB_23_8::StackList());
        // No daemon yet: a request fails and leaves no connection behind.
        ASSERT_EQ(qvIpStackEnableDefaultStack("none", nullptr, 1), kelvrnipstackErrIpcBroken);
    }
    // Installs a new double with an empty record. An earlier server must be reset first: the
    // assignment below destroys the old one only after the new one was built on the same endpoint.
    void StartDaemon() {
        daemon = std::make_shared<tRecordingDaemon>();
        server = std::make_unique<ipctest::tThreadedTestServer>(
            nKELVRNIPSTACK_LIB_23_8::kIpStackMgrEndpoint,
            std::make_shared<thrift::IpStackMgrProcessor>(daemon));
    }
    // Shared with the processor, so the test can script the double and read its record while the
    // server uses it.
    std::shared_ptr<tRecordingDaemon> daemon;
    std::unique_ptr<ipctest::tThreadedTestServer> server;
};

// Copies the text and frees the export's own, so callers have nothing to release. A failed call
// gives an empty string and its code in `code`.
std::string AllStacks(uint32_t format, int32_t* code) {
    char* text = nullptr;
    *code = qvIpStackGetAllStacksInfoStr(format, &text);
    const std::string copy = text != nullptr ? text : "";
    qvIpStackFreeAllStacksInfoStr(text);
    return copy;
}

TEST_F(DaemonExports, ArgumentChecksComeBeforeTheDaemon) {
    char* text = nullptr;
    // Format 2 and a null pointer are both wrong, and the format is reported. No daemon runs, so a
    // request that got past the checks would give the broken-IPC code instead.
    EXPECT_EQ(qvIpStackGetAllStacksInfoStr(2, nullptr), kelvrnipstackErrInfoFormat);
    EXPECT_EQ(qvIpStackGetAllStacksInfoStr(0, nullptr), kelvrnipstackErrInvalidArgument);
    EXPECT_EQ(qvIpStackTestCreateStacksFromService(nullptr, nullptr, 1), kelvrnipstackErrInvalidArgument);
    EXPECT_EQ(qvIpStackEnableDefaultStack(nullptr, nullptr, 1), kelvrnipstackErrInvalidArgument);
    // Freeing null changes nothing, not even the last status.
    qvIpStackFreeAllStacksInfoStr(nullptr);
    EXPECT_EQ(qvgetlasterrornum(), kelvrnipstackErrInvalidArgument);
    EXPECT_EQ(text, nullptr);
}

TEST_F(DaemonExports, RequestsReachTheDaemonAndItsFailuresComeBack) {
    int32_t code = 0;
    // A non-null marker that must survive the failed call; it is never freed.
    char* untouched = reinterpret_cast<char*>(&code);
    EXPECT_EQ(qvIpStackGetAllStacksInfoStr(0, &untouched), kelvrnipstackErrIpcBroken);
    EXPECT_EQ(untouched, reinterpret_cast<char*>(&code));
    EXPECT_EQ(qvIpStackEnableDefaultStack("eth0", nullptr, 1), kelvrnipstackErrIpcBroken);

    StartDaemon();
    // Only the low byte of the flag counts: 256 is 0x100, low byte 0, and arrives as false; 0x101
    // has low byte 1 and arrives as true.
    EXPECT_EQ(qvIpStackEnableDefaultStack("eth0", nullptr, 256), 0);
    EXPECT_EQ(qvIpStackEnableDefaultStack("eth0", nullptr, 0x101), 0);
    EXPECT_EQ(qvIpStackTestCreateStacksFromService("eth1", nullptr, 3), 0);
    EXPECT_EQ(daemon->requests, (std::vector<std::string>{"enable eth0 false", "enable eth0 true", "create eth1 3"}));

    daemon->failure = kelvrnipstackErrNameInUse;
    EXPECT_EQ(qvIpStackTestCreateStacksFromService("eth1", nullptr, 3), kelvrnipstackErrNameInUse);
    // The double's description becomes the detail as it stands, with nothing added by the library.
    EXPECT_EQ(LastDetail(), nlohmann::json({{"daemon", "scripted"}}));
    EXPECT_EQ(qvIpStackEnableDefaultStack("eth0", nullptr, 1), kelvrnipstackErrNameInUse);
    // Still the three earlier requests: the two failed ones reached the double but threw before
    // they were recorded.
    EXPECT_EQ(daemon->requests.size(), 3u);

    // A restarted daemon is reached again after one failed request.
    server.reset();
    EXPECT_EQ(qvIpStackEnableDefaultStack("eth0", nullptr, 1), kelvrnipstackErrIpcBroken);
    StartDaemon();
    EXPECT_EQ(qvIpStackEnableDefaultStack("eth2", nullptr, 1), 0);
    // The new double saw only this request, so the one that failed while no daemon ran was not
    // sent later.
    EXPECT_EQ(daemon->requests, (std::vector<std::string>{"enable eth2 true"}));
    server.reset();
}

// Each request of the daemon says which program serves it when nothing
// listens under its name, and who else listens there when another user's
// program does.
TEST_F(DaemonExports, ARequestTheDaemonDoesNotServeNamesIt) {
    // The arguments are valid, so only the state of the endpoint decides the outcome. The table is
    // run twice, first with nobody listening and then with a stranger.
    const std::vector<std::pair<std::string, std::function<int32_t()>>> requests = {
        {"all stacks", [] {
             char* text = nullptr;
             return qvIpStackGetAllStacksInfoStr(1, &text);
         }},
        {"test stacks", [] { return qvIpStackTestCreateStacksFromService("eth0", nullptr, 1); }},
        {"default stack", [] { return qvIpStackEnableDefaultStack("eth0", nullptr, 1); }},
    };
    // Reads the last error as text; the JSON detail is a separate view of it, checked through
    // LastDetail.
    const auto lastText = [] {
        char text[2048];
        return std::string(qvgetlasterrorstr(text, sizeof text));
    };
    for (const auto& [what, request] : requests) {
        SCOPED_TRACE(what);
        EXPECT_EQ(request(), kelvrnipstackErrIpcBroken);
        EXPECT_NE(lastText().find("kelvrnipstackd does not run, and this request is served by it"), std::string::npos)
            << lastText();
    }
    // The first half has been checked by now; only the part with another user's listener is
    // skipped.
    if (!keltest::isRoot()) GTEST_SKIP() << "needs root to listen as another user";
    keltest::tSquattedNames squatter({keltest::PaddedAbstractPath(nKELVRNIPSTACK_LIB_23_8::kIpStackMgrEndpoint)},
                                     65534, 65534);
    // Without a listener the requests below would fail with the same code but for the first
    // reason.
    ASSERT_EQ(squatter.Listening(), 1);
    for (const auto& [what, request] : requests) {
        SCOPED_TRACE(what);
        EXPECT_EQ(request(), kelvrnipstackErrIpcBroken);
        EXPECT_NE(lastText().find("served by a program of another user"), std::string::npos) << lastText();
        // The message only says that another user's program answers; the user id stands in the
        // detail.
        EXPECT_NE(LastDetail().dump().find("runs as user 65534"), std::string::npos) << LastDetail().dump();
    }
    EXPECT_EQ(squatter.Release(), 0);
}

TEST_F(DaemonExports, AllStacksLeavesOutStacksThatDoNotRun) {
    StartDaemon();
    int32_t before = -1, after = -1;
    // The count is compared with itself and not with 0, so stacks held from elsewhere in the
    // process do not matter.
    ASSERT_EQ(qvIpStackGetNumberOfStacks(&before), 0);
    int32_t code = -1;
    const std::string empty = AllStacks(0, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(nlohmann::json::parse(empty), nlohmann::json({{"ipStacks", nlohmann::json::array()}}));

    // The daemon names two stacks that nobody runs. They are dropped without an error, and the
    // text is the same as for an empty list.
    daemon->names = {"gone-a", "gone-b"};
    EXPECT_EQ(AllStacks(0, &code), empty);
    EXPECT_EQ(code, 0);
    AllStacks(1, &code);
    EXPECT_EQ(code, 0);
    ASSERT_EQ(qvIpStackGetNumberOfStacks(&after), 0);
    // Looking at the named stacks must not leave any of them open in this process.
    EXPECT_EQ(after, before);

    // A failure of the daemon's own request is passed on, unlike a stack that cannot be reached.
    daemon->failure = kelvrnipstackErrInternal;
    AllStacks(0, &code);
    EXPECT_EQ(code, kelvrnipstackErrInternal);
    server.reset();
}

}  // namespace
}  // namespace exportstest
