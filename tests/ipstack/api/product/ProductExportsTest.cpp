// The exports on product stacks: kelsim-stackp started by qvIpStackCreate
// under a simulated root, in the fixture's network namespace; sockets to a
// Linux peer behind a veth pair; a stack process that dies during a call.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cstring>
#include <thread>

#include "ipstack/api/exports/EchoPeer.h"
#include "ipstack/api/exports/ExportTestSupport.h"
#include "ipstack/stack/product/ProductStackFixture.h"
#include "support/SquattedNames.h"
#include "support/TestSupport.h"
#include "support/Wait.h"

namespace producttest {
namespace {

using exportstest::Ipv4;
using exportstest::PortOf;

// The two ends of the veth pair in SocketsAgainstALinuxPeer, within one /24 so that no route is
// needed.
constexpr char kOwnAddress[] = "10.82.0.1";
constexpr char kPeerAddress[] = "10.82.0.2";
// StackProcessOf reads this property as an 8-byte number.
constexpr uint32_t kProcessIdProperty = 0x6001;
// A 4-byte interface property the simulated stack keeps.
constexpr uint32_t kInterfaceWord = 0x516;

// Three scripted VLANs and one scripted stack property.
const char kConfiguration[] = R"({"kelsim": {
  "stackProperties": {"24580": {"u32": 65536}},
  "info": {"vlans": [
    {"vornInterfaceName": "ENET1", "vlanName": "v1", "macAddress": "02:00:00:00:00:01", "ifIndex": 2,
     "ipAddresses": [{"family": 2, "address": "192.168.1.1", "netmask": "255.255.255.0", "prefixLen": 24}]},
    {"vornInterfaceName": "ENET1", "vlanName": "v1.10", "macAddress": "02:00:00:00:00:01", "ifIndex": 3},
    {"vornInterfaceName": "ENET2", "vlanName": "v2", "macAddress": "02:00:00:00:00:02", "ifIndex": 4}
  ]}}})";

// Each test makes its stacks through the exports and has to clear them itself, once for each
// successful create or open, as the counts checked below show.
class ProductExports : public ProductStackTest {
protected:
    // A stack of a fresh name created through the export.
    qvIpStackRef_t Create(std::string* name = nullptr) {
        // The name is handed out before the creation is tried. A failure is recorded but does not
        // stop the test, and the handle is then expected to fail the caller's check for a positive
        // one.
        const std::string fresh = FreshStackName();
        if (name) *name = fresh;
        qvIpStackRef_t handle = 0;
        EXPECT_EQ(qvIpStackCreate(fresh.c_str(), kConfiguration, &handle), 0) << exportstest::LastDetail().dump();
        return handle;
    }
    // Gives 0 when the property cannot be read. A caller that means to kill the process must check
    // for that first, since kill with 0 signals the caller's own process group.
    static pid_t StackProcessOf(qvIpStackRef_t handle) {
        uint64_t pid = 0;
        uint64_t size = sizeof pid;
        EXPECT_EQ(qvIpStackGetProperty(handle, kProcessIdProperty, &pid, &size), 0);
        return static_cast<pid_t>(pid);
    }
};

// Follows one stack from its creation to its last clear. The steps build on each other: the open
// further down adds a second hold, which is why the end needs two clears.
TEST_F(ProductExports, LifetimePropertiesSelfTestsAndInformation) {
    std::string name;
    const qvIpStackRef_t handle = Create(&name);
    ASSERT_GT(handle, 0);
    int32_t count = 0;
    EXPECT_EQ(qvIpStackGetNumberOfStacks(&count), 0);
    EXPECT_EQ(count, 1);
    std::string upper = name;
    // The same name in capitals must collide with the running stack, so names are compared without
    // regard to case. The unsigned char parameter keeps toupper defined for characters that would
    // be negative as char.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    // Preset to a value that is not 0, to show that the refused creation itself writes 0 to the
    // handle.
    qvIpStackRef_t other = 5;
    EXPECT_EQ(qvIpStackCreate(upper.c_str(), "{}", &other), kelvrnipstackErrNameInUse);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(qvIpStackCreate("__osIPstack__", "{}", &other), kelvrnipstackErrInvalidStackName);
    qvIpStackRef_t opened = 0;
    // Opening a stack that this process already holds gives the same handle again and counts as
    // one more hold.
    ASSERT_EQ(qvIpStackOpen(name.c_str(), &opened), 0);
    EXPECT_EQ(opened, handle);
    EXPECT_EQ(qvIpStackOpen("never-started-here", &opened), kelvrnipstackErrUnknownStack);

    // 0x6004 is 24580, the key under stackProperties in kConfiguration. Without a buffer the call
    // succeeds and reports the size needed, 4 bytes for the u32.
    uint64_t size = 0;
    EXPECT_EQ(qvIpStackGetProperty(handle, 0x6004, nullptr, &size), 0);
    EXPECT_EQ(size, 4u);
    // The pattern shows that a buffer one byte short is refused with nothing written to it, not
    // even the three bytes that would fit.
    uint32_t value = 0xAAAAAAAA;
    size = 3;
    EXPECT_EQ(qvIpStackGetProperty(handle, 0x6004, &value, &size), kelvrnipstackErrBufferTooSmall);
    EXPECT_EQ(value, 0xAAAAAAAAu);
    size = 4;
    EXPECT_EQ(qvIpStackGetProperty(handle, 0x6004, &value, &size), 0);
    EXPECT_EQ(value, 65536u);

    const uint32_t written = 1234;
    // Interface 2 is the ifIndex of v1 in kConfiguration; no VLAN there has 99, so that lookup
    // must fail.
    EXPECT_EQ(qvNetIfSetProperty(handle, 2, kInterfaceWord, &written, sizeof written), 0);
    uint32_t read = 0;
    size = sizeof read;
    EXPECT_EQ(qvNetIfGetProperty(handle, 2, kInterfaceWord, &read, &size), 0);
    EXPECT_EQ(read, written);
    EXPECT_EQ(qvNetIfGetProperty(handle, 99, kInterfaceWord, &read, &size), kelvrnipstackErrNoSuchInterface);
    // The preset -1 shows that adding the policy fills in a context, which the start then takes.
    int64_t context = -1;
    EXPECT_EQ(qvNetIfAddIPsecPolicy(handle, 2, "192.168.1.2", 0, &context), 0);
    EXPECT_NE(context, -1);
    EXPECT_EQ(qvNetIfStartIPsecPolicy(handle, 2, &context), 0);

    // The read returns what the write of the same mode left, so the order within a pass matters.
    // The payload carries the mode's number, so an answer kept from the other mode would not
    // match.
    for (uint32_t mode : {0u, 1u}) {
        SCOPED_TRACE(mode);
        const std::string payload = "self-test " + std::to_string(mode);
        EXPECT_EQ(qvIpStackTestIpcWrite(handle, mode, payload.data(), payload.size()), 0);
        char back[64] = {};
        uint64_t got = 0;
        EXPECT_EQ(qvIpStackTestIpcRead(handle, mode, back, sizeof back, &got), 0);
        // Built with the reported length, so the comparison also covers that length and does not
        // lean on a terminating zero.
        EXPECT_EQ(std::string(back, got), payload);
    }
    EXPECT_EQ(qvIpStackTestIpcWrite(handle, 2, "x", 1), kelvrnipstackErrInternal);

    // Fetched while the stack runs and read only after it has ended, to prove that the list does
    // not depend on the stack. It stays allocated until qvIpStackFreeInfo.
    qvVlanInfo_t* info = nullptr;
    ASSERT_EQ(qvIpStackGetInfo(handle, 1, &info), 0);
    // One clear per open: the first leaves the stack, the second ends it.
    EXPECT_EQ(qvIpStackClear(handle), 0);
    EXPECT_EQ(qvIpStackGetProperty(handle, 0x6004, nullptr, &size), 0);
    EXPECT_EQ(qvIpStackClear(handle), 0);
    EXPECT_EQ(qvIpStackGetProperty(handle, 0x6004, nullptr, &size), kelvrnipstackErrUnknownStack);
    EXPECT_EQ(qvIpStackGetNumberOfStacks(&count), 0);
    EXPECT_EQ(count, 0);
    // The information outlives the stack.
    std::vector<std::string> names;
    // The VLANs are expected in the order of the configuration. A null list would skip the loop
    // and fail the comparison of names, before anything is dereferenced.
    for (const qvVlanInfo_t* vlan = info; vlan != nullptr; vlan = vlan->next)
        names.push_back(std::string(vlan->vornInterfaceName) + "/" + vlan->vlanName + "/" + std::to_string(vlan->ifIndex));
    EXPECT_EQ(names, (std::vector<std::string>{"ENET1/v1/2", "ENET1/v1.10/3", "ENET2/v2/4"}));
    ASSERT_NE(info, nullptr);
    ASSERT_NE(info->ipAddresses, nullptr);
    EXPECT_STREQ(info->ipAddresses->address, "192.168.1.1");
    EXPECT_EQ(info->ipAddresses->prefixLength, 24u);
    EXPECT_EQ(qvIpStackFreeInfo(info), 0);
}

// The stack runs only as "default:" plus the interface name, so opening the bare interface name
// succeeds through the fall-back alone.
TEST_F(ProductExports, OpenFallsBackToTheDefaultStackOnlyWhenTheNameDoesNotRun) {
    const std::string interfaceName = FreshStackName();
    const std::string defaultName = "default:" + interfaceName;
    qvIpStackRef_t handle = 0;
    ASSERT_EQ(qvIpStackCreate(defaultName.c_str(), kConfiguration, &handle), 0);
    qvIpStackRef_t opened = 0;
    EXPECT_EQ(qvIpStackOpen(interfaceName.c_str(), &opened), 0);
    EXPECT_EQ(opened, handle);
    // A refused name is not tried again as a default stack.
    EXPECT_EQ(qvIpStackOpen("bad/name", &opened), kelvrnipstackErrInvalidStackName);
    // The variable held the valid handle from the open above, so 0 here shows that the failed open
    // overwrote it.
    EXPECT_EQ(opened, 0);
    // One clear for the creation and one for the open that fell back to the same stack.
    EXPECT_EQ(qvIpStackClear(handle), 0);
    EXPECT_EQ(qvIpStackClear(handle), 0);
}

// Root's program refuses a stack process of another user under the name:
// the status says so and names the user, also after the fall-back to the
// interface's default stack found none.
TEST_F(ProductExports, OpenRefusesAnotherUsersStackAndSaysWhy) {
    if (!keltest::isRoot()) GTEST_SKIP() << "needs root to listen as another user";
    const std::string name = FreshStackName();
    // The stack's socket name is expected in lower case, so the squatter has to listen under the
    // lowered name for the open to meet it.
    std::string lowered = name;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // 65534 is given as the user and as the group; the detail checked below must name that same
    // user.
    keltest::tSquattedNames squatter({keltest::PaddedAbstractPath("kelvrnipstack:" + lowered)}, 65534, 65534);
    ASSERT_EQ(squatter.Listening(), 1);
    qvIpStackRef_t opened = 0;
    // The code is the same as for a name that does not run at all, so only the sentence and the
    // detail can tell the two cases apart.
    EXPECT_EQ(qvIpStackOpen(name.c_str(), &opened), kelvrnipstackErrUnknownStack);
    EXPECT_EQ(opened, 0);
    char text[2048];
    const std::string sentence = qvgetlasterrorstr(text, sizeof text);
    EXPECT_NE(sentence.find("served by a process of another user"), std::string::npos) << sentence;
    EXPECT_NE(exportstest::LastDetail().dump().find("runs as user 65534"), std::string::npos)
        << exportstest::LastDetail().dump();
    EXPECT_EQ(squatter.Release(), 0);
}

TEST_F(ProductExports, StacksWithoutANameGetFreshDefaultNames) {
    qvIpStackRef_t first = 0, second = 0;
    ASSERT_EQ(qvIpStackCreate(nullptr, kConfiguration, &first), 0);
    ASSERT_EQ(qvIpStackCreate("", kConfiguration, &second), 0);
    // A null name and an empty one both count as no name. Consecutive handles, two entries and two
    // process ids together show that the second call started a stack of its own instead of opening
    // the first, so one clear each is enough.
    EXPECT_EQ(second, first + 1);
    int32_t count = 0;
    EXPECT_EQ(qvIpStackGetNumberOfStacks(&count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_NE(StackProcessOf(first), StackProcessOf(second));
    EXPECT_EQ(qvIpStackClear(first), 0);
    EXPECT_EQ(qvIpStackClear(second), 0);
}

// Opening a stack that does not run fails on its connects, which print
// nothing.
TEST_F(ProductExports, AFailedConnectLeavesStandardErrorClean) {
    keltest::TempDir folder;
    const std::string captured = folder.file("stderr");
    // Keeps the real standard error, to be put back once the open has returned.
    const int saved = ::dup(2);
    const int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, 2);
    qvIpStackRef_t handle = 9;
    // The code is stored and checked only after standard error is back: a fatal assertion in
    // between would leave the test function with descriptor 2 still pointing at the file.
    const int32_t code = qvIpStackOpen(FreshStackName().c_str(), &handle);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    EXPECT_EQ(code, kelvrnipstackErrUnknownStack);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(keltest::readFile(captured), "");
}

TEST_F(ProductExports, SocketsAgainstALinuxPeer) {
    // Declared before the stack is made, so the peer and its veth pair last until the test
    // function ends, after the clear.
    exportstest::EchoPeer peer("qvp0", "qvp1", std::string(kOwnAddress) + "/24", kPeerAddress);
    ASSERT_TRUE(peer.ready()) << peer.why();
    const qvIpStackRef_t handle = Create();
    ASSERT_GT(handle, 0);

    const int64_t tcp = exportstest::ExpectTcpEcho(handle, kPeerAddress);
    ASSERT_GT(tcp, 0);
    EXPECT_EQ(exportstest::ExpectUdpEcho(handle, kPeerAddress), tcp + 1) << "one socket table for all stacks";
    const int64_t socket = qvsocket(handle, QV_AF_INET, QV_SOCK_DGRAM, 0);
    qvIpStackRef_t owner = 0;
    EXPECT_EQ(qvIpStackGetIpStackFromSocket(socket, &owner), 0);
    EXPECT_EQ(owner, handle);
    EXPECT_EQ(qvclose(socket), 0);

    qvaddrinfo hints{};
    hints.ai_family = QV_AF_INET;
    qvaddrinfo* list = nullptr;
    // Address and port are both given as numbers, so the lookup needs no name server; the text
    // "7000" must come back as the port in the socket address.
    ASSERT_EQ(qvgetaddrinfo(handle, kPeerAddress, "7000", &hints, &list), 0);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->ai_addr, nullptr);
    EXPECT_EQ(PortOf(*list->ai_addr), 7000);
    qvfreeaddrinfo(list);
    // Compared with the C library's own conversion, which gives the address in network byte order.
    EXPECT_EQ(qvinet_addr(handle, "10.82.0.2"), ::inet_addr("10.82.0.2"));
    EXPECT_EQ(qvIpStackClear(handle), 0);
}

// A second thread blocks in a receive that no datagram will end, and this thread closes the socket
// under it. The close is issued only once the receiver is seen waiting, otherwise the test might
// close a socket on which no receive had begun.
TEST_F(ProductExports, CloseDuringABlockedReceiveReturnsAfterIt) {
    const qvIpStackRef_t handle = Create();
    ASSERT_GT(handle, 0);
    const int64_t id = qvsocket(handle, QV_AF_INET, QV_SOCK_DGRAM, 0);
    const qvsockaddr any = Ipv4("127.0.0.1", 0);
    ASSERT_EQ(qvbind(id, &any, sizeof(sockaddr_in)), 0);
    std::atomic<pid_t> receiverTid{0};
    std::atomic<bool> received{false};
    // Starts as -2, which the final check does not accept, so a result that was never stored
    // cannot pass. It needs no atomic type: it is read only after the join.
    int32_t result = -2;
    int32_t error = 0;
    std::thread receiver([&] {
        char buffer[8];
        receiverTid = keltest::currentThreadId();
        result = qvrecvfrom(id, buffer, sizeof buffer, 0, nullptr, nullptr);
        // The error is fetched in the receiving thread, because the last error belongs to the
        // thread whose call failed.
        if (result == -1) error = qvgetlasterrornum();
        received = true;
    });
    // The id is 0 until the receiver runs; only then is there a thread to watch for the blocked
    // wait.
    ASSERT_TRUE(keltest::waitFor([&] { return receiverTid != 0; }));
    // The request went out: the receive waits for its reply.
    ASSERT_TRUE(keltest::waitUntilBlockedIn(receiverTid, keltest::kIpcReplyWait));
    EXPECT_FALSE(received);
    EXPECT_EQ(qvclose(id), 0);
    // The join returns only if the close ended the receive; were it left waiting, the test would
    // hang here.
    receiver.join();
    EXPECT_TRUE(received);
    // 0, or not connected (socket error 58, read as 13858) when the close
    // reached the stack process before the receive's request did: the
    // request is on its way once the caller waits for the reply, not yet
    // taken.
    EXPECT_TRUE(result == 0 || (result == -1 && error == 13858)) << result << " " << error;
    char buffer[8];
    // The id is gone from the socket table after the close, so a later call fails as for an
    // unknown socket, not as for a closed connection.
    EXPECT_EQ(qvrecv(id, buffer, sizeof buffer, 0), -1);
    EXPECT_EQ(qvgetlasterrornum(), kelvrnipstackErrUnknownSocket);
    EXPECT_EQ(qvIpStackClear(handle), 0);
}

// A stack process killed during a blocked receive: the receive fails with
// -13028, or with the status its file holds when it left one.
TEST_F(ProductExports, AStackProcessKilledDuringABlockedCall) {
    // Each pass makes a stack of its own, since the kill at its end leaves the handle good for
    // nothing but the clear.
    for (const bool withStatusFile : {false, true}) {
        SCOPED_TRACE(withStatusFile);
        std::string name;
        const qvIpStackRef_t handle = Create(&name);
        ASSERT_GT(handle, 0);
        const pid_t stackProcess = StackProcessOf(handle);
        // Guards the kill below: an id of 0 would signal the test's own process group.
        ASSERT_GT(stackProcess, 0);
        const int64_t id = qvsocket(handle, QV_AF_INET, QV_SOCK_DGRAM, 0);
        const qvsockaddr any = Ipv4("127.0.0.1", 0);
        ASSERT_EQ(qvbind(id, &any, sizeof(sockaddr_in)), 0);
        int32_t result = -2;
        int32_t error = 0;
        std::atomic<pid_t> receiverTid{0};
        std::thread receiver([&] {
            char buffer[8];
            receiverTid = keltest::currentThreadId();
            result = qvrecvfrom(id, buffer, sizeof buffer, 0, nullptr, nullptr);
            error = qvgetlasterrornum();
        });
        ASSERT_TRUE(keltest::waitFor([&] { return receiverTid != 0; }));
        ASSERT_TRUE(keltest::waitUntilBlockedIn(receiverTid, keltest::kIpcReplyWait));
        // Written before the kill, while the receive still waits: the receive can look for the
        // file as soon as its connection breaks, and a file that came later could be missed.
        if (withStatusFile) WriteStatusFileFor("kelvrnipstack:" + name, kelvrnipstackErrConfigBadValue, R"({"why":"test"})");
        ASSERT_EQ(::kill(stackProcess, SIGKILL), 0);
        receiver.join();
        EXPECT_EQ(result, -1);
        EXPECT_EQ(error, withStatusFile ? kelvrnipstackErrConfigBadValue : kelvrnipstackErrIpcBroken);
        if (withStatusFile) {
            // The status from the file went to the receiver's thread; this one made no failing
            // call since, so its detail is still empty.
            EXPECT_EQ(exportstest::LastDetail().dump(), "{}") << "another thread's status";
        }
        // The entry goes and the dead process is reaped; the clear reports the broken connection.
        EXPECT_EQ(qvIpStackClear(handle), kelvrnipstackErrIpcBroken);
        // The clear reports an error and yet removes the entry, so the count must be back at 0 and
        // the next pass starts without leftovers.
        int32_t count = -1;
        EXPECT_EQ(qvIpStackGetNumberOfStacks(&count), 0);
        EXPECT_EQ(count, 0);
    }
}

}  // namespace
}  // namespace producttest

namespace producttest {
namespace {

// The all-stacks description through kelsim-stackd, which lists the stack
// processes' sockets: a stack this process holds is read through its entry
// and stays held.
TEST_F(ProductExports, AllStacksThroughTheStandInDaemon) {
    // The stack is created before the daemon starts and is the only one expected in its listing.
    std::string name;
    const qvIpStackRef_t held = Create(&name);
    ASSERT_GT(held, 0);
    keltest::TempDir dir;
    const pid_t daemon = keltest::StartProgram({KEL_BINARY_DIR "/bin/kelsim-stackd"}, dir.file("daemon.out"));
    ASSERT_GT(daemon, 0);
    int32_t before = -1, after = -1;
    ASSERT_EQ(qvIpStackGetNumberOfStacks(&before), 0);
    char* text = nullptr;
    // Starts with the very code that keeps the loop going, so the first attempt is made. Only a
    // broken connection is tried again, as the daemon may not listen yet; any other code ends the
    // loop at once. With 500 tries and 10 ms between them, the daemon gets about 5 seconds.
    int32_t code = kelvrnipstackErrIpcBroken;
    for (int i = 0; i < 500 && code == kelvrnipstackErrIpcBroken; ++i) {
        code = qvIpStackGetAllStacksInfoStr(0, &text);
        if (code == kelvrnipstackErrIpcBroken) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(code, 0);
    // The parsed document holds its own copy, so the text can be freed before the checks.
    const nlohmann::json document = nlohmann::json::parse(text);
    qvIpStackFreeAllStacksInfoStr(text);
    ASSERT_EQ(document.at("ipStacks").size(), 1u) << document.dump();
    EXPECT_EQ(document["ipStacks"][0].value("stackName", ""), name);
    // This VLAN name stands only in the configuration given to Create, so finding it shows that
    // the description carries the stack's own information and not just its name.
    EXPECT_NE(document.dump().find("v1.10"), std::string::npos) << document.dump();
    ASSERT_EQ(qvIpStackGetNumberOfStacks(&after), 0);
    // An equal count shows that describing the stack neither left an extra entry nor dropped the
    // held one.
    EXPECT_EQ(after, before);
    // The held stack stays usable.
    EXPECT_EQ(qvIpStackClear(held), 0);
    ::kill(daemon, SIGTERM);
    // The termination signal must lead to an orderly end with status 0.
    EXPECT_EQ(keltest::WaitProgram(daemon, 10000), 0);
}

}  // namespace
}  // namespace producttest
