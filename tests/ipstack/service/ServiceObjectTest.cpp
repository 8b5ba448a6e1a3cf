// The service object's default stacks, test stacks, configurations and
// stack listing, with product stacks from a recording client in this
// process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipstack/service/EnumerateIpStackPipes.h"
#include "ipstack/service/tIpcServerIpStackMgr.h"
#include "ipstack/stack/doubles/FakeProductClient.h"
#include "support/TestSupport.h"

namespace {

using json = nlohmann::json;
using nKELVRNIPSTACKS_23_8::tIpcServerIpStackMgr;
using nKELVRNIPSTACKS_23_8::tPeerCredentials;

// What the recording clients saw, shared by all of them.
struct tStackLog {
    // Taken by the recording clients and by Running() around each use of the fields below.
    std::mutex mutex;
    // Filled only after the check for a failing start, so its size is the number of starts that
    // succeeded, in order.
    std::vector<std::pair<std::string, std::string>> started;  // (name, configuration)
    // A name enters on a successful start and leaves when its client is destroyed, so an empty set
    // means that no started client is still alive.
    std::set<std::string> running;
    std::map<std::string, int64_t> clientCounts;  // by name; 1 when absent
    // Holds full stack names, such as default:ENET3, not interface names.
    std::set<std::string> failingStarts;
};

// Stands in for the product client and reports to the shared log. Destroying the object is what
// counts as closing the stack, so a test that finds a name gone from running has shown that the
// last reference to its client was dropped.
class tRecordingClient : public keltest::FakeProductClient {
public:
    tRecordingClient(qvIpStackRef_t handle, const std::string& name, tStackLog& log)
        : FakeProductClient(handle, name), m_log(log) {
        // The name is captured by value because the constructor's parameter may be gone when the
        // handler runs. The captured this gives access to m_log.
        onStart = [this, name](const std::string& configuration) {
            std::lock_guard<std::mutex> lock(m_log.mutex);
            // Throwing before anything is recorded keeps a failed start out of both started and
            // running.
            if (m_log.failingStarts.count(name) != 0) {
                nKELVRNIPSTACK_LIB_23_8::ThrowStatus(kelvrnipstackErrIpcBroken, KELVRNIPSTACK_LOCATION(kelvrnipstackErrIpcBroken));
            }
            m_log.started.emplace_back(name, configuration);
            m_log.running.insert(name);
        };
    }
    ~tRecordingClient() override {
        std::lock_guard<std::mutex> lock(m_log.mutex);
        // A client whose start failed was never entered, and erasing an absent name does nothing.
        // GetName() can still be called here because the base class part is destroyed after this
        // body.
        m_log.running.erase(GetName());
    }
    // Lets a test choose how many processes seem to use a stack: with 1 the service closes a
    // default stack on request, with 2 it refuses.
    int64_t GetNumClientProcesses() override {
        std::lock_guard<std::mutex> lock(m_log.mutex);
        const auto found = m_log.clientCounts.find(GetName());
        return found == m_log.clientCounts.end() ? 1 : found->second;
    }

private:
    tStackLog& m_log;
};

// The peer that the service accepts for starting and stopping stacks. It is passed as plain
// values, so no connection is needed.
tPeerCredentials Root() {
    tPeerCredentials peer;
    peer.known = true;
    peer.pid = ::getpid();
    peer.uid = 0;
    return peer;
}

class ServiceObject : public ::testing::Test {
protected:
    void SetUp() override {
        service = std::make_unique<tIpcServerIpStackMgr>();
        // After the service object, which registers the real product client.
        StackList().SetProductClientFactory([this](qvIpStackRef_t handle, const std::string& name) {
            return std::make_shared<tRecordingClient>(handle, name, log);
        });
    }
    void TearDown() override {
        // The service goes first, so that its stacks close while the log they report to still
        // exists. A test that has already reset it loses nothing, since resetting an empty pointer
        // has no effect.
        service.reset();
        // The factory captures the fixture, while the list is a singleton that outlives it; left
        // in place, it would point to a destroyed object.
        StackList().SetProductClientFactory(nullptr);
    }
    static nKELVRNIPSTACK_LIB_23_8::tIpStackList& StackList() {
        return nKELVRNIPSTACK_LIB_23_8::tIpStackList::getInstance();
    }
    // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
    std::set<std::string> Running() {
        std::lock_guard<std::mutex> lock(log.mutex);
        return log.running;
    }

    // Declared before the service and therefore destroyed after it, because the recording clients
    // hold a reference to this log.
    tStackLog log;
    std::unique_ptr<tIpcServerIpStackMgr> service;
};

TEST(StackConfigurations, DefaultStackRunsAutoIpAndIpv6OnTheInheritedMac) {
    // The JSON library reads a list of pairs that begin with strings as an object, so the
    // additional pair of braces around each level is what makes an array with one element.
    const json expected = {
        {"schema", "file:///KELVORN_Documentation/vornIpStackSchema-04.json"},
        {"vornInterfaces",
         {{{"name", "ENET1"},
           {"MACs",
            {{{"name", "ENET1"},
              {"address", "inherit"},
              {"VLANs",
               {{{"name", "ENET1"},
                 {"isTagged", false},
                 {"IPv4", {{"mode", "autoip"}}},
                 {"IPv6", {{"mode", "enabled"}}}}}}}}}}}}};
    const std::string text = tIpcServerIpStackMgr::DefaultStackConfiguration("ENET1");
    // Comparing parsed documents ignores the order of members and the white space; the next check
    // fixes the indentation at four spaces.
    EXPECT_EQ(json::parse(text), expected);
    EXPECT_EQ(text.substr(0, 6), "{\n    ");
}

TEST(StackConfigurations, EachTestRequestTakesTheNextGeneratedAddress) {
    const json first = json::parse(tIpcServerIpStackMgr::TestStackConfiguration("ENET2"));
    const json second = json::parse(tIpcServerIpStackMgr::TestStackConfiguration("ENET2"));
    const json& vlan = first["vornInterfaces"][0]["MACs"][0]["VLANs"][0];
    EXPECT_EQ(first["vornInterfaces"][0]["MACs"][0]["address"], "generated");
    EXPECT_EQ(first["vornInterfaces"][0]["MACs"][0]["name"], "");
    EXPECT_EQ(vlan["isTagged"], false);
    EXPECT_EQ(vlan["IPv4"]["mode"], "static");
    EXPECT_EQ(vlan["IPv4"]["DAD"], false);
    EXPECT_EQ(vlan["IPv4"]["staticAddresses"][0]["subnetMask"], "255.0.0.0");
    EXPECT_FALSE(vlan.contains("IPv6"));
    const auto value = [](const json& document) {
        const std::string address =
            document["vornInterfaces"][0]["MACs"][0]["VLANs"][0]["IPv4"]["staticAddresses"][0]["address"];
        unsigned a = 0, b = 0, c = 0, d = 0;
        std::sscanf(address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
        return (a << 24) | (b << 16) | (c << 8) | d;
    };
    EXPECT_EQ(value(first) >> 24, 10u);
    // Only the difference is checked, not a fixed address, because earlier requests in the same
    // process move the starting point.
    EXPECT_EQ(value(second), value(first) + 1);
}

TEST_F(ServiceObject, DefaultStackStartsOnceAndStopsOnlyWhenNoOtherClientUsesIt) {
    service->EnableDefaultStack("ENET1", true, Root());
    service->EnableDefaultStack("ENET1", true, Root());
    ASSERT_EQ(log.started.size(), 1u);
    EXPECT_EQ(log.started[0].first, "default:ENET1");
    EXPECT_EQ(log.started[0].second, tIpcServerIpStackMgr::DefaultStackConfiguration("ENET1"));
    // Disabling an interface without a default stack changes nothing.
    service->EnableDefaultStack("ENET9", false, Root());
    EXPECT_EQ(Running(), (std::set<std::string>{"default:ENET1"}));

    // A second process now seems to use the stack, so the disable below must throw and leave it
    // running.
    log.clientCounts["default:ENET1"] = 2;
    EXPECT_EQ(keltest::ThrownCode([&] { service->EnableDefaultStack("ENET1", false, Root()); }),
              kelvrnipstackErrDefaultStackInUse);
    EXPECT_EQ(Running(), (std::set<std::string>{"default:ENET1"}));

    // Another name differing only in case is a second key, refused by the list.
    EXPECT_EQ(keltest::ThrownCode([&] { service->EnableDefaultStack("enet1", true, Root()); }), kelvrnipstackErrNameInUse);
    // The refused enable left no entry under enet1, so this disable finds nothing to stop and must
    // not touch ENET1.
    service->EnableDefaultStack("enet1", false, Root());
    EXPECT_EQ(Running(), (std::set<std::string>{"default:ENET1"}));

    log.clientCounts["default:ENET1"] = 1;
    service->EnableDefaultStack("ENET1", false, Root());
    EXPECT_TRUE(Running().empty());
    // A later enable starts a new stack.
    service->EnableDefaultStack("ENET1", true, Root());
    EXPECT_EQ(log.started.size(), 2u);
    EXPECT_EQ(Running(), (std::set<std::string>{"default:ENET1"}));
}

TEST_F(ServiceObject, FailingDefaultStartLeavesNoEntryAndTeardownClosesTheRest) {
    log.failingStarts.insert("default:ENET3");
    EXPECT_EQ(keltest::ThrownCode([&] { service->EnableDefaultStack("ENET3", true, Root()); }), kelvrnipstackErrIpcBroken);
    // The same interface can now start. Had the failed attempt left an entry, the enable below
    // would count as a repeat and start nothing, and ENET3 would be absent from running.
    log.failingStarts.clear();
    service->EnableDefaultStack("ENET3", true, Root());
    service->EnableDefaultStack("ENET4", true, Root());
    EXPECT_EQ(Running(), (std::set<std::string>{"default:ENET3", "default:ENET4"}));
    // Destroyed here and not in TearDown, so that the test can still look at what the destructor
    // closed.
    service.reset();
    EXPECT_TRUE(Running().empty());
}

TEST_F(ServiceObject, TestStacksShareOneConfigurationAndAreAllClosedOnReturn) {
    service->TestCreateStacks("ENET2", 3, Root());
    ASSERT_EQ(log.started.size(), 3u);
    // The shape of a random UUID in lower case: the third group begins with 4 for the version and
    // the fourth with 8, 9, a or b for the variant.
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> names;
    for (const auto& [name, configuration] : log.started) {
        EXPECT_TRUE(std::regex_match(name, uuid)) << name;
        // One configuration is made for each request and not for each stack, so all three stacks
        // carry the same address.
        EXPECT_EQ(configuration, log.started[0].second);
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 3u);
    // Checked straight after the call, so the stacks must be closed before it returns; the list
    // must have dropped its entries too.
    EXPECT_TRUE(Running().empty());
    EXPECT_EQ(StackList().getStackCount(), 0u);

    // The next request's stacks have the next address; a count of 0 takes one too.
    service->TestCreateStacks("ENET2", 0, Root());
    service->TestCreateStacks("ENET2", 1, Root());
    const json first = json::parse(log.started[0].second);
    // The first request filled entries 0 to 2 and the request for no stacks added none, so entry 3
    // belongs to the last request.
    const json last = json::parse(log.started[3].second);
    const auto address = [](const json& d) {
        return d["vornInterfaces"][0]["MACs"][0]["VLANs"][0]["IPv4"]["staticAddresses"][0]["address"].get<std::string>();
    };
    const std::string a = address(first), b = address(last);
    EXPECT_EQ(std::stoi(b.substr(b.rfind('.') + 1)), std::stoi(a.substr(a.rfind('.') + 1)) + 2) << a << " " << b;
}

TEST_F(ServiceObject, FailingTestStackClosesTheOnesAlreadyStarted) {
    // The second stack's name is unknown in advance: fail every start after the first.
    int starts = 0;
    // Replaces the factory set by the fixture, and counts the clients created rather than the
    // starts that succeed.
    StackList().SetProductClientFactory([this, &starts](qvIpStackRef_t handle, const std::string& name) {
        if (++starts == 2) {
            std::lock_guard<std::mutex> lock(log.mutex);
            // The name has to be in the set before the client is handed out, because the client
            // looks it up when it is started.
            log.failingStarts.insert(name);
        }
        return std::make_shared<tRecordingClient>(handle, name, log);
    });
    EXPECT_EQ(keltest::ThrownCode([&] { service->TestCreateStacks("ENET2", 3, Root()); }), kelvrnipstackErrIpcBroken);
    EXPECT_EQ(log.started.size(), 1u);
    // The third client was never created: the request stops at the first failure, and the stack
    // already started is closed again.
    EXPECT_EQ(starts, 2);
    EXPECT_TRUE(Running().empty());
}

TEST_F(ServiceObject, TestStacksOnlyForPrivilegedCallersAndCountsFromZero) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to tell root from another user";
    tPeerCredentials other;
    other.known = true;
    other.pid = 1;
    other.uid = 65534;
    tPeerCredentials unknown;
    const struct {
        const char* what;
        tPeerCredentials peer;
        int32_t count;
    } refused[] = {{"another user", other, 1}, {"unknown peer", unknown, 1}, {"negative count", Root(), -1}};
    for (const auto& row : refused) {
        EXPECT_EQ(keltest::ThrownCode([&] { service->TestCreateStacks("ENET2", row.count, row.peer); }),
                  kelvrnipstackErrInternal)
            << row.what;
    }
    EXPECT_TRUE(log.started.empty());
}

TEST_F(ServiceObject, DefaultStacksStartAndStopOnlyForPrivilegedCallers) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to tell root from another user";
    // One stack must already run, so that the loop below meets both a running interface and one
    // without a stack.
    service->EnableDefaultStack("ENET1", true, Root());
    tPeerCredentials other;
    other.known = true;
    other.pid = 1;
    other.uid = 65534;
    for (const auto& [what, peer] : {std::pair{"another user", other}, std::pair{"unknown peer", tPeerCredentials{}}}) {
        // For an accepted caller, enabling ENET1 again or disabling ENET2 would quietly change
        // nothing. Both must throw here, so the caller is judged even when there is nothing to do.
        for (const char* interfaceName : {"ENET1", "ENET2"}) {
            for (const bool enable : {true, false}) {
                EXPECT_EQ(keltest::ThrownCode([&] { service->EnableDefaultStack(interfaceName, enable, peer); }),
                          kelvrnipstackErrInternal)
                    << what << " " << interfaceName << " " << enable;
            }
        }
    }
    EXPECT_EQ(Running(), (std::set<std::string>{"default:ENET1"}));
    EXPECT_EQ(log.started.size(), 1u);
}

TEST(StackListing, NamesOfStackSocketsOnceInByteOrder) {
    const std::string header = "Num       RefCount Protocol Flags    Type St Inode Path\n";
    // Builds a row as Linux prints it in /proc/net/unix, where a leading @ stands for the zero
    // byte that begins an abstract socket address.
    const auto line = [](const std::string& path) {
        return "0000000000000000: 00000002 00000000 00010000 0001 01 12345 " + path + "\n";
    };
    // Longer than the listing keeps: of these 100 characters, the expected result has 90.
    const std::string longName(100, 'n');
    // A name counts only when the path starts with @kelvrnipstack: including the colon. That
    // leaves out the manager's own socket, the file system path, the prefix in the middle of
    // another name and the last row, which has no path.
    const std::string table = header + line("@kelvrnipstack:zeta") + line("@kelvrnipstack:alpha") +
                              line("@kelvrnipstack:zeta") + line("@kelvrnipstack:zeta") +
                              line("@kelvrnipstack:" + longName) + line("@kelvrnipstacksIpStackMgr") +
                              line("/tmp/kelvrnipstack:path") + line("@other:kelvrnipstack:x") +
                              line("@kelvrnipstack:with@nul@@") + "0000000000000000: 00000002 00000000 00010000 0001 01 1\n";
    std::istringstream input(table);
    // The three zeta rows give one entry, and each @ inside a name is dropped, so with@nul@@
    // becomes withnul.
    EXPECT_EQ(nKELVRNIPSTACKS_23_8::StackNamesFromUnixTable(input),
              (std::vector<std::string>{"alpha", std::string(90, 'n'), "withnul", "zeta"}));
}

}  // namespace
