// The kit stack's life cycle over recording interfaces: kit start mode,
// interfaces made from the configuration in order, static ARP entries on
// the right kit interface, the clock thread and the stop order. The kit
// starts once per process, so every case runs in a fresh process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "ipstack/idl/IpStackMgr.h"
#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/idl/IpcTestServer.h"
#include "ipstack/ip/FusionHelpers.h"
#include "ipstack/ip/IpStackPropertyIds.h"
#include "ipstack/ip/lifecycle/RecordingNetIf.h"
#include "ipstack/shared/ProcessFailure.h"
#include "kelvornStatus.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"
#include "support/Wait.h"

// A namespace-scope const has internal linkage in C++, so the extern "C" is what gives this array
// an external, unmangled name that other object files can link against.
extern "C" const char kelsdbg_componentName[] = "kelvrnipstackp";

using namespace nKELVRNIPSTACK_23_8;
using lifecycle::Log;
using Vlan = tIpStackConfig::Vlan;
using Mac = tIpStackConfig::Mac;
using MacMode = tIpStackConfig::MacAddressMode;

namespace {

// Bound during static initialization, so the namespace is entered before main and before any case
// runs. A re-executed death-test process goes through the same initialization and enters its own.
// SetUp reads the result.
const keltest::NetNamespace& kNamespace = keltest::EnterNetworkNamespace();

// Runs `body` in a fresh process; its failures print there and fail here.
void InFreshProcess(const std::function<void()>& body) {
    // Expectations that fail in the child are not seen by the parent's test result, so the exit
    // code carries them: 1 if any failed, else 0. _Exit skips static destructors and does not
    // flush stdio, hence the fflush before it. Objects local to `body` are already destroyed by
    // then, so a stack's teardown is part of what is tested. The empty pattern accepts any stderr
    // text.
    EXPECT_EXIT(
        {
            body();
            std::fflush(stdout);
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Sets only the fields the cases vary. The static ARP table keeps its default here; the ARP case
// fills it in on the returned record.
Vlan MakeVlan(const std::string& name, bool tagged, uint16_t id, bool ipv6 = false) {
    Vlan vlan;
    vlan.name = name;
    vlan.isTagged = tagged;
    vlan.id = id;
    vlan.ipv4Mode = tIpStackConfig::Ipv4Mode::static_;
    vlan.ipv6Mode = ipv6 ? tIpStackConfig::Ipv6Mode::enabled : tIpStackConfig::Ipv6Mode::disabled;
    return vlan;
}

// The address is filled in whatever the mode, and only the port made with explicit_ is checked for
// it. The MTU of 1400 is what the order case expects back in every port's settings.
Mac MakeMac(const std::string& name, std::vector<Vlan> vlans, MacMode mode = MacMode::inherit) {
    Mac mac;
    mac.name = name;
    mac.MTU = 1400;
    mac.addressMode = mode;
    mac.address = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    mac.VLANs = std::move(vlans);
    return mac;
}

// The address stays unchecked text, so a case can pass "bogus" through to Initialize.
tIpStackConfig::ArpEntry Arp(const std::string& address) {
    return {address, {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE}};
}

// The JSON of the status an Initialize threw, after checking its code
// (kAnyFailure: any code but 0).
constexpr int32_t kAnyFailure = 1;
// Only kelerr::Exception is caught; another exception type leaves the function. When nothing is
// thrown, the case is marked failed and a null JSON value comes back.
nlohmann::json InitializeFailure(iIpStack& stack, const tIpStackConfig& config, int32_t code) {
    try {
        stack.Initialize(config);
    } catch (const kelerr::Exception& e) {
        // kAnyFailure is tested first and so works as a wildcard: a caller cannot ask for exactly
        // code 1. Any other value has to match exactly, and the status JSON is printed on a
        // mismatch.
        if (code == kAnyFailure) EXPECT_NE(e.GetStatus().GetCode(), 0);
        else EXPECT_EQ(e.GetStatus().GetCode(), code) << e.GetStatus().GetJson();
        return nlohmann::json::parse(e.GetStatus().GetJson());
    }
    ADD_FAILURE() << "Initialize did not fail";
    return {};
}

// Hands out 5, 6, 7, ... to whoever asks.
class IdDaemon : public thrift::IpStackMgrNull {
public:
    // Post-increment: the first request gets 5 and the second 6, so the ids a stack ends up with
    // show how many requests it made and in which order.
    int16_t GetUnusedStackInstanceId(int64_t) override { return next++; }
    int16_t next = 5;
};

// Counts the clock's ticks and runs the case's action on each.
class TickingStack : public tIpStackFusion {
public:
    // The base class is constructed before the members, so the creators take their copy of `log`
    // before the pointer is moved into m_log. Interfaces and stack then share one log.
    TickingStack(std::shared_ptr<Log> log, std::function<void()> onTick = {})
        : tIpStackFusion(lifecycle::RecordingCreators(log)), m_log(std::move(log)), m_onTick(std::move(onTick)) {}

protected:
    // The order matters because the action may throw. The thread id is stored and the tick counted
    // first, so a case can find the thread and see exactly one tick even when the first tick
    // fails. Stopped() turns true with the first "stop " event, so a tick arriving after that sets
    // tickAfterStop.
    void ClockTick() override {
        if (m_log->Stopped()) m_log->tickAfterStop = true;
        clockThread = keltest::currentThreadId();
        ++m_log->ticks;
        if (m_onTick) m_onTick();
    }

public:
    // The clock thread, known from its first tick on.
    std::atomic<pid_t> clockThread{0};

private:
    std::shared_ptr<Log> m_log;
    std::function<void()> m_onTick;
};

// TMPDIR of a case and of its fresh processes: made by the case, inherited
// by the process that re-runs it.
class StatusFolder {
public:
    StatusFolder() {
        // The first process finds the variable unset, makes the folder and exports its path. A
        // re-run process inherits the variable and takes the same path, so the parent can read
        // what the child wrote there.
        if (const char* inherited = std::getenv(kVariable)) {
            m_path = inherited;
        } else {
            m_tmp.emplace();
            m_path = m_tmp->path();
        }
        m_shared.emplace(kVariable, m_path);
        m_tmpdir.emplace("TMPDIR", m_path);
    }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    static constexpr const char* kVariable = "LIFECYCLE_TEST_TMPDIR";
    // Filled only in the process that made the folder. An inheriting process leaves it empty and
    // so does not own the folder. It is declared before the environment guards, which are
    // therefore destroyed first.
    std::optional<keltest::TempDir> m_tmp;
    std::string m_path;
    std::optional<keltest::ScopedEnv> m_shared, m_tmpdir;
};

class LifeCycle : public ::testing::Test {
protected:
    void SetUp() override {
        // The threadsafe style re-executes the test binary instead of only forking, so the child
        // starts without kit state or threads from the parent.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // Both FAIL and GTEST_SKIP in SetUp keep the case's body from running. Which one applies
        // depends on whether this run insists on the network tests.
        if (!kNamespace.entered) {
            if (keltest::NetworkTestsRequired()) FAIL() << kNamespace.reason;
            GTEST_SKIP() << "needs a network namespace (stack instance ids): " << kNamespace.reason;
        }
    }
};

TEST_F(LifeCycle, WithoutIpv6TheKitRunsIpv4AndASecondStartFailsWith2002) {
    InFreshProcess([] {
        tIpStackConfig config;
        config.defaultVizaroTcpSocketReceiveBufferSize = 4096;
        config.vornInterfaces = {{"ENET1", {MakeMac("m", {MakeVlan("ENET1", false, 0)})}, {}}};
        auto log = std::make_shared<Log>();
        tIpStackFusion stack(lifecycle::RecordingCreators(log));
        stack.Initialize(config);
        // One byte of value 0, not an empty string; the literal "\0" converted to std::string
        // would have length 0 and compare unequal.
        EXPECT_EQ(stack.GetProperty(kStackPropDualMode), std::string(1, '\0'));
        EXPECT_EQ(stack.GetDefaultBufferSizes()[0], 4096);
        int err = 0;
        EXPECT_LE(fnsSocket(FNS_AF_INET6, FNS_SOCK_DGRAM, 0, &err), 0) << "the kit runs IPv4 only";

        // The second stack asks for IPv6 in the same process, where the kit already runs for the
        // first stack.
        config.vornInterfaces[0].MACs[0].VLANs[0].ipv6Mode = tIpStackConfig::Ipv6Mode::enabled;
        auto secondLog = std::make_shared<Log>();
        tIpStackFusion second(lifecycle::RecordingCreators(secondLog));
        // Two numbers are checked: the status code, translated from FNS_EALREADY, and the kit-side
        // detail 2002 nested under internal_error.
        const nlohmann::json failure = InitializeFailure(second, config, KitErrorToStatus(FNS_EALREADY, true));
        EXPECT_EQ(failure["internal_error"]["code"], 2002) << failure.dump();
        EXPECT_EQ(failure["internal_error"]["api"], "ipstack");
        // The property follows the second stack's own configuration although its kit start failed,
        // so it reads 1 while the running kit is still IPv4 only.
        EXPECT_EQ(second.GetProperty(kStackPropDualMode), std::string(1, '\1')) << "the flag as set";
        // Starting the kit comes before making interfaces, so a failed start leaves nothing to
        // clean up.
        EXPECT_TRUE(secondLog->created.empty());
    });
}

TEST_F(LifeCycle, Ipv6OnAnyVlanStartsTheKitInDualMode) {
    InFreshProcess([] {
        tIpStackConfig config;
        // Only the last VLAN of the last MAC enables IPv6, so a check that stopped at the first
        // interface, MAC or VLAN would miss it.
        config.vornInterfaces = {
            {"ENET1", {MakeMac("a", {MakeVlan("ENET1", false, 0)})}, {}},
            {"ENET2", {MakeMac("b", {MakeVlan("ENET2", false, 0), MakeVlan("ENET2.4", true, 4, true)})}, {}}};
        tIpStackFusion stack(lifecycle::RecordingCreators(std::make_shared<Log>()));
        stack.Initialize(config);
        EXPECT_EQ(stack.GetProperty(kStackPropDualMode), std::string(1, '\1'));
        EXPECT_TRUE(stack.IsDualMode());
        int err = 0;
        // A successful IPv6 socket shows the mode of the kit itself, beyond the flag the stack
        // reports.
        const int s = fnsSocket(FNS_AF_INET6, FNS_SOCK_DGRAM, 0, &err);
        EXPECT_GT(s, 0) << err;
        fnsClose(s, &err);
    });
}

TEST_F(LifeCycle, InterfacesAreMadeUpStartedAndRegisteredInConfigurationOrder) {
    InFreshProcess([] {
        auto daemon = std::make_shared<IdDaemon>();
        // Must be serving before Initialize, which fetches the ids for generated addresses from
        // it. Being declared outside the inner block, it also outlives the stack.
        ipctest::tThreadedTestServer server(nKELVRNIPSTACK_LIB_23_8::kIpStackMgrEndpoint,
                                            std::make_shared<thrift::IpStackMgrProcessor>(daemon));
        tIpStackConfig config;
        // Each MAC covers one shape: no VLANs, only tagged VLANs, an untagged VLAN between tagged
        // ones, a single tagged VLAN, and a base name of exactly 15 characters ("abcdefghij" plus
        // "untag").
        config.vornInterfaces = {
            {"ENET1",
             {MakeMac("none", {}, MacMode::generated),
              MakeMac("mac0", {MakeVlan("ENET1.20", true, 20), MakeVlan("ENET1.10", true, 10)}, MacMode::generated),
              MakeMac("base", {MakeVlan("ENET1.7", true, 7), MakeVlan("base", false, 0), MakeVlan("ENET1.3", true, 3)},
                      MacMode::explicit_)},
             {}},
            {"ENET2",
             {MakeMac("single", {MakeVlan("ENET2.9", true, 9)}, MacMode::generated),
              MakeMac("abcdefghij", {MakeVlan("ENET2.2", true, 2), MakeVlan("ENET2.1", true, 1)})},
             {}}};
        // Kept outside the inner block so that the events of the stack's destruction can still be
        // read afterwards.
        auto log = std::make_shared<Log>();
        {
            TickingStack stack(log);
            stack.Initialize(config);

            struct Row {
                bool port;
                std::string name, bus, base;
                bool tagged, hidden;
                uint16_t generated;
            };
            // Per MAC the port comes first, then its tagged VLANs in ascending order: 20, 10 in
            // the configuration becomes ENET1.10, ENET1.20. An untagged VLAN serves as the port
            // even when listed second, a lone tagged VLAN is the port itself, and several tagged
            // VLANs without an untagged one get a hidden port named after the MAC. Ids go only to
            // generated MACs that have VLANs: mac0 takes 5 and "single" takes 6; the others stay
            // 0.
            const std::vector<Row> expected = {
                {true, "mac0untag", "ENET1", "", false, true, 5},
                {false, "ENET1.10", "ENET1", "mac0untag", true, false, 0},
                {false, "ENET1.20", "ENET1", "mac0untag", true, false, 0},
                {true, "base", "ENET1", "", false, false, 0},
                {false, "ENET1.3", "ENET1", "base", true, false, 0},
                {false, "ENET1.7", "ENET1", "base", true, false, 0},
                {true, "ENET2.9", "ENET2", "", true, false, 6},
                {true, "abcdefghijuntag", "ENET2", "", false, true, 0},
                {false, "ENET2.1", "ENET2", "abcdefghijuntag", true, false, 0},
                {false, "ENET2.2", "ENET2", "abcdefghijuntag", true, false, 0}};
            // Has to be an ASSERT: the loop below indexes created[i] up to the expected size.
            ASSERT_EQ(log->created.size(), expected.size());
            std::vector<std::string> order;
            for (size_t i = 0; i < expected.size(); ++i) {
                const lifecycle::Created& made = log->created[i];
                const Row& row = expected[i];
                SCOPED_TRACE(row.name);
                EXPECT_EQ(made.port, row.port);
                EXPECT_EQ(made.vlan.name, row.name);
                EXPECT_EQ(made.vlan.isTagged, row.tagged);
                EXPECT_EQ(made.vlan.hidden, row.hidden);
                // The recording creators fill `settings` only for ports and the bus and base names
                // only for VLANs, so each kind is checked on its own fields.
                if (row.port) {
                    EXPECT_EQ(made.settings.busInterfaceName, row.bus);
                    EXPECT_EQ(made.settings.generatedAddress, row.generated);
                    EXPECT_EQ(made.settings.mtu, 1400u);
                } else {
                    EXPECT_EQ(made.busInterfaceName, row.bus);
                    EXPECT_EQ(made.untaggedBaseName, row.base);
                }
                order.push_back(row.name);
            }
            // The made-up base: untagged, id 0, nothing configured but IPv6
            // duplicate detection and auto-configuration.
            const Vlan& base = log->created[0].vlan;
            EXPECT_EQ(base.id, 0);
            EXPECT_EQ(base.ipv4Mode, tIpStackConfig::Ipv4Mode::disabled);
            EXPECT_FALSE(base.ipv4DAD);
            EXPECT_EQ(base.ipv6Mode, tIpStackConfig::Ipv6Mode::disabled);
            EXPECT_TRUE(base.ipv6DAD);
            EXPECT_TRUE(base.ipv6StatelessAutoConfig);
            EXPECT_EQ(log->created[3].settings.addressMode, static_cast<uint32_t>(MacMode::explicit_));
            EXPECT_EQ(log->created[3].settings.explicitMac, (tMacBytes{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}));
            EXPECT_EQ(stack.GetInstanceIds(), (std::vector<int16_t>{5, 6})) << "none for a MAC without VLANs";

            std::vector<std::string> events;
            // The step is the outer loop: all ten interfaces come up before the first one starts,
            // giving 20 events. Comparing the whole list also rules out any extra event.
            for (const char* step : {"up ", "start "})
                for (const auto& name : order) events.push_back(step + name);
            EXPECT_EQ(log->Events(), events);
            EXPECT_EQ(stack.GetNumNetIfs(), expected.size());

            // Five ticks take about 100 ms at 20 ms each; the ten seconds only bound the wait on a
            // slow machine.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (log->ticks < 5 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_GE(log->ticks, 5) << "the clock ticks every 20 ms";
        }
        EXPECT_FALSE(log->tickAfterStop) << "the clock stops before the interfaces";
        std::vector<std::string> stopEvents;
        // Teardown also runs step by step over all interfaces, in creation order and not reversed:
        // ten stops, ten downs, ten destructions.
        for (const char* step : {"stop ", "down ", "gone "})
            for (const auto& made : log->created) stopEvents.push_back(step + made.vlan.name);
        const std::vector<std::string> all = log->Events();
        // Guards the iterator arithmetic below, which takes the last 30 events; the earlier up and
        // start events are left out of the comparison.
        ASSERT_GE(all.size(), stopEvents.size());
        EXPECT_EQ(std::vector<std::string>(all.end() - static_cast<long>(stopEvents.size()), all.end()), stopEvents);
    });
}

TEST_F(LifeCycle, AMadeUpBaseNameOfMoreThan15CharactersFails13027) {
    InFreshProcess([] {
        tIpStackConfig config;
        // "abcdefghijk" has 11 characters, and "untag" makes it 16, one over the limit. The valid
        // first MAC shows what happens to an interface already made when a later one fails.
        config.vornInterfaces = {
            {"ENET1",
             {MakeMac("first", {MakeVlan("ENET1", false, 0)}),
              MakeMac("abcdefghijk", {MakeVlan("ENET1.2", true, 2), MakeVlan("ENET1.1", true, 1)})},
             {}}};
        auto log = std::make_shared<Log>();
        TickingStack stack(log);
        const nlohmann::json failure = InitializeFailure(stack, config, kelvrnipstackErrConfigNameTooLong);
        // The constant is the same code in two's complement: 0xFFFFCD1D is -13027.
        EXPECT_EQ(failure["error_constant"], "((int32_t)0xFFFFCD1D)");
        EXPECT_EQ(stack.GetNumNetIfs(), 0u);
        // The stack is still alive here, so the interface was dropped by the failing Initialize
        // and not by the stack's destructor.
        EXPECT_EQ(log->Events(), (std::vector<std::string>{"gone ENET1"})) << "made, never brought up";
        EXPECT_EQ(log->ticks, 0) << "no clock before the interfaces";
    });
}

// Static ARP entries: tagged VLAN 5 of ENET1 on the kit interface
// "ENET1.5" whatever the VLAN is called; the bus interface's own list only
// when no untagged VLAN of it has entries.
TEST_F(LifeCycle, StaticArpEntriesGoOnTheBusInterfaceOrItsVlan) {
    struct Case {
        const char* what;
        std::string taggedName;
        std::vector<tIpStackConfig::ArpEntry> untagged, tagged, bus;
        int32_t code;       // 0: Initialize succeeds
        int internalError;  // the kit's error number of a kit failure, or 0
    };
    // Row one has an untagged entry, so the bus list is never used and its "bogus" does no harm.
    // In row two the recording interface is created in the kit as "vlan5", but the entry goes to
    // ENET1.5, built from bus name and id, which does not exist. In row three the untagged list is
    // empty, so the bus list is used and "bogus" makes Initialize fail.
    const std::vector<Case> cases = {
        {"tagged on ENET1.5, bus list unused", "ENET1.5", {Arp("192.0.2.7")}, {Arp("192.0.2.9")}, {Arp("bogus")}, 0, 0},
        {"kit name from the id, not the record", "vlan5", {}, {Arp("192.0.2.9")}, {}, KitErrorToStatus(6, true), 6},
        {"bus list used without untagged entries", "ENET1.5", {}, {Arp("192.0.2.9")}, {Arp("bogus")},
         kAnyFailure, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A re-run process walks the loop from the start and executes only the body it was
        // launched for; the death tests of other rows are passed over.
        InFreshProcess([&] {
            Vlan untagged = MakeVlan("ENET1", false, 0);
            untagged.staticArpTable = c.untagged;
            Vlan tagged = MakeVlan(c.taggedName, true, 5);
            tagged.staticArpTable = c.tagged;
            tIpStackConfig config;
            config.vornInterfaces = {{"ENET1", {MakeMac("m", {untagged, tagged})}, c.bus}};
            auto log = std::make_shared<Log>();
            // Must be set before Initialize, since BringUp reads it; otherwise the kit would have
            // no interfaces to put the entries on.
            log->makeKitInterfaces = true;
            tIpStackFusion stack(lifecycle::RecordingCreators(log));
            if (c.code == 0) {
                EXPECT_NO_THROW(stack.Initialize(config));
            } else {
                const nlohmann::json failure = InitializeFailure(stack, config, c.code);
                if (c.internalError > 0) {
                    EXPECT_EQ(failure["internal_error"]["code"], c.internalError);
                }
            }
            // Checked for the failing rows as well: an ARP failure leaves both interfaces
            // registered, unlike a failure while making them, after which none are.
            EXPECT_EQ(stack.GetNumNetIfs(), 2u) << "registered before the ARP entries";
        });
    }
}

TEST_F(LifeCycle, ANotRunningStatusEndsTheClockQuietly) {
    // Made before the fresh process starts, because the child learns the folder through its
    // inherited environment.
    const StatusFolder folder;
    InFreshProcess([] {
        nKELVRNIPSTACK_LIB_23_8::SetProcessIpcName("kelvrnipstack:clock");
        tIpStackConfig config;
        config.vornInterfaces = {{"ENET1", {MakeMac("m", {MakeVlan("ENET1", false, 0)})}, {}}};
        auto log = std::make_shared<Log>();
        TickingStack stack(log, [] {
            kelerr::Status status;
            status.SetCode(kelvornErrNotRunning);
            throw kelerr::Exception(status);
        });
        stack.Initialize(config);
        // Once the clock thread has gone, no tick can follow.
        ASSERT_TRUE(keltest::waitFor([&] { return stack.clockThread.load() != 0; }));
        // Linux lists each live thread of a process under /proc/self/task by its thread id, and
        // the entry disappears when the thread ends. Being able to open its stat file therefore
        // tells whether the clock still runs.
        const std::string clockTask = "/proc/self/task/" + std::to_string(stack.clockThread.load());
        EXPECT_TRUE(keltest::waitFor([&] { return !std::ifstream(clockTask + "/stat").good(); }))
            << "the clock thread ended";
        // The tick is counted before the action throws, so one tick means the first failure ended
        // the loop.
        EXPECT_EQ(log->ticks, 1);
    });
    // Runs in the parent, after the child has exited. The colon of the IPC name is an underscore
    // in the file name.
    EXPECT_FALSE(std::ifstream(folder.File("kelvrnipstack_clock.json")).good());
}

// Any other failure of a tick writes the status file and ends the process
// with exit code 1. (One death test per case: a re-run process runs the
// case's code before its own death test.)
void ExpectTickEndsTheProcess(const std::function<void()>& tick, int32_t code, const char* whatText) {
    const StatusFolder folder;
    auto failingClock = [&] {
        nKELVRNIPSTACK_LIB_23_8::SetProcessIpcName("kelvrnipstack:clock");
        tIpStackConfig config;
        config.vornInterfaces = {{"ENET1", {MakeMac("m", {MakeVlan("ENET1", false, 0)})}, {}}};
        TickingStack stack(std::make_shared<Log>(), tick);
        stack.Initialize(config);
        // The process should be ended from the clock thread during this sleep. If it survives,
        // exit code 0 makes the death test fail instead of hanging.
        std::this_thread::sleep_for(std::chrono::seconds(10));
        std::_Exit(0);
    };
    EXPECT_EXIT(failingClock(), ::testing::ExitedWithCode(1), "");
    // The file holds the code in decimal on its first line and the JSON after it, for example
    // "-13803", a newline, then the object. The ASSERT on the newline protects both substr calls.
    const std::string text = keltest::readFile(folder.File("kelvrnipstack_clock.json"));
    const size_t newline = text.find('\n');
    ASSERT_NE(newline, std::string::npos) << text;
    EXPECT_EQ(std::stoi(text.substr(0, newline)), code);
    // Null for a tick that throws a kelerr::Exception, where only the code is compared.
    if (whatText != nullptr) {
        EXPECT_EQ(nlohmann::json::parse(text.substr(newline + 1))["std_exception_what"], whatText);
    }
}

TEST_F(LifeCycle, AFailingTickWritesItsStatusAndEndsTheProcess) {
    ExpectTickEndsTheProcess(
        [] {
            kelerr::Status status;
            status.SetCode(-13803);
            throw kelerr::Exception(status);
        },
        -13803, nullptr);
}

// An exception that carries no status is reported under the internal error code, and its what()
// text is kept in the JSON.
TEST_F(LifeCycle, AStandardExceptionOfATickEndsTheProcessWith13000) {
    ExpectTickEndsTheProcess([] { throw std::runtime_error("tick broke"); }, kelvrnipstackErrInternal, "tick broke");
}

// Uses no fixture and needs no network namespace, since the stacks are created but never
// initialized.
TEST(Factory, TakesFusionInAnyCase) {
    for (const char* name : {"fusion", "FUSION", "Fusion"}) {
        std::unique_ptr<iIpStack> stack = CreateIpStack(name);
        ASSERT_NE(stack, nullptr);
        EXPECT_EQ(stack->GetType(), "fusion");
    }
    // An empty name, a longer one and a mere prefix: the whole name has to match, and an unknown
    // one throws instead of returning null.
    for (const char* name : {"", "fusion2", "fusio"}) {
        try {
            CreateIpStack(name);
            ADD_FAILURE() << name;
        } catch (const kelerr::Exception& e) {
            EXPECT_EQ(e.GetStatus().GetCode(), kelvrnipstackErrInternal) << name;
        }
    }
}

}  // namespace
