// What the ports of the simulated boards take and report through the public
// API. Every frame output (stream, queued, single point on CAN, CAN FD,
// J1939, LIN, FlexRay and Ethernet ports) against frame records of every bus
// type and identifier range: a write holding a record the port cannot carry
// is refused with the status of its fault, and nothing of it reaches the
// bus. And the rates a running port reports: those it runs at.
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/plugin/flexray/endtoend/FlexRayClusterFixture.h"

namespace e2etest {
namespace {

constexpr uint8_t kTypeFlexRayCode = 0x20;
constexpr uint8_t kChannelAFlags = 0x10;
constexpr uint32_t kEngineIdentifier = 0x18FEF100 | kExtendedId;

// One record of the table's columns.
struct tRecordKind {
    const char* what;
    tFrame frame;
};

tFrame Record(uint32_t identifier, uint8_t type, uint32_t length, uint8_t seed, uint8_t flags = 0) {
    return {0, identifier, type, flags, 0, Pattern(length, seed)};
}

// The columns, in the order of the expectation strings below.
const std::vector<tRecordKind>& RecordKinds() {
    static const std::vector<tRecordKind> kinds = {
        {"CAN 0x123", Record(0x123, kTypeCan, 8, 10)},
        {"CAN extended 0x1ABCDE", Record(0x1ABCDE | kExtendedId, kTypeCan, 8, 20)},
        {"CAN remote 0x123", Record(0x123, kTypeCanRemote, 2, 30)},
        {"CAN FD 12 bytes", Record(0x123, kTypeCanFd, 12, 40)},
        {"CAN FD with bit-rate switching, 64 bytes", Record(0x123, kTypeCanFdBrs, 64, 50)},
        {"FlexRay slot 5", Record(5, kTypeFlexRayCode, 8, 60, kChannelAFlags)},
        {"type 0x02", Record(0x123, 0x02, 8, 70)},
        {"LIN 0x21", Record(0x21, kTypeLin, 4, 80)},
        {"type 0x7F", Record(0x123, 0x7F, 8, 90)},
        {"J1939", Record(0x0CF00400 | kExtendedId, kTypeJ1939, 8, 100)},
        {"standard identifier 0x800", Record(0x800, kTypeCan, 8, 110)},
        {"identifier 0xFFFFFFFF", Record(0xFFFFFFFF, kTypeCan, 8, 120)},
        {"0x12345678 without the extended bit", Record(0x12345678, kTypeCan, 8, 130)},
        {"bit 30 above 0x123", Record(0x40000123, kTypeCan, 8, 140)},
        {"LIN identifier 64", Record(64, kTypeLin, 4, 150)},
        {"FlexRay slot 2048", Record(2048, kTypeFlexRayCode, 8, 160, kChannelAFlags)},
    };
    return kinds;
}

// What a write of each column answers, one letter per column: '0' taken,
// 'P' kelvornErrPayloadLength (a type of another bus, a payload the port or
// the frame does not take), 'B' kelvornErrBadArgument (an identifier the bus
// or the frame does not carry), 'E' kelvornErrEnetRecordTooShort (a frame
// record is no Ethernet record).
struct tOutputCase {
    const char* what;
    std::string database;  // resolved by the fixture: "dbc", or a name as is
    const char* cluster;
    const char* list;
    const char* interfaceName;
    uint32_t mode;
    const char* receiverDatabase;  // empty: no receiver
    const char* receiverInterface;
    const char* expected;
    bool linMaster = false;
    uint32_t sentIdentifier = 0;  // not 0: every frame arrives with this identifier
};

class Ports : public FlexRayClusterFixture {
protected:
    void SetUp() override {
        FlexRayClusterFixture::SetUp();
        if (HasFatalFailure()) return;
        UseLinBoard();
        UseEthernetBoard();
        AddFrame({"Slot5", 5, 8, kChannelA});
        m_dbc = WriteDbc("outputs.dbc", {{0x123, "Out", 8}});

        AddLinCluster("LinBus", 19200);

        uint32_t fd = 0, fdFrame = 0;
        Create(m_database, qvClassCluster, "FdBus", &fd);
        SetU32(fd, qvPropClst_Protocol, kClusterProtocolCan);
        SetU32(fd, qvPropClst_BaudRate, 500000);
        SetU32(fd, qvPropClst_CanIoMode, 2);
        SetU32(fd, qvPropClst_CanFdBaudRate, 2000000);
        Create(fd, qvClassFrame, "FdOut", &fdFrame);
        SetU32(fdFrame, qvPropFrm_ID, 0x123);
        SetU32(fdFrame, qvPropFrm_PayloadLen, 64);
        SetU32(fdFrame, qvPropFrm_CANioMode, 2);

        AddJ1939Cluster("J1939Bus", "Engine", kEngineIdentifier & ~kExtendedId);
    }

    std::string Database(const std::string& name) const { return name == "dbc" ? m_dbc : name; }

    // Reads one frame at a time until `done` holds for a frame (answered
    // with every frame read), or 20 s passed.
    static std::vector<tFrame> ReadUntil(tSessionRef receiver, const std::function<bool(const tFrame&)>& done) {
        std::vector<tFrame> received;
        std::vector<uint8_t> buffer(FrameSize(254));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            uint32_t bytes = 0;
            const tApiStatus status =
                qvhdnReadFrame(receiver, buffer.data(), static_cast<uint32_t>(buffer.size()), 1, 1.0, &bytes);
            if (status != 0 && status != kelvornErrTimeout) {
                ADD_FAILURE() << StatusText(status);
                break;
            }
            for (const tFrame& frame : Unpack(buffer.data(), bytes)) {
                received.push_back(frame);
                if (done(frame)) return received;
            }
        }
        ADD_FAILURE() << "the last frame written did not arrive";
        return received;
    }

    std::string m_dbc;
};

// Whether `received` is `sent` as the bus carries it: a FlexRay static slot
// pads the payload with zeros to the cluster's static payload length.
bool Carries(const tFrame& received, const tFrame& sent) {
    const size_t n = sent.payload.size();
    return received.payload.size() >= n && std::equal(sent.payload.begin(), sent.payload.end(), received.payload.begin()) &&
           std::all_of(received.payload.begin() + static_cast<std::ptrdiff_t>(n), received.payload.end(),
                       [](uint8_t byte) { return byte == 0; });
}

int32_t StatusOf(char letter) {
    switch (letter) {
    case '0': return 0;
    case 'P': return kelvornErrPayloadLength;
    case 'B': return kelvornErrBadArgument;
    case 'E': return kelvornErrEnetRecordTooShort;
    default: return 1;  // a fault of the table
    }
}

TEST_F(Ports, EveryOutputRefusesRecordsItsBusCannotCarry) {
    ASSERT_FALSE(HasFatalFailure());
    //                                                                       columns: 0123456789ABCDEF
    const tOutputCase cases[] = {
        {"CAN stream", ":memory:", "", "", "CAN1", qvMode_FrameOutStream, ":memory:", "CAN2", "000PPPPPP0BBBBPP"},
        {"CAN FD stream", ":can_fd_brs:", "", "", "CAN1", qvMode_FrameOutStream, ":can_fd_brs:", "CAN2",
         "00000PPPP0BBBBPP"},
        {"CAN queued", "dbc", "", "Out", "CAN1", qvMode_FrameOutQueued, ":memory:", "CAN2", "0B0PPPPPPBBBBBPP"},
        {"CAN single point", "dbc", "", "Out", "CAN1", qvMode_FrameOutSinglePoint, ":memory:", "CAN2",
         "000PPPPPP0BBBBPP"},
        {"CAN FD queued", ":memory:", "FdBus", "FdOut", "CAN1", qvMode_FrameOutQueued, ":can_fd_brs:", "CAN2",
         "0B000PPPPBBBBBPP"},
        {"CAN FD single point", ":memory:", "FdBus", "FdOut", "CAN1", qvMode_FrameOutSinglePoint, ":can_fd_brs:",
         "CAN2", "00000PPPP0BBBBPP"},
        {"J1939 stream", ":can_j1939:", "", "", "CAN1", qvMode_FrameOutStream, ":memory:", "CAN2",
         "000PPPPPP0BBBBPP"},
        // The J1939 transport gives every record its frame's identifier.
        {"J1939 queued", ":memory:", "J1939Bus", "Engine", "CAN1", qvMode_FrameOutQueued, ":memory:", "CAN2",
         "000PPPPPP0BBBBPP", false, kEngineIdentifier},
        {"J1939 single point", ":memory:", "J1939Bus", "Engine", "CAN1", qvMode_FrameOutSinglePoint, ":memory:",
         "CAN2", "000PPPPPP0BBBBPP", false, kEngineIdentifier},
        {"LIN stream", ":memory:", "LinBus", "", "LIN1", qvMode_FrameOutStream, ":memory:", "LIN2",
         "PPPPPPP0PPPPPPBP", true},
        {"LIN queued", ":memory:", "LinBus", "Status", "LIN1", qvMode_FrameOutQueued, ":memory:", "LIN2",
         "PPPPPPP0PPPPPPBP", true},
        {"LIN single point", ":memory:", "LinBus", "Status", "LIN1", qvMode_FrameOutSinglePoint, ":memory:", "LIN2",
         "PPPPPPP0PPPPPPBP", true},
        {"FlexRay stream", ":memory:", kFlexCluster, "", "FlexRay1", qvMode_FrameOutStream, ":memory:", "FlexRay2",
         "PPPPP0PPPPPPPPPB"},
        {"FlexRay queued", ":memory:", kFlexCluster, "Slot5", "FlexRay1", qvMode_FrameOutQueued, ":memory:",
         "FlexRay2", "PPPPP0PPPPPPPPPB"},
        {"FlexRay single point", ":memory:", kFlexCluster, "Slot5", "FlexRay1", qvMode_FrameOutSinglePoint,
         ":memory:", "FlexRay2", "PPPPP0PPPPPPPPPB"},
        {"Ethernet stream", "", "", "", "ENET1", qvMode_FrameOutStream, "", "", "EEEEEEEEEEEEEEEE"},
    };
    const std::vector<tRecordKind>& kinds = RecordKinds();
    for (const tOutputCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(std::string(c.expected).size(), kinds.size());
        tSessionRef receiver = 0;
        if (*c.receiverInterface) {
            const char* cluster = std::string(c.receiverInterface).rfind("CAN", 0) == 0 ? "" : c.cluster;
            receiver = Open(c.receiverDatabase, cluster, "", c.receiverInterface, qvMode_FrameInStream);
            ASSERT_NE(receiver, 0u);
            ASSERT_EQ(qvStart(receiver, 0), 0);
        }
        const tSessionRef output = Open(Database(c.database), c.cluster, c.list, c.interfaceName, c.mode);
        ASSERT_NE(output, 0u);
        if (c.linMaster) {
            const uint8_t master = 1;
            ASSERT_EQ(qvSetProperty(output, qvPropSession_IntfLINMaster, 1, &master), 0);
        }

        std::vector<tFrame> refused;
        const tFrame* taken = nullptr;
        for (size_t k = 0; k < kinds.size(); ++k) {
            SCOPED_TRACE(kinds[k].what);
            const int32_t expected = StatusOf(c.expected[k]);
            const std::vector<uint8_t> bytes = Pack({kinds[k].frame});
            const tApiStatus status = qvWriteFrame(output, bytes.data(), static_cast<uint32_t>(bytes.size()), 1.0);
            EXPECT_EQ(status, expected) << StatusText(status);
            if (expected != 0) refused.push_back(kinds[k].frame);
            if (expected == 0 && !taken) taken = &kinds[k].frame;
        }
        if (receiver == 0) {
            Close(output);
            continue;
        }
        // A frame the port takes, with a payload of its own, written last:
        // once it arrived, every record refused before would have too.
        ASSERT_NE(taken, nullptr);
        tFrame last = *taken;
        last.payload = Pattern(static_cast<uint32_t>(last.payload.size()), 0xE0);
        const std::vector<uint8_t> bytes = Pack({last});
        ASSERT_EQ(qvWriteFrame(output, bytes.data(), static_cast<uint32_t>(bytes.size()), 1.0), 0);
        const std::vector<tFrame> received =
            ReadUntil(receiver, [&last](const tFrame& f) { return Carries(f, last); });
        for (const tFrame& frame : received) {
            if (c.sentIdentifier != 0) {
                EXPECT_EQ(frame.identifier, c.sentIdentifier) << "a record went out with its own identifier";
            }
            for (const tFrame& bad : refused)
                EXPECT_FALSE(Carries(frame, bad))
                    << "a refused record reached the bus: identifier 0x" << std::hex << bad.identifier << " type 0x"
                    << unsigned(bad.type);
        }
        Close(output);
        Close(receiver);
    }
}

// The baud rate and CAN FD data rate properties, 32- and 64-bit, of a
// running port: the cluster's rates, the defaults of a port given none, or
// the rate a session set before the start.
TEST_F(Ports, ARunningPortReportsTheRatesItRunsAt) {
    ASSERT_FALSE(HasFatalFailure());
    struct tCase {
        const char* what;
        std::string database;
        const char* cluster;
        const char* interfaceName;
        uint32_t rateSet;  // 0: none
        uint64_t baudRate;
        uint64_t fdRate;  // 0: not read
    };
    const tCase cases[] = {
        {"CAN without a cluster", ":memory:", "", "CAN1", 0, 500000, 0},
        {"CAN FD without a cluster", ":can_fd_brs:", "", "CAN1", 0, 500000, 2000000},
        {"CAN of a DBC", "dbc", "", "CAN1", 0, 500000, 0},
        {"CAN FD cluster", ":memory:", "FdBus", "CAN2", 0, 500000, 2000000},
        {"CAN at a rate set by the session", ":memory:", "", "CAN2", 250000, 250000, 0},
        {"LIN cluster", ":memory:", "LinBus", "LIN1", 0, 19200, 0},
        {"FlexRay cluster", ":memory:", kFlexCluster, "FlexRay1", 0, 10000000, 0},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        const tSessionRef session = Open(Database(c.database), c.cluster, "", c.interfaceName, qvMode_FrameInStream);
        ASSERT_NE(session, 0u);
        if (c.rateSet != 0) {
            ASSERT_EQ(qvSetProperty(session, qvPropSession_IntfBaudRate, sizeof c.rateSet, &c.rateSet), 0);
        }
        ASSERT_EQ(qvStart(session, 0), 0);
        struct tRead {
            uint32_t narrow, wide;
            uint64_t expected;
        };
        std::vector<tRead> reads = {{qvPropSession_IntfBaudRate, qvPropSession_IntfBaudRate64, c.baudRate}};
        if (c.fdRate != 0)
            reads.push_back({qvPropSession_IntfCanFdBaudRate, qvPropSession_IntfCanFdBaudRate64, c.fdRate});
        for (const tRead& r : reads) {
            SCOPED_TRACE(r.narrow);
            uint32_t narrow = 0;
            uint64_t wide = 0;
            tApiStatus status = qvGetProperty(session, r.narrow, sizeof narrow, &narrow);
            EXPECT_EQ(status, 0) << StatusText(status);
            EXPECT_EQ(narrow, r.expected);
            status = qvGetProperty(session, r.wide, sizeof wide, &wide);
            EXPECT_EQ(status, 0) << StatusText(status);
            EXPECT_EQ(wide, r.expected);
        }
        ASSERT_EQ(Close(session), 0);
    }
}

}  // namespace
}  // namespace e2etest
