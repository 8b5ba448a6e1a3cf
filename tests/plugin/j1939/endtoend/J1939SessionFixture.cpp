/*
 * Builds, sends, reads back and prints frame records for tests that drive J1939 sessions through
 * the public API. Outgoing records are packed into one byte buffer and written in a single call;
 * incoming buffers are polled and unpacked by the same layout rules, so both directions must
 * change together. The wire recorder must be started before its frames can be taken; what it reads
 * piles up in the fixture, sorted by time stamp, and can be exported as a capture for tshark to
 * decode.
 */
#include "J1939SessionFixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "kelvornProperties.h"
#include "support/SharedData.h"
#include "support/TestSupport.h"
#include "support/Wait.h"

namespace j1939e2e {
namespace {

constexpr uint32_t kHeaderBytes = 16;
// Records mark a 29-bit identifier with bit 29, SocketCAN does so with bit 31. The capture writer
// therefore masks the one away before it sets the other.
constexpr uint32_t kExtendedFlag = 0x20000000u;
constexpr uint32_t kIdMask = 0x1FFFFFFFu;
constexpr uint32_t kSocketCanExtended = 0x80000000u;
constexpr uint32_t kLinkTypeSocketCan = 227;

// J1939 lengths have 11 bits: the low three bits of byte 14, then byte 15. For 1785 (0x6F9) these
// are 6 and 0xF9. Other types use byte 15 alone.
uint32_t PayloadLength(const uint8_t* record) {
    const uint32_t low = record[15];
    return record[12] == kTypeJ1939 ? ((record[14] & 7u) << 8 | low) : low;
}

// The payload is padded to a multiple of 8, and an empty one still takes 8 bytes: lengths 0 and 8
// both give 24, 20 gives 40, 1785 gives 1808.
uint32_t RecordBytes(uint32_t length) { return length == 0 ? 24 : kHeaderBytes + ((length + 7) & ~7u); }

// Writes the value's bytes in host order. Callers name T explicitly because it fixes the field's
// width: a bare 2 would go out as an int instead of two bytes.
template <typename T>
void Put(std::ofstream& out, T value) {
    out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

// Frame "Long": PGN 0xFEF1 from 0x21, 20 bytes; frame "Short": PGN 0xFEF2
// from 0x21, 8 bytes; ECU "NODE": address 66, NAME 77.
constexpr const char kDbc[] = R"(VERSION ""

NS_ :

BS_:

BU_: NODE

BO_ 2566844705 Long: 20 NODE
 SG_ Long_first : 0|8@1+ (1,0) [0|255] "" NODE

BO_ 2566844961 Short: 8 NODE
 SG_ Short_first : 0|8@1+ (1,0) [0|255] "" NODE

BA_DEF_ "BusType" STRING ;
BA_DEF_ "ProtocolType" STRING ;
BA_DEF_ BU_ "NmStationAddress" INT 0 255;
BA_DEF_ BU_ "NmJ1939IdentityNumber" INT 0 2097151;
BA_DEF_ "Baudrate" INT 1000 1000000;
BA_DEF_ BO_ "VFrameFormat" ENUM "StandardCAN","ExtendedCAN","reserved","J1939PG";
BA_DEF_DEF_ "BusType" "CAN";
BA_DEF_DEF_ "ProtocolType" "";
BA_DEF_DEF_ "Baudrate" 500000;
BA_DEF_DEF_ "VFrameFormat" "J1939PG";
BA_ "ProtocolType" "J1939";
BA_ "NmStationAddress" BU_ NODE 66;
BA_ "NmJ1939IdentityNumber" BU_ NODE 77;
BA_ "VFrameFormat" BO_ 2566844705 3;
BA_ "VFrameFormat" BO_ 2566844961 3;
)";

}  // namespace

// The header can express at most 2047 payload bytes for a J1939 record and 255 for another type;
// longer payloads must not be passed, as the length fields would no longer match the space taken.
std::vector<uint8_t> PackRecords(const std::vector<tRecord>& records) {
    std::vector<uint8_t> bytes;
    for (const tRecord& r : records) {
        const size_t at = bytes.size();
        const uint32_t length = static_cast<uint32_t>(r.payload.size());
        // The resize zeroes byte 13 and the padding. It may also move the buffer, so the write
        // pointer is taken afterwards from the offset.
        bytes.resize(at + RecordBytes(length), 0);
        uint8_t* out = bytes.data() + at;
        std::memcpy(out, &r.timestamp, 8);
        std::memcpy(out + 8, &r.identifier, 4);
        out[12] = r.type;
        out[14] = r.type == kTypeJ1939 ? static_cast<uint8_t>((length >> 8) & 7u) : 0;
        out[15] = static_cast<uint8_t>(length & 0xFFu);
        if (length != 0) std::memcpy(out + kHeaderBytes, r.payload.data(), length);
    }
    return bytes;
}

std::vector<tRecord> UnpackRecords(const uint8_t* buffer, uint32_t size) {
    std::vector<tRecord> records;
    for (uint32_t at = 0; at < size;) {
        // The loop keeps `at` below `size`, so this subtraction cannot wrap. The header has to be
        // complete before the length inside it is read.
        if (size - at < kHeaderBytes) {
            ADD_FAILURE() << "a record header is cut at byte " << at;
            break;
        }
        const uint8_t* in = buffer + at;
        const uint32_t length = PayloadLength(in);
        // Padding counts too: a 20-byte payload needs 40 bytes left in the buffer. Records
        // unpacked before the damage are still returned.
        if (RecordBytes(length) > size - at) {
            ADD_FAILURE() << "a record of " << length << " bytes overruns the buffer at byte " << at;
            break;
        }
        tRecord r;
        std::memcpy(&r.timestamp, in, 8);
        std::memcpy(&r.identifier, in + 8, 4);
        r.type = in[12];
        r.payload.assign(in + kHeaderBytes, in + kHeaderBytes + length);
        records.push_back(std::move(r));
        at += RecordBytes(length);
    }
    return records;
}

tRecord J1939Message(uint32_t id29, std::vector<uint8_t> payload) {
    return tRecord{0, id29 | kExtendedFlag, kTypeJ1939, std::move(payload)};
}

tRecord Frame29(uint32_t id29, std::vector<uint8_t> payload) {
    return tRecord{0, id29 | kExtendedFlag, 0, std::move(payload)};
}

// The value at index 250 is 250 and at index 251 it is 0 again.
std::vector<uint8_t> Counting(uint32_t length) {
    std::vector<uint8_t> bytes(length);
    for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i % 251);
    return bytes;
}

std::string WireLine(const tRecord& record) {
    char text[16];
    // The mask drops the extended flag, so 0x3CECFF21 prints as 1CECFF21.
    std::snprintf(text, sizeof text, "%08X", record.identifier & kIdMask);
    std::string line = text;
    for (uint8_t b : record.payload) {
        std::snprintf(text, sizeof text, " %02X", b);
        line += text;
    }
    return line;
}

// ---- properties and claims

void J1939SessionFixture::SetU32(uint32_t session, uint32_t id, uint32_t value) {
    const tApiStatus status = qvSetProperty(session, id, sizeof value, &value);
    EXPECT_EQ(status, 0) << "property 0x" << std::hex << id << ": " << e2etest::StatusText(status);
}

// The size passed is that of the argument's type, so the setter must be chosen by the property's
// width. A refused property fails the test but does not stop it.
void J1939SessionFixture::SetU64(uint32_t session, uint32_t id, uint64_t value) {
    const tApiStatus status = qvSetProperty(session, id, sizeof value, &value);
    EXPECT_EQ(status, 0) << "property 0x" << std::hex << id << ": " << e2etest::StatusText(status);
}

void J1939SessionFixture::SetDouble(uint32_t session, uint32_t id, double value) {
    const tApiStatus status = qvSetProperty(session, id, sizeof value, &value);
    EXPECT_EQ(status, 0) << "property 0x" << std::hex << id << ": " << e2etest::StatusText(status);
}

uint32_t J1939SessionFixture::GetAddress(uint32_t session) {
    uint32_t address = 0;
    const tApiStatus status = qvGetProperty(session, qvPropSession_J1939Address, sizeof address, &address);
    EXPECT_EQ(status, 0) << e2etest::StatusText(status);
    return address;
}

// The NAME is set before the address. A negative `expected` means the address itself; pass another
// value when the session should end up elsewhere. The last address read is kept for the failure
// message.
void J1939SessionFixture::Claim(uint32_t session, uint64_t name, uint32_t address, int expected) {
    SetU64(session, qvPropSession_J1939Name, name);
    SetU32(session, qvPropSession_J1939Address, address);
    const uint32_t want = expected < 0 ? address : static_cast<uint32_t>(expected);
    uint32_t seen = 0;
    EXPECT_TRUE(keltest::waitFor([&] { return (seen = GetAddress(session)) == want; }))
        << "address 0x" << std::hex << seen << " instead of 0x" << want;
}

// May return more than `count` records, since each buffer is added whole. With SIZE_MAX it keeps
// reading for the full time-out.
std::vector<tRecord> J1939SessionFixture::ReadRecords(uint32_t session, size_t count,
                                                      std::chrono::milliseconds timeout) {
    std::vector<tRecord> records;
    std::vector<uint8_t> buffer(64 * 1024);
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (records.size() < count && std::chrono::steady_clock::now() < end) {
        uint32_t bytes = 0;
        // A read time-out of zero leaves the waiting to this loop, which sleeps 2 ms only after an
        // empty read.
        const tApiStatus status = qvReadFrame(session, buffer.data(), static_cast<uint32_t>(buffer.size()), 0.0, &bytes);
        EXPECT_EQ(status, 0) << e2etest::StatusText(status);
        if (status < 0) break;
        const auto more = UnpackRecords(buffer.data(), bytes);
        records.insert(records.end(), more.begin(), more.end());
        if (bytes == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return records;
}

// Only the fault is handed back; the detail bytes are dropped. Positive statuses pass here, unlike
// in the other helpers, which expect exactly 0.
int32_t J1939SessionFixture::ReadFault(uint32_t session) {
    uint8_t detail[16] = {};
    int32_t fault = 0;
    const tApiStatus status = qvReadState(session, kStateJ1939, sizeof detail, detail, &fault);
    EXPECT_GE(status, 0) << e2etest::StatusText(status);
    return fault;
}

void J1939SessionFixture::Write(uint32_t session, const std::vector<tRecord>& records) {
    const auto bytes = PackRecords(records);
    const tApiStatus status = qvWriteFrame(session, bytes.data(), static_cast<uint32_t>(bytes.size()), 1.0);
    EXPECT_EQ(status, 0) << e2etest::StatusText(status);
}

uint32_t J1939SessionFixture::OpenJ1939(const std::string& interfaceName, uint32_t mode) {
    return Open(":can_j1939:", "", "", interfaceName, mode);
}

const std::string& J1939SessionFixture::J1939Database() {
    // The static is initialised on the first call, and later calls return the same path. Message
    // number 2566844705 in the text is 0x98FEF121: identifier 0x18FEF121 with the top bit marking
    // it as extended.
    static const std::string path = WriteDatabase("j1939_frames.dbc", kDbc);
    return path;
}

uint32_t J1939SessionFixture::OpenFrames(const char* list, const char* interfaceName, uint32_t mode) {
    const uint32_t session = Open(J1939Database(), "", list, interfaceName, mode);
    // A failed open returns 0 without a start, leaving the caller to check the handle.
    if (session != 0) {
        const tApiStatus status = qvStart(session, 0);
        EXPECT_EQ(status, 0) << e2etest::StatusText(status);
    }
    return session;
}

// ---- the wire

void J1939SessionFixture::StartRecorder() {
    const char* ports[2] = {"CAN1", "CAN2"};
    for (int i = 0; i < 2; ++i) {
        m_recorder[i] = Open(":subordinate:", "", "", ports[i], qvMode_FrameInStream);
        // A failed assertion leaves only this function, so the caller's set-up goes on.
        ASSERT_NE(m_recorder[i], 0u);
        ASSERT_EQ(qvStart(m_recorder[i], 0), 0);
    }
}

// Returns everything recorded since the test began, including frames from earlier calls, so
// callers must filter out old traffic. Each started port is read for the full 100 ms.
std::vector<tWireFrame> J1939SessionFixture::TakeWire() {
    for (uint32_t i = 0; i < 2; ++i) {
        if (m_recorder[i] == 0) continue;
        for (tRecord& r : ReadRecords(m_recorder[i], SIZE_MAX, std::chrono::milliseconds(100)))
            m_wire.push_back(tWireFrame{i + 1, std::move(r)});
    }
    // Stability keeps frames with equal time stamps in the order they were read.
    std::stable_sort(m_wire.begin(), m_wire.end(),
                     [](const tWireFrame& a, const tWireFrame& b) { return a.record.timestamp < b.record.timestamp; });
    return m_wire;
}

// ---- tshark

bool TsharkPresent() {
    // Starts as a failure, so that tshark counts as present only once a status of 0 is reported.
    int status = -1;
    keltest::runCommand("tshark -v >/dev/null 2>&1", &status);
    return status == 0;
}

std::vector<std::vector<std::string>> DecodeWithTshark(const std::vector<tWireFrame>& wire, const std::string& folder,
                                                       const std::vector<std::string>& fields) {
    // The inner block closes the file, and so flushes it, before tshark opens it.
    const std::string path = folder + "/wire.pcap";
    {
        std::ofstream out(path, std::ios::binary);
        // The pcap magic number also tells the reader the byte order, so the header fields can be
        // written in host order.
        Put<uint32_t>(out, 0xA1B2C3D4u);
        Put<uint16_t>(out, 2);
        Put<uint16_t>(out, 4);
        Put<int32_t>(out, 0);
        Put<uint32_t>(out, 0);
        Put<uint32_t>(out, 65535);
        Put<uint32_t>(out, kLinkTypeSocketCan);
        for (const tWireFrame& frame : wire) {
            // Time stamps count 100 ns and the capture wants seconds and microseconds: 12345678
            // ticks become 1 s and 234567 us.
            const uint64_t micros = frame.record.timestamp / 10;
            uint8_t can[16] = {};
            const uint32_t id = (frame.record.identifier & kIdMask) | kSocketCanExtended;
            // SocketCAN captures hold the identifier with its highest byte first: 0x1CECFF21 with
            // the flag becomes 9C EC FF 21. Length follows in byte 4, data from byte 8.
            for (int i = 0; i < 4; ++i) can[i] = static_cast<uint8_t>(id >> (24 - 8 * i));
            can[4] = static_cast<uint8_t>(std::min<size_t>(frame.record.payload.size(), 8));
            std::copy_n(frame.record.payload.begin(), can[4], can + 8);
            Put<uint32_t>(out, static_cast<uint32_t>(micros / 1000000));
            Put<uint32_t>(out, static_cast<uint32_t>(micros % 1000000));
            Put<uint32_t>(out, sizeof can);
            Put<uint32_t>(out, sizeof can);
            out.write(reinterpret_cast<const char*>(can), sizeof can);
        }
    }
    std::string command = "tshark -n -r '" + path + "' -d can.subdissector,isobus -T fields -E separator='|'";
    for (const auto& field : fields) command += " -e " + field;
    int status = -1;
    const std::string output = keltest::runCommand(command + " 2>/dev/null", &status);
    EXPECT_EQ(status, 0) << command;
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> row;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '|');) row.push_back(cell);
        // Splitting yields no cell after a final separator, so "16|" gives one cell. Padding lets
        // callers index every field they asked for.
        row.resize(fields.size());
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace j1939e2e
