// Every kind of reference the property and wait calls take (sessions of
// each mode, the conversion session, system, device and interface
// references) against the same cases: each kind answers a case with the
// one status the header documents for it.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "tests/plugin/flexray/endtoend/FlexRayClusterFixture.h"

namespace e2etest {
namespace {

constexpr uint32_t kUnknownCondition = 0x1234;

enum class tKind { kSession, kSystem, kDevice, kInterface };

struct tReference {
    const char* what;
    tKind kind;
    uint32_t mode;  // of a session; of an interface, the list it is the first of
    const char* port = "CAN1";
};

class ReferenceKinds : public FlexRayClusterFixture {
protected:
    void SetUp() override {
        FlexRayClusterFixture::SetUp();
        if (HasFatalFailure()) return;
        UseLinBoard();
        AddLinCluster("LinBus", 19200);
        m_dbc = WriteDbc("kinds.dbc", {{0x123, "Out", 8}});
    }
    void TearDown() override {
        if (m_system != 0) qvSystemClose(m_system);
        FlexRayClusterFixture::TearDown();
    }

    // A session of the mode on the port: streams of the in-memory
    // database's cluster of the port's bus, the other CAN modes of one DBC
    // frame (no interface for the conversion mode).
    tSessionRef Session(uint32_t mode, const std::string& port = "CAN1") {
        if (port != "CAN1") return Open(":memory:", port == "LIN1" ? "LinBus" : kFlexCluster, "", port, mode);
        const bool stream = mode == qvMode_FrameInStream || mode == qvMode_FrameOutStream;
        const bool signal = mode <= qvMode_SignalOutXY || mode == qvMode_SignalConversionSinglePoint;
        return Open(stream ? ":memory:" : m_dbc, "", stream ? "" : signal ? "Out.Out_first" : "Out",
                    mode == qvMode_SignalConversionSinglePoint ? "" : port, mode);
    }

    // The first reference of a list property of the system.
    uint32_t FirstOf(uint32_t listId) {
        if (m_system == 0 && qvSystemOpen(&m_system) != 0) return 0;
        if (listId == 0) return m_system;
        uint32_t refs[16] = {};
        return qvGetProperty(m_system, listId, sizeof refs, refs) == 0 ? refs[0] : 0;
    }

    // The reference of row `r`; 0 when it cannot be made.
    uint32_t ReferenceOf(const tReference& r) {
        switch (r.kind) {
        case tKind::kSession: return Session(r.mode, r.port);
        case tKind::kSystem: return FirstOf(0);
        case tKind::kDevice: return FirstOf(qvPropSys_DevRefs);
        case tKind::kInterface: return FirstOf(r.mode);
        }
        return 0;
    }

    std::string m_dbc;
    uint32_t m_system = 0;
};

const tReference kReferences[] = {
    {"frame input stream", tKind::kSession, qvMode_FrameInStream},
    {"frame output stream", tKind::kSession, qvMode_FrameOutStream},
    {"frame input queued", tKind::kSession, qvMode_FrameInQueued},
    {"frame output queued", tKind::kSession, qvMode_FrameOutQueued},
    {"frame input single point", tKind::kSession, qvMode_FrameInSinglePoint},
    {"frame output single point", tKind::kSession, qvMode_FrameOutSinglePoint},
    {"signal input single point", tKind::kSession, qvMode_SignalInSinglePoint},
    {"signal output single point", tKind::kSession, qvMode_SignalOutSinglePoint},
    {"signal output waveform", tKind::kSession, qvMode_SignalOutWaveform},
    {"conversion", tKind::kSession, qvMode_SignalConversionSinglePoint},
    {"LIN frame input stream", tKind::kSession, qvMode_FrameInStream, "LIN1"},
    {"FlexRay frame input stream", tKind::kSession, qvMode_FrameInStream, "FlexRay1"},
    {"system", tKind::kSystem, 0},
    {"device", tKind::kDevice, 0},
    {"CAN interface", tKind::kInterface, qvPropSys_IntfRefsCAN},
    {"LIN interface", tKind::kInterface, qvPropSys_IntfRefsLIN},
};

// The ids a kind answers: one it reads, one it only reads, one it writes
// (0: it has none) and one it does not know.
struct tIds {
    uint32_t readable;
    uint32_t readOnly;
    uint32_t writable;
    uint32_t unknown;
    uint32_t sized;  // one whose value takes more than 2 bytes
};

tIds IdsOf(tKind kind) {
    switch (kind) {
    case tKind::kSession:
        return {qvPropSession_Mode, qvPropSession_Mode, qvPropSession_ResampRate, 0x00100FFF, qvPropSession_Mode};
    case tKind::kSystem:
        return {qvPropSys_IntfRefsCAN, qvPropSys_IntfRefsCAN, qvPropSys_UBOXPktTime, 0x00110FFF,
                qvPropSys_UBOXPktTime};
    case tKind::kDevice:
        return {qvPropDev_NumPorts, qvPropDev_SerNum, 0, 0x00120FFF, qvPropDev_NumPortsAll};
    case tKind::kInterface:
        return {qvPropIntf_Protocol, qvPropIntf_Protocol, 0, 0x00130FFF, qvPropIntf_DevRef};
    }
    return {};
}

TEST_F(ReferenceKinds, PropertiesAnswerAlikeOnEveryKind) {
    ASSERT_FALSE(HasFatalFailure());
    for (const tReference& r : kReferences) {
        SCOPED_TRACE(r.what);
        const uint32_t ref = ReferenceOf(r);
        ASSERT_NE(ref, 0u);
        const tIds ids = IdsOf(r.kind);
        uint8_t value[8] = {};
        uint8_t before[8] = {};
        uint8_t after[8] = {};

        EXPECT_EQ(qvGetProperty(ref, ids.readable, sizeof value, value), 0) << "known id";
        if (r.kind == tKind::kSession) {
            uint32_t mode = 0;
            std::memcpy(&mode, value, sizeof mode);
            EXPECT_EQ(mode, r.mode);
        }
        tApiStatus status = qvGetProperty(ref, ids.unknown, sizeof value, value);
        EXPECT_EQ(status, kelvornErrPropertyNotServed) << "get of an unknown id: " << StatusText(status);
        status = qvGetProperty(ref, ids.sized, 2, value);
        EXPECT_EQ(status, kelvornErrBufferTooSmall) << "get into 2 bytes: " << StatusText(status);
        status = qvGetProperty(ref, ids.readable, sizeof value, nullptr);
        EXPECT_EQ(status, kelvornErrNullPointer) << "get into no buffer: " << StatusText(status);

        // A refused write changes nothing.
        ASSERT_EQ(qvGetProperty(ref, ids.readOnly, sizeof before, before), 0);
        const uint32_t changed = 0x5A5A;
        status = qvSetProperty(ref, ids.readOnly, sizeof changed, &changed);
        EXPECT_EQ(status, kelvornErrDbPropertyReadOnly) << "set of a read-only id: " << StatusText(status);
        ASSERT_EQ(qvGetProperty(ref, ids.readOnly, sizeof after, after), 0);
        EXPECT_EQ(std::memcmp(before, after, sizeof after), 0) << "a refused write changed the value";
        status = qvSetProperty(ref, ids.unknown, sizeof changed, &changed);
        EXPECT_EQ(status, kelvornErrPropertyNotServed) << "set of an unknown id: " << StatusText(status);
        status = qvGetProperty(ref, ids.unknown, sizeof value, value);
        EXPECT_EQ(status, kelvornErrPropertyNotServed) << "get of an unknown id once set: " << StatusText(status);

        if (ids.writable != 0) {
            const double rate = 0.5;
            EXPECT_EQ(qvSetProperty(ref, ids.writable, sizeof rate, &rate), 0) << "set of a writable id";
            double readBack = 0;
            EXPECT_EQ(qvGetProperty(ref, ids.writable, sizeof readBack, &readBack), 0);
            EXPECT_EQ(readBack, rate) << "a write answered 0 changed nothing";
            status = qvSetProperty(ref, ids.writable, 4, &rate);
            EXPECT_EQ(status, kelvornErrBufferTooSmall) << "set from 4 bytes: " << StatusText(status);
            status = qvSetProperty(ref, ids.writable, sizeof rate, nullptr);
            EXPECT_EQ(status, kelvornErrNullPointer) << "set from no value: " << StatusText(status);
        }
    }
}

// Every property id the public header names, from its text.
std::vector<std::pair<std::string, uint32_t>> PublicPropertyIds() {
    std::ifstream header(KEL_SOURCE_DIR "/include/kelvornProperties.h");
    const std::regex constant(R"(^KELVORN_PROP_CONST (qvProp\w+) = (0x[0-9A-Fa-f]+)u;)");
    std::vector<std::pair<std::string, uint32_t>> ids;
    std::smatch match;
    for (std::string line; std::getline(header, line);)
        if (std::regex_search(line, match, constant) && match[1].str().rfind("qvPropType", 0) != 0)
            ids.emplace_back(match[1].str(), uint32_t(std::stoul(match[2].str(), nullptr, 16)));
    return ids;
}

// Bytes of a value of the id's type (bits 24-31); 0 for a type of no fixed
// size.
uint32_t TypeSize(uint32_t id) {
    switch (id >> 24) {
    case 0x00: case 0x05: return 4;
    case 0x01: case 0x07: case 0x09: case 0x0D: return 8;
    case 0x02: return 1;
    default: return 0;
    }
}

// Every property id on every kind of reference, into buffers of 0 bytes up
// to more than any value: an answer of 0 wrote the value (or the value is
// an empty list); a property the kind does not serve, or a buffer smaller
// than the value, answers an error, never 0 with nothing written.
TEST_F(ReferenceKinds, EveryPropertyOnEveryKindAnswersWhatItWrote) {
    ASSERT_FALSE(HasFatalFailure());
    const auto ids = PublicPropertyIds();
    ASSERT_GT(ids.size(), 250u) << "the header's property ids were not found";
    std::string silent;
    for (const tReference& r : kReferences) {
        const uint32_t ref = ReferenceOf(r);
        ASSERT_NE(ref, 0u) << r.what;
        for (const auto& [name, id] : ids) {
            for (const uint32_t given : {0u, 1u, 2u, 3u, 4u, 7u, 8u, 4096u}) {
                // Two fillings, so that a value equal to one of them still shows.
                bool written = false;
                tApiStatus status = 0;
                for (const uint8_t fill : {uint8_t{0xA5}, uint8_t{0x5A}}) {
                    std::vector<uint8_t> value(4096, fill);
                    status = qvGetProperty(ref, id, given, value.data());
                    if (status != 0) break;
                    written = written || std::any_of(value.begin(), value.end(), [&](uint8_t b) { return b != fill; });
                }
                if (status == 0 && given < TypeSize(id)) {
                    silent += std::string("\n  ") + r.what + ": " + name + " answered 0 into " +
                              std::to_string(given) + " bytes";
                    continue;
                }
                if (status != 0 || written) continue;
                uint32_t size = 1;
                if (qvGetPropertySize(ref, id, &size) == 0 && size == 0) continue;  // an empty list
                silent += std::string("\n  ") + r.what + ": " + name + " into " + std::to_string(given) + " bytes";
            }
        }
    }
    EXPECT_TRUE(silent.empty()) << "answered 0 and wrote nothing, or into too small a buffer:" << silent;
}

// Every property id of a fixed size on every kind of reference, read and
// set through a buffer of exactly 0 up to one byte less than the value (the
// sanitizer sees any access beyond it): neither answers 0.
TEST_F(ReferenceKinds, EveryPropertyRefusesTooSmallABufferBothWays) {
    ASSERT_FALSE(HasFatalFailure());
    const auto ids = PublicPropertyIds();
    ASSERT_GT(ids.size(), 250u) << "the header's property ids were not found";
    std::string silent;
    for (const tReference& r : kReferences) {
        const uint32_t ref = ReferenceOf(r);
        ASSERT_NE(ref, 0u) << r.what;
        for (const auto& [name, id] : ids) {
            for (uint32_t given = 0; given < TypeSize(id); ++given) {
                const auto value = std::make_unique<uint8_t[]>(given + 1);
                if (qvGetProperty(ref, id, given, given ? value.get() : nullptr) == 0)
                    silent += std::string("\n  ") + r.what + ": get " + name + " into " + std::to_string(given);
                if (qvSetProperty(ref, id, given, given ? value.get() : nullptr) == 0)
                    silent += std::string("\n  ") + r.what + ": set " + name + " from " + std::to_string(given);
            }
        }
    }
    EXPECT_TRUE(silent.empty()) << "answered 0 with too small a buffer:" << silent;
}

// A wait with a time-out of 0 tells the state as it is and never blocks;
// a condition the reference does not take answers its one status.
TEST_F(ReferenceKinds, AZeroTimeoutWaitTellsTheStateOnEveryKind) {
    ASSERT_FALSE(HasFatalFailure());
    constexpr tApiStatus kNotOffered = kelvornErrWaitNotOutputQueue;
    constexpr tApiStatus kTimeout = kelvornErrTimeout;
    struct tCase {
        const char* what;
        uint32_t mode;    // of a session; qvSystemOpen's reference for kNoSession
        bool started;
        tApiStatus transmitted;  // 0x8001
        tApiStatus communicates; // 0x8002
        tApiStatus woken;        // 0x8003
        tApiStatus anyEvent;     // 0x80FF
        tApiStatus unknown;
        const char* port = "CAN1";
    };
    constexpr uint32_t kNoSession = 0xFFFF;
    constexpr tApiStatus kUnknown = kelvornErrUnknownWaitCondition;
    const tCase cases[] = {
        {"output stream, nothing written", qvMode_FrameOutStream, true, 0, 0, kTimeout, kTimeout, kUnknown},
        {"output queued, nothing written", qvMode_FrameOutQueued, true, 0, 0, kTimeout, kTimeout, kUnknown},
        {"input stream", qvMode_FrameInStream, true, kNotOffered, 0, kTimeout, kTimeout, kUnknown},
        {"input stream, stopped", qvMode_FrameInStream, false, kNotOffered, kTimeout, kTimeout, kTimeout,
         kUnknown},
        {"input queued", qvMode_FrameInQueued, true, kNotOffered, 0, kTimeout, kTimeout, kUnknown},
        {"output single point", qvMode_FrameOutSinglePoint, true, kNotOffered, 0, kTimeout, kTimeout, kUnknown},
        {"signal input single point", qvMode_SignalInSinglePoint, true, kNotOffered, 0, kTimeout, kTimeout,
         kUnknown},
        {"conversion", qvMode_SignalConversionSinglePoint, false, kNotOffered, kNotOffered, kNotOffered,
         kNotOffered, kNotOffered},
        {"LIN output stream, nothing written", qvMode_FrameOutStream, true, 0, 0, kTimeout, kTimeout, kUnknown,
         "LIN1"},
        {"LIN input stream", qvMode_FrameInStream, true, kNotOffered, 0, kTimeout, kTimeout, kUnknown, "LIN1"},
        {"system", kNoSession, false, kelvornErrInvalidReference, kelvornErrInvalidReference,
         kelvornErrInvalidReference, kelvornErrInvalidReference, kelvornErrInvalidReference},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t ref = c.mode == kNoSession ? FirstOf(0) : Session(c.mode, c.port);
        ASSERT_NE(ref, 0u);
        if (c.started) {
            ASSERT_EQ(qvStart(ref, 0), 0);
        }
        const std::pair<uint32_t, tApiStatus> conditions[] = {{0x8001, c.transmitted},
                                                              {0x8002, c.communicates},
                                                              {0x8003, c.woken},
                                                              {0x80FF, c.anyEvent},
                                                              {kUnknownCondition, c.unknown}};
        for (const auto& [condition, expected] : conditions) {
            // Asked again and again, the answer stays what the state is.
            for (int round = 0; round < 20; ++round) {
                uint32_t parameterOut = 0;
                const auto begun = std::chrono::steady_clock::now();
                const tApiStatus status = qvWait(ref, condition, 0, 0.0, &parameterOut);
                const auto took = std::chrono::steady_clock::now() - begun;
                ASSERT_EQ(status, expected) << "condition " << std::hex << condition << std::dec << " round "
                                            << round << ": " << StatusText(status);
                ASSERT_LT(took, std::chrono::seconds(5)) << "a zero time-out blocked";
            }
        }
        if (c.mode != kNoSession) {
            ASSERT_EQ(Close(ref), 0);
        }
    }
}

}  // namespace
}  // namespace e2etest
