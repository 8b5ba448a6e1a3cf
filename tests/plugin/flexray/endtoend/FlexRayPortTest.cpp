// The FlexRay port through the public API: a second configuration must
// match the first (in this process and in another), unsupported rates are
// refused, states reach the board, and the system, device and interface
// objects show the FlexRay board from the FlexRay hardware manager.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "simulation/kerneldriver/SimSystem.h"
#include "support/TestSupport.h"
#include "support/Wait.h"
#include "tests/plugin/flexray/endtoend/FlexRayClusterFixture.h"

namespace e2etest {
namespace {

constexpr uint32_t kStateComm = 0x00130020;
constexpr uint32_t kStateCommDetail = 0x08130021;
constexpr uint32_t kStateWrite = 0x00130082;
constexpr const char kChildVariable[] = "KEL_FLEXRAY_E2E_CHILD";
// The cluster's count of startup frames, written by a port's first session.
constexpr uint32_t kStartupFrameCount = 0x0001FFF3;

class FlexRayPort : public FlexRayClusterFixture {
protected:
    // A cluster equal to the standard one but for its wake-up low time.
    uint32_t AddOtherCluster() {
        const uint32_t other = AddCluster("OtherBus");
        SetU32(other, qvPropClst_FlexRayWakeSymTxLow, 56);
        AddFrame({"Other", 7, 32}, other);
        return other;
    }

    // This program once more, running only `test` (a disabled test) beside
    // this one; its exit status.
    static int RunChild(const std::string& test) {
        const pid_t child = StartThisProgram(test, kChildVariable, "1");
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The FlexRay board refuses the next `count` writes of object property
    // `id` while this lives.
    class cRefusedProperty {
    public:
        cRefusedProperty(uint32_t id, uint32_t count) {
            kelsim::tFaultParams faults;
            faults.errorCode = kelvornErrNotSupported;
            faults.errorCount = count;
            faults.errorProperty = id;
            Set(faults);
        }
        ~cRefusedProperty() {
            kelsim::tFaultParams faults;
            faults.errorCount = 0;
            faults.errorProperty = 0;
            Set(faults);
        }
        cRefusedProperty(const cRefusedProperty&) = delete;
        cRefusedProperty& operator=(const cRefusedProperty&) = delete;

    private:
        static void Set(const kelsim::tFaultParams& faults) {
            std::string error;
            EXPECT_TRUE(kelsim::cSimSystem(Root()).SetFaults(kFlexRayBoard, faults, error)) << error;
        }
    };

    static kelsim::tBoardState BoardState() {
        auto state = std::make_unique<kelsim::tBoardState>();
        std::string error;
        EXPECT_TRUE(kelsim::cSimSystem(Root()).ReadState(kFlexRayBoard, *state, error)) << error;
        return *state;
    }
};

TEST_F(FlexRayPort, ASecondClusterMustMatchTheConfiguredOne) {
    ASSERT_FALSE(HasFatalFailure());
    AddFrame({"Static7", 7, 32});
    AddOtherCluster();
    const tSessionRef first = Open(":memory:", kFlexCluster, "", "FlexRay1", qvMode_FrameOutStream);
    ASSERT_NE(first, 0u);
    // The same cluster joins; one differing field does not.
    EXPECT_NE(Open(":memory:", kFlexCluster, "", "FlexRay1", qvMode_FrameInStream), 0u);
    tSessionRef refused = 0;
    EXPECT_EQ(TryOpen(":memory:", "OtherBus", "", "FlexRay1", qvMode_FrameInStream, &refused),
              kelvornErrInterfaceConfigConflict);
    // Another process sees the port's configuration too.
    EXPECT_EQ(RunChild("FlexRayPort.DISABLED_OtherProcessBringsAnotherCluster"), 0);
    // The other port is free for it.
    EXPECT_NE(Open(":memory:", "OtherBus", "", "FlexRay2", qvMode_FrameInStream), 0u);
}

// Run by the test above in a process of its own; it leaves without
// cleaning up, so the simulated root stays for its parent.
TEST_F(FlexRayPort, DISABLED_OtherProcessBringsAnotherCluster) {
    if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "run by ASecondClusterMustMatchTheConfiguredOne";
    AddOtherCluster();
    tSessionRef session = 0;
    const tApiStatus status = TryOpen(":memory:", "OtherBus", "", "FlexRay1", qvMode_FrameInStream, &session);
    _exit(status == kelvornErrInterfaceConfigConflict ? 0 : 1);
}

// A cluster no controller can run is refused at the session's creation with
// the status that names the parameter at fault: set through the database
// API (each value in its own range), or stated in a FIBEX file.
TEST_F(FlexRayPort, AClusterNoControllerRunsIsRefusedNamingItsParameter) {
    ASSERT_FALSE(HasFatalFailure());
    // 100 static slots of 30 (frames of 8 words), 80 minislots of 16, no
    // symbol window and a NIT of 720 make its 5000 macroticks.
    const std::string fibex = keltest::readFile(KEL_SOURCE_DIR "/tests/database/fibex/fixtures/flexray_ab.xml");
    auto fibexWith = [&](const std::string& from, const std::string& to) {
        std::string changed = fibex;
        const size_t at = changed.find(from);
        if (at != std::string::npos) changed.replace(at, from.size(), to);
        return changed;
    };
    struct tCase {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> values;  // cluster properties set
        std::string file;                                   // or a FIBEX file's content
        tApiStatus expected;
    };
    const tCase cases[] = {
        {"1 Mbit/s", {{qvPropClst_BaudRate, 1000000}}, "", kelvornErrBitRateNotSupported},
        {"static segment longer than the cycle", {{qvPropClst_FlexRayNumStatSlt, 101}}, "",
         kelvornErrFlexRayStaticSegment},
        {"dynamic segment past the cycle", {{qvPropClst_FlexRayNumMinislt, 1000}}, "",
         kelvornErrFlexRayDynamicSegment},
        {"more than 2047 slots",
         {{qvPropClst_FlexRayMacroPerCycle, 16000},
          {qvPropClst_FlexRayCycle, 16000},
          {qvPropClst_FlexRayOffCorSt, 15999},
          {qvPropClst_FlexRayNumStatSlt, 60},
          {qvPropClst_FlexRayMinislot, 2},
          {qvPropClst_FlexRayNumMinislt, 1990}},
         "", kelvornErrFlexRayNumMinislt},
        {"NUMBER-OF-CYCLES 32", {}, fibexWith("<fibex:NUMBER-OF-CYCLES>64<", "<fibex:NUMBER-OF-CYCLES>32<"),
         kelvornErrFlexRayNumCycles},
        {"MACROTICK 0", {}, fibexWith("<flexray:MACROTICK>1<", "<flexray:MACROTICK>0<"), kelvornErrFlexRayMacrotick},
        {"cycle of 9 microseconds", {}, fibexWith("<flexray:CYCLE>5000<", "<flexray:CYCLE>9<"),
         kelvornErrFlexRayCycle},
        {"FIBEX file as it is", {}, fibex, 0},
        {"FIBEX file whose NIT leaves part of the cycle out", {}, fibexWith("<flexray:N-I-T>720<", "<flexray:N-I-T>20<"),
         kelvornErrFlexRayNIT},
        {"FIBEX file whose symbol window passes the cycle", {},
         fibexWith("<flexray:SYMBOL-WINDOW>0<", "<flexray:SYMBOL-WINDOW>721<"), kelvornErrFlexRaySymWin},
        {"FIBEX file whose static payload outgrows its slot", {},
         fibexWith("<flexray:PAYLOAD-LENGTH-STATIC>8<", "<flexray:PAYLOAD-LENGTH-STATIC>12<"),
         kelvornErrFlexRayStaticFrame},
        // 2 macroticks to the action point, then 9 + 83 + 160 + 11 bits.
        {"FIBEX file whose static slot is too short for its frames", {},
         fibexWith("<flexray:STATIC-SLOT>30<", "<flexray:STATIC-SLOT>28<"), kelvornErrFlexRayStaticFrame},
        {"NIT 1 macrotick short of the cycle", {{qvPropClst_FlexRayNIT, 251}}, "", kelvornErrFlexRayNIT},
        {"symbol window past the cycle", {{qvPropClst_FlexRaySymWin, 139}, {qvPropClst_FlexRayNumMinislt, 320}}, "",
         kelvornErrFlexRaySymWin},
        {"static frame of 32 bytes at 2.5 Mbit/s", {{qvPropClst_BaudRate, 2500000}}, "", kelvornErrFlexRayStaticFrame},
    };
    int n = 0;
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string database = ":memory:";
        std::string cluster = "Bus" + std::to_string(++n);
        if (!c.file.empty()) {
            ASSERT_NE(c.file, c.expected == 0 ? std::string() : fibex) << "the FIBEX file was not changed";
            database = WriteDatabase("cluster" + std::to_string(n) + ".xml", c.file);
            cluster = "Backbone";
        } else {
            const uint32_t ref = AddCluster(cluster.c_str());
            for (const auto& [id, value] : c.values) SetU32(ref, id, value);
        }
        tSessionRef session = 0;
        const tApiStatus status = TryOpen(database, cluster, "", "FlexRay1", qvMode_FrameInStream, &session);
        EXPECT_EQ(status, c.expected) << StatusText(status);
        if (c.expected != 0) {
            EXPECT_EQ(session, 0u);
        } else if (session != 0) {
            EXPECT_EQ(Close(session), 0);
        }
    }
}

// A cluster in use by a session is not changed under it: the database
// refuses the change, the port plays on with the record it has, and sessions
// of the cluster still join it. Once its sessions are gone the change is
// taken, and a session of the changed cluster runs or is refused naming the
// parameter at fault.
TEST_F(FlexRayPort, AClusterInUseIsNotChangedUnderItsSession) {
    ASSERT_FALSE(HasFatalFailure());
    const tSessionRef running = Open(":memory:", kFlexCluster, "", "FlexRay1", qvMode_FrameInStream);
    ASSERT_NE(running, 0u);
    ASSERT_EQ(qvStart(running, 0), 0);
    auto cyclesPlayed = [&] {
        uint32_t detail[6] = {};
        int32_t fault = 0;
        return qvReadState(running, kStateCommDetail, sizeof detail, detail, &fault) == 0 ? detail[1] : 0u;
    };
    const struct {
        const char* what;
        uint32_t id;
        uint32_t value;
        tApiStatus onceFree;  // a session of the changed cluster
    } cases[] = {
        {"a wake-up field", qvPropClst_FlexRayWakeSymTxLow, 56, 0},
        {"a NIT the cycle does not leave", qvPropClst_FlexRayNIT, 251, kelvornErrFlexRayNIT},
        {"a longer symbol window, the NIT as before", qvPropClst_FlexRaySymWin, 139, kelvornErrFlexRayNIT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t before = 0, after = 0;
        ASSERT_EQ(qvdbGetProperty(m_cluster, c.id, sizeof before, &before), 0);
        EXPECT_EQ(qvdbSetProperty(m_cluster, c.id, sizeof c.value, &c.value), kelvornErrDbObjectLocked);
        ASSERT_EQ(qvdbGetProperty(m_cluster, c.id, sizeof after, &after), 0);
        EXPECT_EQ(after, before);
        const tSessionRef joined = Open(":memory:", kFlexCluster, "", "FlexRay1", qvMode_FrameInStream);
        EXPECT_NE(joined, 0u);
        if (joined != 0) {
            EXPECT_EQ(Close(joined), 0);
        }
        const uint32_t played = cyclesPlayed();
        EXPECT_TRUE(keltest::waitFor([&] { return cyclesPlayed() > played; })) << "the running session stopped";
    }
    ASSERT_EQ(Close(running), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", the port free");
        uint32_t before = 0;
        ASSERT_EQ(qvdbGetProperty(m_cluster, c.id, sizeof before, &before), 0);
        ASSERT_EQ(qvdbSetProperty(m_cluster, c.id, sizeof c.value, &c.value), 0);
        tSessionRef session = 0;
        EXPECT_EQ(TryOpen(":memory:", kFlexCluster, "", "FlexRay1", qvMode_FrameInStream, &session), c.onceFree);
        if (session != 0) {
            EXPECT_EQ(Close(session), 0);
        }
        ASSERT_EQ(qvdbSetProperty(m_cluster, c.id, sizeof before, &before), 0);
    }
}

TEST_F(FlexRayPort, StatesReachTheBoard) {
    ASSERT_FALSE(HasFatalFailure());
    const tSessionRef session = Open(":memory:", kFlexCluster, "", "FlexRay1", qvMode_FrameInStream);
    ASSERT_NE(session, 0u);
    ASSERT_EQ(qvStart(session, 0), 0);
    const uint32_t written = 0x5A5A0003;
    ASSERT_EQ(qvWriteState(session, kStateWrite, sizeof written, &written), 0);
    uint32_t detail[6] = {};
    int32_t fault = -1;
    // Until the board has played a cycle, however loaded the machine is.
    EXPECT_TRUE(keltest::waitFor([&] {
        return qvReadState(session, kStateCommDetail, sizeof detail, detail, &fault) == 0 && detail[1] > 0;
    })) << "no cycle played";

    uint32_t poc = 0xFFFFFFFF;
    const tApiStatus read = qvReadState(session, kStateComm, sizeof poc, &poc, &fault);
    EXPECT_EQ(read, 0) << StatusText(read);
    EXPECT_EQ(poc, 2u);  // normal active while the interface runs
    EXPECT_EQ(fault, 0);
    ASSERT_EQ(qvReadState(session, kStateCommDetail, sizeof detail, detail, &fault), 0);
    EXPECT_LT(detail[0], 64u);   // cycle counter
    EXPECT_GT(detail[1], 0u);    // cycles played
    EXPECT_EQ(detail[4], written);
    EXPECT_EQ(detail[5], 3u);    // channels A and B
    EXPECT_EQ(qvReadState(session, kStateCommDetail, 23, detail, &fault), kelvornErrBufferTooSmall);

    // The board keeps the written state beside the port's record.
    const kelsim::tBoardState state = BoardState();
    bool found = false;
    for (const kelsim::tPropertyEntry& entry : state.properties) {
        if (!entry.inUse || entry.id != 0x0010FFF6) continue;
        uint32_t value = 0;
        std::memcpy(&value, entry.value, sizeof value);
        EXPECT_EQ(value, written);
        found = true;
    }
    EXPECT_TRUE(found);
}

// The records the first session wrote, as the board keeps them for the
// port: values worked out by hand for the test cluster (10 Mbit/s, 5000 µs
// cycle of 5000 macroticks, 60 static slots of 50, 289 minislots of 6).
TEST_F(FlexRayPort, TheBoardKeepsThePortsRecords) {
    ASSERT_FALSE(HasFatalFailure());
    const tSessionRef session = Open(":memory:", kFlexCluster, "", "FlexRay2", qvMode_FrameInStream);
    ASSERT_NE(session, 0u);
    const kelsim::tBoardState state = BoardState();
    auto recordOf = [&](uint32_t id) {
        std::vector<uint32_t> words;
        for (const kelsim::tPropertyEntry& entry : state.properties) {
            if (!entry.inUse || entry.id != id || entry.handle != -2) continue;  // port 1
            words.resize(entry.size / 4);
            std::memcpy(words.data(), entry.value, words.size() * 4);
        }
        return words;
    };
    const std::vector<uint32_t> record = recordOf(0x0AE50004);
    ASSERT_EQ(record.size(), 53u);
    EXPECT_EQ(record[1], 0u);              // baud code of 10 Mbit/s
    EXPECT_EQ(record[7], 3001u);           // dynamic segment start: 60 x 50 + (3 - 2)
    EXPECT_EQ(record[17], 4748u);          // network idle start: symbol window start + 13
    EXPECT_EQ(record[21], 254u);           // dynamic payload, bytes
    EXPECT_EQ(record[22], 254u);           // largest payload
    EXPECT_EQ(record[23], 32u);            // static payload, bytes
    EXPECT_EQ(record[26], 4735u);          // symbol window start: 3001 + 289 x 6
    EXPECT_EQ(record[35 + 9], 401202u);    // listen timeout: 2 x (200000 + 601)
    EXPECT_EQ(record[35 + 14], 601u);      // maximum drift
    EXPECT_EQ(record[35 + 16], 601u);      // rate correction out
    EXPECT_EQ(record[35 + 17], 2u);        // samples per microtick
    // The cluster record in 2-byte words for the payload lengths.
    const std::vector<uint32_t> cluster = recordOf(0x0801FFFF);
    ASSERT_EQ(cluster.size(), 35u);
    EXPECT_EQ(cluster[21], 127u);
    EXPECT_EQ(cluster[23], 16u);
    EXPECT_EQ(std::vector<uint32_t>(cluster.begin(), cluster.begin() + 21),
              std::vector<uint32_t>(record.begin(), record.begin() + 21));
    EXPECT_EQ(recordOf(0x0801FFFE), std::vector<uint32_t>(record.begin() + 35, record.end()));
}

// The startup-frame count is a hint: a board that refuses it (a property
// it does not know) still gets its sessions, and frames cross the bus both
// ways.
TEST_F(FlexRayPort, ABoardRefusingTheStartupFrameCountStillCarriesFrames) {
    ASSERT_FALSE(HasFatalFailure());
    AddFrame({"Static7", 7, 32});
    AddFrame({"Static8", 8, 32});
    const uint64_t refusedBefore = BoardState().counters.injectedErrors;
    const cRefusedProperty refusal(kStartupFrameCount, 2);  // the first session of each port writes it

    struct tDirection {
        const char* from;
        const char* to;
        uint32_t slot;
        uint8_t seed;
    };
    const tDirection directions[] = {{"FlexRay1", "FlexRay2", 7, 11}, {"FlexRay2", "FlexRay1", 8, 22}};
    auto open = [&](const char* interfaceName, uint32_t mode) {
        tSessionRef session = 0;
        const tApiStatus status = TryOpen(":memory:", kFlexCluster, "", interfaceName, mode, &session);
        EXPECT_EQ(status, 0) << interfaceName << ": " << StatusText(status);
        return session;
    };
    // Each port's first session configures it.
    const tSessionRef outputs[] = {open("FlexRay1", qvMode_FrameOutStream), open("FlexRay2", qvMode_FrameOutStream)};
    const tSessionRef inputs[] = {open("FlexRay2", qvMode_FrameInStream), open("FlexRay1", qvMode_FrameInStream)};
    const kelsim::tBoardState state = BoardState();
    EXPECT_EQ(state.counters.injectedErrors, refusedBefore + 2) << "both ports refused the count";
    for (size_t i = 0; i < std::size(directions); ++i) {
        ASSERT_NE(outputs[i], 0u);
        ASSERT_NE(inputs[i], 0u);
        ASSERT_EQ(qvStart(inputs[i], 0), 0);
    }

    for (size_t i = 0; i < std::size(directions); ++i) {
        const tDirection& d = directions[i];
        SCOPED_TRACE(d.from);
        tFrame frame;
        frame.identifier = d.slot;
        frame.type = kTypeFlexRay;
        frame.flags = static_cast<uint8_t>(kChannelA << 4);
        frame.payload = Pattern(32, d.seed);
        const std::vector<uint8_t> bytes = Pack({frame});
        const tApiStatus written = qvWriteFrame(outputs[i], bytes.data(), static_cast<uint32_t>(bytes.size()), 1.0);
        ASSERT_EQ(written, 0) << StatusText(written);
        auto sent = [&](const tFrame& f) { return f.identifier == d.slot && f.payload == frame.payload; };
        const std::vector<tFrame> got = ReadFor(inputs[i], [&](const std::vector<tFrame>& frames) {
            return std::any_of(frames.begin(), frames.end(), sent);
        });
        EXPECT_TRUE(std::any_of(got.begin(), got.end(), sent)) << d.to << " got " << got.size() << " frames";
    }
}

TEST_F(FlexRayPort, SystemDeviceAndInterfacesShowTheFlexRayBoard) {
    ASSERT_FALSE(HasFatalFailure());
    uint32_t system = 0;
    ASSERT_EQ(qvSystemOpen(&system), 0);
    uint32_t interfaces[8] = {};
    uint32_t size = 0;
    ASSERT_EQ(qvGetPropertySize(system, qvPropSys_IntfRefsFlexRay, &size), 0);
    ASSERT_EQ(size, 8u);
    ASSERT_EQ(qvGetProperty(system, qvPropSys_IntfRefsFlexRay, size, interfaces), 0);
    std::vector<std::string> names;
    uint32_t device = 0;
    for (uint32_t i = 0; i < 2; ++i) {
        char name[32] = {};
        EXPECT_EQ(qvGetProperty(interfaces[i], qvPropIntf_Name, sizeof name, name), 0);
        names.push_back(name);
        uint32_t protocol = 0;
        EXPECT_EQ(qvGetProperty(interfaces[i], qvPropIntf_Protocol, sizeof protocol, &protocol), 0);
        EXPECT_EQ(protocol, kClusterProtocolFlexRay);  // the public protocol numbering
        EXPECT_EQ(qvGetProperty(interfaces[i], qvPropIntf_DevRef, sizeof device, &device), 0);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"FlexRay1", "FlexRay2"}));

    // The device answers from the FlexRay catalogue and bus-tag tables.
    char model[64] = {};
    EXPECT_EQ(qvGetProperty(device, qvPropDev_Name, sizeof model, model), 0);
    EXPECT_STREQ(model, "KEL PCI-8465 FlexRay");
    struct tWord {
        uint32_t id;
        uint32_t expected;
    };
    for (const tWord& word : {tWord{qvPropDev_ProductNum, 8465}, tWord{qvPropDev_FormFac, 1},
                              tWord{qvPropDev_NumPorts, 2}, tWord{0x0012FFF1, 1} /* bus type from the tag */}) {
        uint32_t value = 0;
        EXPECT_EQ(qvGetProperty(device, word.id, sizeof value, &value), 0) << std::hex << word.id;
        EXPECT_EQ(value, word.expected) << std::hex << word.id;
    }
    uint32_t deviceInterfaces[8] = {};
    ASSERT_EQ(qvGetPropertySize(device, qvPropDev_IntfRefs, &size), 0);
    ASSERT_EQ(size, 8u);
    EXPECT_EQ(qvGetProperty(device, qvPropDev_IntfRefs, size, deviceInterfaces), 0);
    EXPECT_EQ(std::vector<uint32_t>(deviceInterfaces, deviceInterfaces + 2),
              std::vector<uint32_t>(interfaces, interfaces + 2));
    EXPECT_EQ(qvSystemClose(system), 0);
}

}  // namespace
}  // namespace e2etest
