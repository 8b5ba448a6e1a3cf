#pragma once
// A FlexRay cluster built through the public database API (10 Mbit/s,
// 5 ms cycle, 60 static slots of 32 bytes, a dynamic segment) and the
// simulated FlexRay board, for the end-to-end tests.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "simulation/kerneldriver/SimSystem.h"
#include "support/Wait.h"
#include "support/FlexRayHandPlayers.h"
#include "tests/plugin/endtoend/SimulatedBusFixture.h"
#include "tests/plugin/interfaces/FlexRayClusterValues.h"

namespace e2etest {

inline constexpr uint32_t kClusterProtocolCan = 0;
inline constexpr uint32_t kClusterProtocolFlexRay = 1;
inline constexpr uint32_t kClusterProtocolLin = 2;
inline constexpr uint8_t kTypeFlexRay = 0x20;
inline constexpr const char kFlexCluster[] = "FlexBus";

// Channel assignments.
inline constexpr uint32_t kChannelA = 1, kChannelB = 2, kChannelAB = 3;

struct tFlexFrame {
    std::string name;
    uint32_t slot;
    uint32_t payloadLength;
    uint32_t channels = kChannelA;
    uint32_t repetition = 1;
    uint32_t baseCycle = 0;
};

class FlexRayClusterFixture : public SimulatedBusFixture {
protected:
    // A frame of a static slot as the bus carries it: the cluster's static
    // payload length, zeros after the frame's own bytes.
    static std::vector<uint8_t> Padded(std::vector<uint8_t> payload) {
        uint32_t length = 0;
        for (const auto& [id, value] : keltest::FlexRayClusterValues())
            if (id == qvPropClst_FlexRayPayldLenSt) length = value;
        if (payload.size() < length) payload.resize(length, 0);
        return payload;
    }

    void SetUp() override {
        SimulatedBusFixture::SetUp();
        UseFlexRayBoard();
        ASSERT_EQ(qvdbOpenDatabase(":memory:", &m_database), 0);
        m_cluster = AddCluster(kFlexCluster);
    }

    // A FlexRay cluster of the test values at 10 Mbit/s; with a coldstart
    // node, whose startup and sync frame takes slot 1 (a cluster without one
    // never starts).
    uint32_t AddCluster(const char* name, bool coldstartNode = true) {
        uint32_t cluster = 0;
        Create(m_database, qvClassCluster, name, &cluster);
        SetU32(cluster, qvPropClst_Protocol, kClusterProtocolFlexRay);
        SetU32(cluster, qvPropClst_BaudRate, 10000000);
        for (const auto& [id, value] : keltest::FlexRayClusterValues()) SetU32(cluster, id, value);
        const uint8_t yes = 1;
        Check(qvdbSetProperty(cluster, qvPropClst_FlexRayUseWakeup, 1, &yes), "wakeup");
        if (coldstartNode) {
            const uint32_t startup = AddFrame({"Coldstart", 1, 32, kChannelAB}, cluster);
            Check(qvdbSetProperty(startup, qvPropFrm_FlexRayStartup, 1, &yes), "startup");
            Check(qvdbSetProperty(startup, qvPropFrm_FlexRaySync, 1, &yes), "sync");
        }
        return cluster;
    }
    // Cuts the test cluster's dynamic segment to `minislots` and its cycle
    // with it (macroticks of 1 us), so its segments still add up.
    void CutDynamicSegment(uint32_t cluster, uint32_t minislots) {
        std::map<uint32_t, uint32_t> v;
        for (const auto& [id, value] : keltest::FlexRayClusterValues()) v[id] = value;
        const uint32_t cut = (v[qvPropClst_FlexRayNumMinislt] - minislots) * v[qvPropClst_FlexRayMinislot];
        SetU32(cluster, qvPropClst_FlexRayNumMinislt, minislots);
        for (const uint32_t id : {qvPropClst_FlexRayMacroPerCycle, qvPropClst_FlexRayCycle, qvPropClst_FlexRayOffCorSt})
            SetU32(cluster, id, v[id] - cut);
    }
    // This program once more, running only `test` (a disabled test) with
    // `variable` set to `value`; its process id (-1 when it did not start).
    static pid_t StartThisProgram(const std::string& test, const char* variable, const std::string& value) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::setenv(variable, value.c_str(), 1);
            const std::string filter = "--gtest_filter=" + test;
            ::execl("/proc/self/exe", "flexray-child", filter.c_str(), "--gtest_also_run_disabled_tests",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return child;
    }

    // A LIN cluster at `rate` bit/s with one 4-byte frame "Status" (0x21)
    // and a schedule "Main" that sends it every 10 ms.
    uint32_t AddLinCluster(const char* name, uint32_t rate) {
        uint32_t lin = 0, frame = 0, schedule = 0, entry = 0;
        Create(m_database, qvClassCluster, name, &lin);
        SetU32(lin, qvPropClst_Protocol, kClusterProtocolLin);
        SetU32(lin, qvPropClst_BaudRate, rate);
        Create(lin, qvClassFrame, "Status", &frame);
        SetU32(frame, qvPropFrm_ID, 0x21);
        SetU32(frame, qvPropFrm_PayloadLen, 4);
        Create(lin, qvClassLINSched, "Main", &schedule);
        Create(schedule, qvClassLINSchedEntry, "Slot", &entry);
        const double delay = 0.010;
        Check(qvdbSetProperty(entry, qvPropLINSchedEntry_Delay, sizeof delay, &delay), "delay");
        Check(qvdbSetProperty(entry, qvPropLINSchedEntry_Frames, sizeof frame, &frame), "frames");
        return lin;
    }
    // A J1939 CAN cluster at 500 kbit/s with one extended 8-byte frame
    // `frameName` whose identifier is `identifier` (without the extended
    // bit); answers the frame.
    uint32_t AddJ1939Cluster(const char* name, const char* frameName, uint32_t identifier) {
        uint32_t cluster = 0, frame = 0;
        Create(m_database, qvClassCluster, name, &cluster);
        SetU32(cluster, qvPropClst_Protocol, kClusterProtocolCan);
        SetU32(cluster, qvPropClst_BaudRate, 500000);
        SetU32(cluster, qvPropClst_ApplicationProtocol, 1);
        Create(cluster, qvClassFrame, frameName, &frame);
        SetU32(frame, qvPropFrm_ID, identifier);
        const uint8_t yes = 1;
        Check(qvdbSetProperty(frame, qvPropFrm_CANExtID, 1, &yes), "extended");
        SetU32(frame, qvPropFrm_PayloadLen, 8);
        SetU32(frame, qvPropFrm_ApplicationProtocol, 1);
        return frame;
    }
    void TearDown() override {
        SimulatedBusFixture::TearDown();
        if (m_database) qvdbCloseDatabase(m_database, 1);
    }

    static void Check(tApiStatus status, const char* what) { ASSERT_EQ(status, 0) << what << ": " << StatusText(status); }
    static void Create(uint32_t parent, uint32_t classCode, const char* name, uint32_t* ref) {
        Check(qvdbCreateObject(parent, classCode, name, ref), name);
    }
    static void SetU32(uint32_t ref, uint32_t id, uint32_t value) {
        const tApiStatus status = qvdbSetProperty(ref, id, sizeof value, &value);
        ASSERT_EQ(status, 0) << std::hex << id << ": " << StatusText(status);
    }

    uint32_t AddFrame(const tFlexFrame& frame, uint32_t cluster = 0) {
        uint32_t ref = 0;
        Create(cluster != 0 ? cluster : m_cluster, qvClassFrame, frame.name.c_str(), &ref);
        SetU32(ref, qvPropFrm_ID, frame.slot);
        SetU32(ref, qvPropFrm_PayloadLen, frame.payloadLength);
        SetU32(ref, qvPropFrm_FlexRayChAssign, frame.channels);
        SetU32(ref, qvPropFrm_FlexRayCycleRep, frame.repetition);
        SetU32(ref, qvPropFrm_FlexRayBaseCycle, frame.baseCycle);
        return ref;
    }

    // A PDU of `length` bytes carried by `frame` at the given bits (update
    // bit 0xFFFFFFFF: none), after the frame's earlier PDUs.
    uint32_t AddPdu(const std::string& name, uint32_t length, uint32_t frame, uint32_t startBit,
                    uint32_t updateBit = 0xFFFFFFFFu) {
        uint32_t ref = 0;
        Create(m_cluster, qvClassPDU, name.c_str(), &ref);
        SetU32(ref, qvPropPDU_PayloadLen, length);
        tPduLists& lists = m_pduLists[frame];
        lists.refs.push_back(ref);
        lists.startBits.push_back(startBit);
        lists.updateBits.push_back(updateBit);
        SetList(frame, qvPropFrm_PDURefs, lists.refs);
        SetList(frame, qvPropFrm_PDUStartBits, lists.startBits);
        SetList(frame, qvPropFrm_PDUUpdateBits, lists.updateBits);
        return ref;
    }
    static void SetList(uint32_t ref, uint32_t id, const std::vector<uint32_t>& values) {
        Check(qvdbSetProperty(ref, id, static_cast<uint32_t>(values.size() * 4), values.data()), "list");
    }
    // An unsigned little-endian signal of `bits` bits under a frame or PDU.
    static uint32_t AddSignal(uint32_t parent, const std::string& name, uint32_t startBit, uint32_t bits,
                              double scale = 1.0) {
        uint32_t ref = 0;
        Create(parent, qvClassSignal, name.c_str(), &ref);
        SetU32(ref, qvPropSig_StartBit, startBit);
        SetU32(ref, qvPropSig_NumBits, bits);
        SetU32(ref, qvPropSig_ByteOrdr, 0);
        SetU32(ref, qvPropSig_DataType, 1);
        const double offset = 0.0, low = 0.0, high = 1e9;
        Check(qvdbSetProperty(ref, qvPropSig_ScaleFac, sizeof scale, &scale), "scale");
        Check(qvdbSetProperty(ref, qvPropSig_ScaleOff, sizeof offset, &offset), "offset");
        Check(qvdbSetProperty(ref, qvPropSig_Min, sizeof low, &low), "min");
        Check(qvdbSetProperty(ref, qvPropSig_Max, sizeof high, &high), "max");
        return ref;
    }

    // Frames the session reads until `enough` holds or `window` passed: by
    // default the generous wait, so a slow machine only waits longer. A short
    // window only to see that nothing more comes.
    template <class tEnough>
    static std::vector<tFrame> ReadFor(tSessionRef session, tEnough enough,
                                       std::chrono::milliseconds window = keltest::kWaitTimeout) {
        std::vector<tFrame> received;
        const auto end = std::chrono::steady_clock::now() + window;
        while (!enough(received) && std::chrono::steady_clock::now() < end) {
            const size_t before = received.size();
            if (!ReadNow(session, received)) break;
            if (received.size() == before) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return received;
    }
    // Adds the frames the session holds now to `received`; false when the
    // read failed (the test fails too).
    static bool ReadNow(tSessionRef session, std::vector<tFrame>& received) {
        std::vector<uint8_t> buffer(16384);
        uint32_t count = 0;
        const tApiStatus status =
            qvReadFrame(session, buffer.data(), static_cast<uint32_t>(buffer.size()), 0.0, &count);
        EXPECT_EQ(status, 0) << StatusText(status);
        if (status != 0) return false;
        const std::vector<tFrame> more = Unpack(buffer.data(), count);
        received.insert(received.end(), more.begin(), more.end());
        return true;
    }

    // Takes both ports over with players stepped by the test: from then on a
    // cycle passes only when Receive steps it, so a frame written for a
    // cycle ahead makes that cycle however late the test runs.
    void Hold() {
        kelsim::tBoardInfo info;
        std::string error;
        ASSERT_TRUE(kelsim::cSimSystem(Root()).FindBoard(kFlexRayBoard, info, error)) << error;
        m_node = kelsim::cMappedNode::Open(info.nodePath);
        ASSERT_TRUE(m_node);
        m_bus = std::make_unique<keltest::cHandBus>(
            std::vector<keltest::cHandBus::tEnd>{{m_node.get(), 0}, {m_node.get(), 1}});
        for (const uint32_t port : {0u, 1u}) {
            m_players.push_back(std::make_unique<keltest::cHandPlayer>(*m_node, port, *m_bus));
            ASSERT_TRUE(m_players.back()->Claim());
        }
        // A minute ahead of the clock: every frame written is queued before
        // any cycle still to play.
        m_nowNs = kelsim::MonotonicNs() + 60000000000ull;
        Play();
    }
    // Frames the session reads until `enough` holds, a held cycle played
    // before each look (`cycles` of them at most; 400 are 2 s of the bus).
    template <class tEnough>
    std::vector<tFrame> Receive(tSessionRef session, tEnough enough, uint32_t cycles = 400) {
        std::vector<tFrame> received;
        for (uint32_t played = 0; played < cycles && !enough(received); ++played) {
            m_nowNs += 5000000;
            Play();
            if (!ReadNow(session, received)) break;
        }
        return received;
    }
    void Play() {
        for (const auto& player : m_players) EXPECT_TRUE(player->Step(m_nowNs));
        for (const auto& player : m_players) player->Deliver();
    }

    struct tPduLists {
        std::vector<uint32_t> refs, startBits, updateBits;
    };
    std::map<uint32_t, tPduLists> m_pduLists;
    uint32_t m_database = 0;
    uint32_t m_cluster = 0;
    std::shared_ptr<kelsim::cMappedNode> m_node;
    std::unique_ptr<keltest::cHandBus> m_bus;
    std::vector<std::unique_ptr<keltest::cHandPlayer>> m_players;
    uint64_t m_nowNs = 0;
};

}  // namespace e2etest
