// Multi-packet J1939 messages between stream sessions on CAN1 and CAN2:
// connection mode (RTS/CTS) and broadcast (BAM), with the wire checked
// against the transport rules and tshark's ISOBUS dissector.
#include <algorithm>
#include <atomic>
#include <thread>
#include <fstream>

#include "J1939SessionFixture.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "support/TestSupport.h"
#include "support/Wait.h"

namespace j1939e2e {
namespace {

constexpr uint32_t kSender = 0x21;
constexpr uint32_t kReceiver = 0x30;
constexpr uint64_t kSenderName = 0x0000000000A00021ull;
constexpr uint64_t kReceiverName = 0x0000000000A00030ull;
constexpr uint32_t kPgn = 0xEF00;
constexpr uint64_t kTicksPerMs = 10000;  // time stamps count 100 ns

bool IsTransport(const tRecord& r) {
    const uint32_t pf = (r.identifier >> 16) & 0xFF;
    return pf == 0xEC || pf == 0xEB;
}

// "identifier bytes" with the two addresses in the identifier replaced by
// XX and YY.
std::string Placeholders(std::string line, const std::string& from, const std::string& to) {
    std::string id = line.substr(0, 8);
    for (const auto& [old, now] : {std::pair{from, std::string("XX")}, std::pair{to, std::string("YY")}}) {
        if (id.substr(4, 2) == old) id.replace(4, 2, now);
        if (id.substr(6, 2) == old) id.replace(6, 2, now);
    }
    return id + line.substr(8);
}

// The golden trace's lines without their times, addresses as placeholders.
std::vector<std::string> GoldenLines(const std::string& name, const std::string& from, const std::string& to) {
    std::ifstream in(std::string(KEL_SOURCE_DIR) + "/tests/plugin/j1939/golden/" + name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        lines.push_back(Placeholders(line.substr(line.find(' ') + 1), from, to));
    }
    return lines;
}

class J1939Transfers : public J1939SessionFixture {
protected:
    void SetUp() override {
        J1939SessionFixture::SetUp();
        StartRecorder();
        m_input = OpenJ1939("CAN2", qvMode_FrameInStream);
        m_output = OpenJ1939("CAN1", qvMode_FrameOutStream);
        ASSERT_NE(m_input, 0u);
        ASSERT_NE(m_output, 0u);
        ASSERT_EQ(qvStart(m_input, 0), 0);
        ASSERT_EQ(qvStart(m_output, 0), 0);
        Claim(m_input, kReceiverName, kReceiver);
        Claim(m_output, kSenderName, kSender);
    }

    uint32_t m_input = 0;
    uint32_t m_output = 0;
};

TEST_F(J1939Transfers, RequestToSendCarries1785BytesIdenticalAndTheWireFollowsTheRules) {
    const auto message = e2etest::Pattern(1785, 7);
    Write(m_output, {J1939Message(0x18000000u | kPgn << 8 | kReceiver << 8 | kSender, message)});
    const auto received = ReadRecords(m_input, 1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].type, kTypeJ1939);
    // A message to one address carries that address in its PGN.
    EXPECT_EQ(received[0].identifier & 0x1FFFFFFFu, (kPgn | kReceiver) << 8 | kSender);
    EXPECT_EQ(received[0].payload.size(), 1785u);
    EXPECT_EQ(received[0].payload, message);
    EXPECT_NE(received[0].timestamp, 0u);

    // The golden trace sends counting bytes; the rules it shows hold for any
    // payload, so compare all but the data packets' bytes. The receiver
    // acknowledges the end after it delivered the message.
    std::vector<tWireFrame> wire;
    keltest::waitFor([&] {
        wire = TakeWire();
        return std::any_of(wire.begin(), wire.end(), [](const tWireFrame& f) {
            return ((f.record.identifier >> 16) & 0xFF) == 0xEC && !f.record.payload.empty() && f.record.payload[0] == 0x13;
        });
    });
    std::vector<std::string> seen;
    for (const tWireFrame& frame : wire) {
        if (!IsTransport(frame.record)) continue;
        std::string line = Placeholders(WireLine(frame.record), "21", "30");
        if (((frame.record.identifier >> 16) & 0xFF) == 0xEB) line = line.substr(0, 11);
        seen.push_back(line);
    }
    std::vector<std::string> golden;
    for (std::string line : GoldenLines("rts_cts_1785_window255.txt", "21", "42")) {
        if (line.substr(2, 2) == "EB") line = line.substr(0, 11);
        golden.push_back(line);
    }
    size_t same = 0;
    while (same < seen.size() && same < golden.size() && seen[same] == golden[same]) ++same;
    EXPECT_TRUE(seen == golden) << "first difference at " << same << " of " << seen.size() << " and "
                                << golden.size() << ": " << (same < seen.size() ? seen[same] : "(end)") << " against "
                                << (same < golden.size() ? golden[same] : "(end)");

    KEL_REQUIRE_TSHARK();
    keltest::TempDir folder;
    const auto rows = DecodeWithTshark(wire, folder.path(),
                                       {"isobus.transport_protocol.control_byte", "isobus.reassembled.data"});
    ASSERT_EQ(rows.size(), wire.size());
    std::string hex;
    char pair[3];
    for (uint8_t b : message) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        hex += pair;
    }
    int reassembled = 0;
    for (const auto& row : rows)
        if (!row[1].empty()) {
            ++reassembled;
            EXPECT_EQ(row[1], "00ef00" + hex);
        }
    EXPECT_EQ(reassembled, 1);
}

TEST_F(J1939Transfers, BroadcastCarriesTheMessageAndPacesItsPacketsByTheGlobalResponseTime) {
    SetDouble(m_output, qvPropSession_J1939ResponseTimeTrGD, 0.002);
    const auto message = e2etest::Pattern(1785, 11);
    Write(m_output, {J1939Message(0x18000000u | kPgn << 8 | 0xFF00u | kSender, message)});
    auto received = ReadRecords(m_input, 1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].identifier & 0x1FFFFFFFu, (kPgn | 0xFF) << 8 | kSender);
    EXPECT_EQ(received[0].payload, message);

    // The announce, then packets 1-255 in order carrying the message.
    std::vector<tRecord> packets;
    for (const tWireFrame& frame : TakeWire())
        if (IsTransport(frame.record)) packets.push_back(frame.record);
    ASSERT_EQ(packets.size(), 256u);
    EXPECT_EQ(WireLine(packets[0]), "1CECFF21 20 F9 06 FF FF 00 EF 00");
    std::vector<uint8_t> carried;
    for (size_t n = 1; n < packets.size(); ++n) {
        EXPECT_EQ(packets[n].identifier & 0x1FFFFFFFu, 0x1CEBFF21u);
        ASSERT_EQ(packets[n].payload.size(), 8u);
        EXPECT_EQ(packets[n].payload[0], n);
        carried.insert(carried.end(), packets[n].payload.begin() + 1, packets[n].payload.end());
    }
    EXPECT_EQ(std::vector<uint8_t>(carried.begin(), carried.begin() + 1785), message);
    EXPECT_TRUE(std::all_of(carried.begin() + 1785, carried.end(), [](uint8_t b) { return b == 0xFF; }));

    // At the default of 50 ms, a short broadcast's time stamps show the pacing:
    // a packet leaves once the response time passed, never before (a later
    // one only waited for its turn on a busy machine).
    SetDouble(m_output, qvPropSession_J1939ResponseTimeTrGD, 0.05);
    Write(m_output, {J1939Message(0x18000000u | kPgn << 8 | 0xFF00u | kSender, Counting(20))});
    received = ReadRecords(m_input, 1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].payload, Counting(20));
    std::vector<tRecord> announced;
    for (const tWireFrame& frame : TakeWire())
        if (IsTransport(frame.record) && frame.record.payload[0] == 0x20 && frame.record.payload[1] == 20)
            announced = {frame.record};
        else if (!announced.empty() && IsTransport(frame.record))
            announced.push_back(frame.record);
    ASSERT_EQ(announced.size(), 4u);
    for (size_t i = 1; i < announced.size(); ++i) {
        EXPECT_EQ(announced[i].payload.at(0), i) << "packets in order";
        const uint64_t gap = announced[i].timestamp - announced[i - 1].timestamp;
        EXPECT_GE(gap, 49 * kTicksPerMs) << "packet " << i;
    }
}

// Writer threads on one session write with a time-out of 2 s, each write
// numbered (write in the first payload byte, thread in the second): one
// thread alternating a broadcast message of 20 bytes and 100 single frames
// of 8, or three threads each writing a 20-byte message and 8-byte frames in
// one call while a fourth waits for transmit complete, so that the port's
// transmit queue and the transport's queue run full: every write answered 0
// is on the bus once and whole, a refused one never, and a write with a
// time-out is never refused for want of room. What the bus carried is read
// from the raw input of the other port, whose queue holds a whole case, so
// a reader held up on a busy machine loses nothing.
TEST_F(J1939Transfers, WritesArriveExactlyAsAnswered) {
    SetDouble(m_output, qvPropSession_J1939ResponseTimeTrGD, 0.002);
    struct tCase {
        const char* what;
        uint32_t threads;
        uint32_t writes;  // per thread
        bool mixed;       // long and short records in one write
        bool waiter;
    } cases[] = {
        {"one thread alternating", 1, 60, false, false},
        {"three threads, mixed writes, a waiter", 3, 20, true, true},
    };
    constexpr uint32_t kShortFrames = 100;
    constexpr uint32_t kMixedShortFrames = 40;
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Records of write n of a thread.
        auto recordsOf = [&](uint32_t thread, uint32_t n) {
            std::vector<tRecord> records;
            const bool withLong = c.mixed || n % 2 == 0;
            const uint32_t shorts = c.mixed ? kMixedShortFrames : (n % 2 == 0 ? 0 : kShortFrames);
            for (uint32_t k = 0; k < (withLong ? 1u : 0u) + shorts; ++k) {
                std::vector<uint8_t> payload(withLong && k == 0 ? 20 : 8, 0x5A);
                payload[0] = static_cast<uint8_t>(n);
                payload[1] = static_cast<uint8_t>(thread);
                records.push_back(J1939Message(0x18FEF100u | kSender, payload));
            }
            return records;
        };
        const uint32_t total = c.threads * c.writes;
        std::vector<std::atomic<tApiStatus>> answers(total);
        std::vector<std::atomic<bool>> answered(total);
        std::atomic<uint32_t> running{c.threads};
        std::vector<std::thread> writers;
        for (uint32_t t = 0; t < c.threads; ++t) {
            writers.emplace_back([&, t] {
                for (uint32_t n = 0; n < c.writes; ++n) {
                    const auto bytes = PackRecords(recordsOf(t, n));
                    answers[t * c.writes + n] =
                        qvWriteFrame(m_output, bytes.data(), static_cast<uint32_t>(bytes.size()), 2.0);
                    answered[t * c.writes + n] = true;
                }
                --running;
            });
        }
        std::atomic<tApiStatus> waited{0};
        std::thread waiter([&] {
            while (c.waiter && running.load() != 0) {
                const tApiStatus w = qvWait(m_output, 0x8001, 0, 0.05, nullptr);
                if (w != 0 && w != kelvornErrTimeout) waited = w;
            }
        });
        // Records of each write on the bus, long and short apart: a short one
        // is a single frame, a long one the three packets of its broadcast
        // (the first carrying its number), in order.
        std::vector<uint32_t> longs(total, 0), shorts(total, 0);
        uint32_t carried = 0;
        uint32_t packet = 0;  // the last packet of the current broadcast seen
        uint32_t message = 0;
        tApiStatus readFault = 0;
        std::vector<uint8_t> buffer(64 * 1024);
        auto owed = [&] {
            uint32_t sum = 0;
            for (uint32_t i = 0; i < total; ++i)
                if (answered[i] && answers[i] == 0)
                    sum += static_cast<uint32_t>(recordsOf(i / c.writes, i % c.writes).size());
            return sum;
        };
        auto take = [&](const tRecord& r) {
            const bool single = ((r.identifier >> 8) & 0xFFFFu) == 0xFEF1u;
            const bool data = ((r.identifier >> 16) & 0xFF) == 0xEB;
            if (r.payload.size() != 8 || (!single && !data)) return;
            const uint32_t n = single ? r.payload[0] : r.payload[1];
            const uint32_t thread = single ? r.payload[1] : r.payload[2];
            if (data) {
                const uint32_t seq = r.payload[0];
                packet = seq == 1 || seq == packet + 1 ? seq : 0;
                if (seq == 1) message = n < c.writes && thread < c.threads ? thread * c.writes + n : total;
                if (packet != 3) return;  // whole with its third packet
            }
            const uint32_t index = data ? message : thread * c.writes + n;
            if (index >= total || (single && (n >= c.writes || thread >= c.threads))) {
                readFault = kelvornErrInternal;  // a record of no write
                return;
            }
            ++(data ? longs : shorts)[index];
            ++carried;
        };
        // Until the writers ended and every accepted write was carried; a lost
        // one ends the wait after keltest's time-out and shows below.
        const bool complete = keltest::waitFor([&] {
            const bool writersDone = running.load() == 0;
            for (uint32_t port = 0; port < 2; ++port) {
                uint32_t bytes = 0;
                const tApiStatus read =
                    qvReadFrame(Recorder(port), buffer.data(), static_cast<uint32_t>(buffer.size()), 0.05, &bytes);
                if (read != 0 && read != kelvornErrTimeout) readFault = read;
                if (port == 1)
                    for (const tRecord& r : UnpackRecords(buffer.data(), bytes)) take(r);
            }
            return readFault != 0 || (writersDone && carried >= owed());
        });
        for (std::thread& writer : writers) writer.join();
        waiter.join();
        EXPECT_TRUE(complete) << carried << " of " << owed() << " records carried";
        EXPECT_EQ(readFault, 0) << "read: " << e2etest::StatusText(readFault);
        EXPECT_EQ(waited.load(), 0) << e2etest::StatusText(waited.load());
        for (uint32_t i = 0; i < total; ++i) {
            SCOPED_TRACE(testing::Message() << "thread " << i / c.writes << " write " << i % c.writes);
            const tApiStatus answer = answers[i];
            const auto records = recordsOf(i / c.writes, i % c.writes);
            const auto expectedLongs =
                static_cast<uint32_t>(std::count_if(records.begin(), records.end(), [](const tRecord& r) {
                    return r.payload.size() > 8;
                }));
            EXPECT_NE(answer, kelvornErrQueueNoRoom) << "a write with a time-out waits for room";
            EXPECT_EQ(longs[i], answer == 0 ? expectedLongs : 0u) << "long; answered " << e2etest::StatusText(answer);
            EXPECT_EQ(shorts[i], answer == 0 ? records.size() - expectedLongs : 0u)
                << "short; answered " << e2etest::StatusText(answer);
        }
    }
}

}  // namespace
}  // namespace j1939e2e
