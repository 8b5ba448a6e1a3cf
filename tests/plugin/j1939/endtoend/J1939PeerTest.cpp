// A J1939 output stream on CAN1 sends 20 bytes to 0x30, where a scripted
// peer of plain stream sessions on CAN2 answers by hand: a hold and then a
// clear to send, silence, or an abort.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <thread>

#include "J1939SessionFixture.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "support/Wait.h"

namespace j1939e2e {
namespace {

constexpr uint32_t kRequestToSendId = 0x1CEC3021u;
constexpr uint32_t kToSenderId = 0x1CEC2130u;
constexpr uint32_t kDataId = 0x1CEB3021u;
constexpr uint32_t kMessageId = 0x18EF3021u;

class J1939Peer : public J1939SessionFixture {
protected:
    void SetUp() override {
        J1939SessionFixture::SetUp();
        m_output = OpenJ1939("CAN1", qvMode_FrameOutStream);
        m_peerIn = Open(":memory:", "", "", "CAN2", qvMode_FrameInStream);
        m_peerOut = Open(":memory:", "", "", "CAN2", qvMode_FrameOutStream);
        ASSERT_NE(m_output, 0u);
        ASSERT_NE(m_peerIn, 0u);
        ASSERT_NE(m_peerOut, 0u);
        ASSERT_EQ(qvStart(m_peerIn, 0), 0);
        ASSERT_EQ(qvStart(m_output, 0), 0);
        Claim(m_output, 0x21, 0x21);
        SetDouble(m_output, qvPropSession_J1939TimeoutT3, 0.2);
        SetDouble(m_output, qvPropSession_J1939TimeoutT4, 0.5);
    }

    // Reads the peer's input until a frame with `id` and first byte `first`
    // arrives; the frames before it are appended to `before`.
    tRecord Expect(uint32_t id, uint8_t first, std::vector<tRecord>* before = nullptr) {
        const auto end = std::chrono::steady_clock::now() + keltest::kWaitTimeout;
        while (std::chrono::steady_clock::now() < end) {
            if (m_unread.empty()) m_unread = ReadRecords(m_peerIn, 1, std::chrono::milliseconds(50));
            while (!m_unread.empty()) {
                tRecord r = std::move(m_unread.front());
                m_unread.erase(m_unread.begin());
                if ((r.identifier & 0x1FFFFFFFu) == id && !r.payload.empty() && r.payload[0] == first) return r;
                if (before) before->push_back(r);
            }
        }
        ADD_FAILURE() << "no frame " << std::hex << id << " starting with " << int{first};
        return {};
    }

    void PeerSends(std::vector<uint8_t> bytes) { Write(m_peerOut, {Frame29(kToSenderId, std::move(bytes))}); }

    uint32_t m_output = 0;
    uint32_t m_peerIn = 0;
    uint32_t m_peerOut = 0;
    std::vector<tRecord> m_unread;
};

TEST_F(J1939Peer, HoldThenClearToSendCompletesTheTransfer) {
    // The peer's answers come when this program gets to them: no time-out
    // of the sender's may run out in between.
    SetDouble(m_output, qvPropSession_J1939TimeoutT3, keltest::kWaitTimeoutSeconds);
    SetDouble(m_output, qvPropSession_J1939TimeoutT4, keltest::kWaitTimeoutSeconds);
    const auto message = Counting(20);
    Write(m_output, {J1939Message(kMessageId, message)});
    EXPECT_EQ(WireLine(Expect(kRequestToSendId, 0x10)), "1CEC3021 10 14 00 03 FF 00 EF 00");
    PeerSends({0x11, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xEF, 0x00});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    PeerSends({0x11, 0x03, 0x01, 0xFF, 0xFF, 0x00, 0xEF, 0x00});
    std::vector<uint8_t> carried;
    std::vector<tRecord> others;
    for (uint8_t n = 1; n <= 3; ++n) {
        const tRecord packet = Expect(kDataId, n, &others);
        if (packet.payload.size() == 8) carried.insert(carried.end(), packet.payload.begin() + 1, packet.payload.end());
    }
    EXPECT_TRUE(others.empty()) << "packets before the clear to send: " << others.size();
    ASSERT_EQ(carried.size(), 21u);
    EXPECT_EQ(std::vector<uint8_t>(carried.begin(), carried.begin() + 20), message);
    EXPECT_EQ(carried[20], 0xFF);
    PeerSends({0x13, 0x14, 0x00, 0x03, 0xFF, 0x00, 0xEF, 0x00});
    EXPECT_EQ(qvWait(m_output, 0x8001, 0, keltest::kWaitTimeoutSeconds, nullptr), 0);
    EXPECT_EQ(ReadFault(m_output), 0);
}

TEST_F(J1939Peer, SilenceOrAnAbortEndsTheTransferWithItsCode) {
    struct tCase {
        const char* what;
        std::function<void()> answer;
        int32_t fault;
        double t3;  // long where the peer's answer must come before T3 ends
    };
    const std::vector<tCase> cases = {
        {"no clear to send within T3", [] {}, kelvornErrJ1939TimeoutT3, 0.2},
        {"abort with reason 3", [this] { PeerSends({0xFF, 0x03, 0xFF, 0xFF, 0xFF, 0x00, 0xEF, 0x00}); },
         kelvornErrJ1939AbortedTimeout, keltest::kWaitTimeoutSeconds},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetDouble(m_output, qvPropSession_J1939TimeoutT3, c.t3);
        Write(m_output, {J1939Message(kMessageId, Counting(20))});
        Expect(kRequestToSendId, 0x10);
        c.answer();
        int32_t fault = 0;
        EXPECT_TRUE(keltest::waitFor([&] { return (fault = ReadFault(m_output)) != 0; }));
        EXPECT_EQ(fault, c.fault);
        EXPECT_EQ(ReadFault(m_output), 0) << "read once";
        // What the transfer left on the peer's input.
        ReadRecords(m_peerIn, SIZE_MAX, std::chrono::milliseconds(100));
        m_unread.clear();
    }
}

// A transmit-complete wait without end (negative, infinite or the longest
// finite time-out) on a transfer the peer leaves unanswered, with a T3 far
// away, ends when another thread clears the session, and the clear does not
// wait for it.
TEST_F(J1939Peer, ClearingTheSessionEndsATransmitWaitWithoutEnd) {
    // Each sender has an address of its own, so that no transfer of an
    // earlier one stands in its way.
    const struct {
        double seconds;
        uint8_t address;
    } cases[] = {{-1.0, 0x22}, {std::numeric_limits<double>::infinity(), 0x23}, {4294967.295, 0x24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const double seconds = c.seconds;
        const uint32_t output = OpenJ1939("CAN1", qvMode_FrameOutStream);
        ASSERT_NE(output, 0u);
        ASSERT_EQ(qvStart(output, 0), 0);
        Claim(output, c.address, c.address);
        SetDouble(output, qvPropSession_J1939TimeoutT3, 3600.0);
        Write(output, {J1939Message((kMessageId & ~0xFFu) | c.address, Counting(20))});
        Expect((kRequestToSendId & ~0xFFu) | c.address, 0x10);
        std::atomic<bool> returned{false}, cleared{false};
        tApiStatus waited = 1, clear = 1;
        std::thread waiter([&] {
            waited = qvWait(output, 0x8001, 0, seconds, nullptr);
            returned = true;
        });
        // The wait polls the unanswered transfer.
        EXPECT_FALSE(keltest::waitFor([&] { return returned.load(); }, std::chrono::milliseconds(200)));
        std::thread closer([&] {
            clear = Close(output);
            cleared = true;
        });
        if (!keltest::waitFor([&] { return returned && cleared; })) {
            std::fprintf(stderr, "the clear did not end the transmit wait\n");
            std::abort();
        }
        waiter.join();
        closer.join();
        EXPECT_EQ(waited, kelvornErrWaitAborted) << e2etest::StatusText(waited);
        EXPECT_EQ(clear, 0) << e2etest::StatusText(clear);
        // What the transfer left on the peer's input.
        ReadRecords(m_peerIn, SIZE_MAX, std::chrono::milliseconds(100));
        m_unread.clear();
    }
}

}  // namespace
}  // namespace j1939e2e
