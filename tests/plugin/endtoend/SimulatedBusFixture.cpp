/*
 * Gives end-to-end tests a simulated installation to run against, along with the data they send
 * through it. The fixture lays the installation out once, adds boards on request and keeps a list
 * of the sessions it opened, which teardown clears. Databases come either as DBC text written
 * under the installation root or as in-memory clusters built object by object. Frames cross
 * between structs and raw record bytes through a pair of functions that share one size rule.
 * Further helpers hold back a board's transmission for a scope and read its frame counters.
 */
#include "tests/plugin/endtoend/SimulatedBusFixture.h"

#include <cstring>
#include <sstream>

#include "examples/SimulatedInstallation.h"
#include "kelvornProperties.h"
#include "simulation/kerneldriver/SimSystem.h"
#include "support/TestSupport.h"
#include "tests/api/support/ApiTestEnvironment.h"

namespace e2etest {
namespace {

// Timestamp 8 bytes, identifier 4, then type, flags, info and payload length at 1 byte each.
constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kWalkLimit = 2040;

// A two-port board wired to one bus, made once per program.
void EnsureBoard(const std::string& kind, const std::string& name, const std::string& bus) {
    std::string error;
    // A failed ASSERT leaves only this helper. The caller runs on, so a test has to check
    // HasFatalFailure() itself if it must stop.
    ASSERT_TRUE(kelexample::AddTwoPortBoard(kind, name, bus, error)) << error;
}

}  // namespace

// ---- frames

uint32_t FrameSize(uint32_t payloadLength) {
    // Payloads are padded to a multiple of 8, so 8 bytes give a record of 24 and 9 bytes give 32.
    // An empty payload still takes 24, the same as one of 1 to 8 bytes.
    return payloadLength == 0 ? 24 : kHeaderSize + ((payloadLength + 7) & ~7u);
}

// Values wrap at 256: seed 250 gives 250, 7, 20. Because 13 is odd, no value repeats within 256
// bytes, so a shifted or swapped byte shows.
std::vector<uint8_t> Pattern(uint32_t length, uint8_t seed) {
    std::vector<uint8_t> bytes(length);
    for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13);
    return bytes;
}

// Lays the records end to end in host byte order. The length field is one byte, so a payload may
// have at most 255 bytes.
std::vector<uint8_t> Pack(const std::vector<tFrame>& frames) {
    std::vector<uint8_t> bytes;
    for (const tFrame& frame : frames) {
        const size_t at = bytes.size();
        bytes.resize(at + FrameSize(static_cast<uint32_t>(frame.payload.size())), 0);
        // Taken only after the resize, which may move the storage. The resize also zeroes the
        // padding behind the payload.
        uint8_t* record = bytes.data() + at;
        std::memcpy(record, &frame.timestamp, 8);
        std::memcpy(record + 8, &frame.identifier, 4);
        record[12] = frame.type;
        record[13] = frame.flags;
        record[14] = frame.info;
        record[15] = static_cast<uint8_t>(frame.payload.size());
        if (!frame.payload.empty()) std::memcpy(record + kHeaderSize, frame.payload.data(), frame.payload.size());
    }
    return bytes;
}

// Reverses Pack. At the first damaged record it reports a test failure and returns the whole
// frames found before it, since without a valid length the next record cannot be located.
std::vector<tFrame> Unpack(const uint8_t* buffer, uint32_t size) {
    std::vector<tFrame> frames;
    uint32_t at = 0;
    while (at < size) {
        if (size - at < kHeaderSize) {
            ADD_FAILURE() << "a frame header is cut at byte " << at << " of " << size;
            break;
        }
        const uint8_t* record = buffer + at;
        tFrame frame;
        std::memcpy(&frame.timestamp, record, 8);
        std::memcpy(&frame.identifier, record + 8, 4);
        frame.type = record[12];
        frame.flags = record[13];
        frame.info = record[14];
        const uint32_t length = record[15];
        const uint32_t recordSize = FrameSize(length);
        // The padded size must fit, not just the payload. With 16 bytes left, a header of length 0
        // is refused because its record takes 24.
        if (length > kWalkLimit || recordSize > size - at) {
            ADD_FAILURE() << "a frame of " << length << " payload bytes overruns the buffer at byte " << at;
            break;
        }
        frame.payload.assign(record + kHeaderSize, record + kHeaderSize + length);
        frames.push_back(frame);
        at += recordSize;
    }
    return frames;
}

std::string StatusText(tApiStatus status) {
    // Zeroed first, so the text is a valid empty string if the call writes nothing.
    char text[1024] = {};
    qvStatusToString(status, sizeof text, text);
    std::ostringstream out;
    out << "0x" << std::hex << static_cast<uint32_t>(status) << " (" << text << ")";
    return out.str();
}

// ---- fixture

const std::string& SimulatedBusFixture::Root() { return apitest::SysrootPath(); }

void SimulatedBusFixture::SetUp() {
    Root();
    // What an installation provides: folders and board images.
    static std::string error;
    // Function statics run this once per program. The error text is static too, so each later test
    // that finds the layout failed can still print the reason.
    static const bool laidOut = kelexample::LayOutInstallation(error);
    ASSERT_TRUE(laidOut) << error;
    EnsureBoard("can", kCanBoard, kCanBus);
}

void SimulatedBusFixture::TearDown() {
    // Newest first: output sessions opened after input sessions go first.
    for (auto it = m_sessions.rbegin(); it != m_sessions.rend(); ++it) {
        const tApiStatus status = qvClear(*it);
        EXPECT_GE(status, 0) << "clearing session 0x" << std::hex << *it << ": " << StatusText(status);
    }
    m_sessions.clear();
}

// SetUp adds only the CAN board; a test calls for the others before it opens sessions on their
// ports.
void SimulatedBusFixture::UseLinBoard() { EnsureBoard("lin", kLinBoard, kLinBus); }

void SimulatedBusFixture::UseFlexRayBoard() { EnsureBoard("flexray", kFlexRayBoard, kFlexRayBus); }

void SimulatedBusFixture::UseEthernetBoard() { EnsureBoard("ae", kEthernetBoard, kEthernetBus); }

// Reports no test failure itself, so it suits opens that are expected to be refused. A created
// session is listed for TearDown even if the caller passes no pointer to receive it.
tApiStatus SimulatedBusFixture::TryOpen(const std::string& database, const std::string& cluster,
                                        const std::string& list, const std::string& interfaceName, uint32_t mode,
                                        tSessionRef* session) {
    tSessionRef created = 0;
    const tApiStatus status =
        qvCreateSession(database.c_str(), cluster.c_str(), list.c_str(), interfaceName.c_str(), mode, &created);
    if (status >= 0 && created != 0) m_sessions.push_back(created);
    if (session) *session = created;
    return status;
}

// Positive statuses pass as warnings. A failure is recorded and answered with 0, as ASSERT cannot
// be used in a function that returns a value.
tSessionRef SimulatedBusFixture::Open(const std::string& database, const std::string& cluster,
                                      const std::string& list, const std::string& interfaceName, uint32_t mode) {
    tSessionRef session = 0;
    const tApiStatus status = TryOpen(database, cluster, list, interfaceName, mode, &session);
    EXPECT_GE(status, 0) << "creating a mode " << mode << " session on " << interfaceName << ": "
                         << StatusText(status);
    return status >= 0 ? session : 0;
}

tApiStatus SimulatedBusFixture::Close(tSessionRef session) {
    const tApiStatus status = qvClear(session);
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it)
        if (*it == session) {
            // Delisted whatever the status was, so TearDown does not clear the same reference
            // twice. The erase invalidates the iterator, hence the break.
            m_sessions.erase(it);
            break;
        }
    return status;
}

std::string SimulatedBusFixture::WriteDatabase(const std::string& fileName, const std::string& content) {
    const std::string path = Root() + "/databases/" + fileName;
    keltest::writeFile(path, content);
    return path;
}

// Each frame with a payload gets one unsigned 8-bit signal, named after the frame with "_first"
// added, in its first byte.
std::string SimulatedBusFixture::WriteDbc(const std::string& fileName, const std::vector<tDbcFrame>& frames) {
    std::ostringstream dbc;
    dbc << "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: NODE\n\n";
    for (const tDbcFrame& frame : frames) {
        // DBC marks an extended identifier by bit 31: 0x123 is written as 291 when standard and as
        // 2147483939 when extended.
        const uint32_t id = frame.extended ? (frame.identifier | 0x80000000u) : frame.identifier;
        dbc << "BO_ " << id << " " << frame.name << ": " << frame.payloadLength << " NODE\n";
        // A frame without payload has no room for the 8-bit signal.
        if (frame.payloadLength > 0)
            dbc << " SG_ " << frame.name << "_first : 0|8@1+ (1,0) [0|255] \"\" NODE\n";
        dbc << "\n";
    }
    dbc << "BA_DEF_  \"BusType\" STRING ;\nBA_DEF_DEF_  \"BusType\" \"CAN\";\n";
    dbc << "BA_DEF_  \"Baudrate\" INT 1000 1000000;\nBA_ \"Baudrate\" 500000;\n";
    return WriteDatabase(fileName, dbc.str());
}

namespace {

constexpr uint32_t kClusterProtocolCan = 0;
constexpr uint32_t kClusterProtocolLin = 2;
constexpr uint32_t kCanIoModeFdBrs = 2;
constexpr uint32_t kApplicationProtocolJ1939 = 1;

// Database calls must answer exactly 0 here, so even a warning fails the test, unlike the session
// calls above.
void CreateObject(uint32_t parent, uint32_t classCode, const std::string& name, uint32_t* ref) {
    EXPECT_EQ(qvdbCreateObject(parent, classCode, name.c_str(), ref), 0) << name;
}

void SetU32(uint32_t ref, uint32_t id, uint32_t value) {
    EXPECT_EQ(qvdbSetProperty(ref, id, sizeof value, &value), 0) << std::hex << id;
}

}  // namespace

const char* InMemoryCluster::NameOf(InMemoryBus bus) {
    switch (bus) {
    case InMemoryBus::kLin: return "LinBus";
    case InMemoryBus::kCanFd: return "FdBus";
    case InMemoryBus::kJ1939: return "J1939Bus";
    }
    return "";
}

// Frames are named P0, P1 and so on, with evenly spaced identifiers: first 0x10 and step 2 give
// 0x10, 0x12, 0x14.
InMemoryCluster::InMemoryCluster(InMemoryBus bus, int frames, uint32_t firstIdentifier, uint32_t step) {
    if (qvdbOpenDatabase(":memory:", &m_database) != 0) {
        ADD_FAILURE() << "in-memory database";
        return;
    }
    CreateObject(m_database, qvClassCluster, NameOf(bus), &m_cluster);
    const uint32_t cluster = m_cluster;
    SetU32(cluster, qvPropClst_Protocol, bus == InMemoryBus::kLin ? kClusterProtocolLin : kClusterProtocolCan);
    SetU32(cluster, qvPropClst_BaudRate, bus == InMemoryBus::kLin ? 19200 : 500000);
    if (bus == InMemoryBus::kCanFd) {
        SetU32(cluster, qvPropClst_CanIoMode, kCanIoModeFdBrs);
        SetU32(cluster, qvPropClst_CanFdBaudRate, 2000000);
    }
    if (bus == InMemoryBus::kJ1939) SetU32(cluster, qvPropClst_ApplicationProtocol, kApplicationProtocolJ1939);
    for (int p = 0; p < frames; ++p) {
        uint32_t frame = 0;
        CreateObject(cluster, qvClassFrame, "P" + std::to_string(p), &frame);
        SetU32(frame, qvPropFrm_ID, firstIdentifier + step * uint32_t(p));
        SetU32(frame, qvPropFrm_PayloadLen, bus == InMemoryBus::kCanFd ? 64 : 8);
        if (bus == InMemoryBus::kCanFd) SetU32(frame, qvPropFrm_CANioMode, kCanIoModeFdBrs);
        if (bus == InMemoryBus::kJ1939) {
            // This property takes a single byte, so SetU32 with its 4 bytes is not used. J1939
            // identifiers are 29 bits long.
            const uint8_t extended = 1;
            EXPECT_EQ(qvdbSetProperty(frame, qvPropFrm_CANExtID, sizeof extended, &extended), 0);
            SetU32(frame, qvPropFrm_ApplicationProtocol, kApplicationProtocolJ1939);
        }
    }
}

// Returns the outcome instead of failing the test, so a caller can also try a rate that is
// refused.
bool InMemoryCluster::SetBaudRate(uint32_t rate) {
    return qvdbSetProperty(m_cluster, qvPropClst_BaudRate, sizeof rate, &rate) >= 0;
}

InMemoryCluster::~InMemoryCluster() {
    if (m_database) qvdbCloseDatabase(m_database, 1);
}

namespace {

// Hands over a fresh parameter set in which only the pause is chosen; faults set earlier are not
// read back into it.
void SetTransmitPaused(const std::string& board, bool paused) {
    kelsim::tFaultParams faults;
    faults.transmitPaused = paused;
    std::string error;
    EXPECT_TRUE(kelsim::cSimSystem(SimulatedBusFixture::Root()).SetFaults(board, faults, error)) << error;
}

}  // namespace

// The body reads m_board because the parameter has already been moved from.
TransmitPause::TransmitPause(std::string board) : m_board(std::move(board)) { SetTransmitPaused(m_board, true); }

// Runs on scope exit, so transmission resumes even when an ASSERT ends the test early.
TransmitPause::~TransmitPause() { SetTransmitPaused(m_board, false); }

// Looks the board up anew on each call, so the count is current. Ports count from 0; an unknown
// board or port fails the test and gives 0.
uint64_t SimulatedBusFixture::FramesTransmitted(const std::string& board, uint32_t port) {
    kelsim::cSimSystem system(Root());
    kelsim::tBoardInfo info;
    std::string error;
    if (!system.FindBoard(board, info, error) || port >= info.ports.size()) {
        ADD_FAILURE() << error;
        return 0;
    }
    return info.ports[port].framesTransmitted;
}

uint64_t SimulatedBusFixture::FramesReceived(const std::string& board, uint32_t port) {
    kelsim::cSimSystem system(Root());
    kelsim::tBoardInfo info;
    std::string error;
    // The port check relies on info, so the lookup has to succeed first.
    if (!system.FindBoard(board, info, error) || port >= info.ports.size()) {
        ADD_FAILURE() << error;
        return 0;
    }
    return info.ports[port].framesReceived;
}

}  // namespace e2etest
