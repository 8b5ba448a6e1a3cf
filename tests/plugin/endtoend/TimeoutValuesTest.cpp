// Every bus API call that takes a time-out against the values that are no
// plain count of seconds: NaN is a bad argument and the call does nothing;
// infinities, a negative value and the largest double wait without end, and
// each row here has its event at hand, so the call answers at once. A call
// runs on a thread of its own: one that does not answer within a generous
// bound fails its row instead of holding up the run.
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "tests/plugin-ae/endtoend/EnetRecords.h"
#include "tests/plugin/endtoend/SimulatedBusFixture.h"

namespace e2etest {
namespace {

// Runs every call in `kCalls` with every value in `kValues` through one parameterized test.
// `Prepare` opens the sessions, brings about the event the call waits for and returns a `tRow` of
// closures. `AnswerWithinBound` then runs the call closure on a detached thread and waits at most
// this long. Only after an answer does the test thread run `done` or `untouched`, which look at
// the buffers and counters the call may have changed. The closures hold those buffers through
// shared pointers, because a call that never answers outlives its test.
constexpr auto kBound = std::chrono::seconds(30);
// This condition is a row of its own and also a tool: the write checks wait for it so that queued
// frames have left before the port's counter is read.
constexpr uint32_t kWaitTransmitComplete = 0x8001;
constexpr uint32_t kWaitRemoteWakeup = 0x8003;

// One CAN frame sent every 10 ms, as waveform outputs need.
constexpr char kDbc[] =
    "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: NODE\n\n"
    "BO_ 291 Out: 8 NODE\n"
    " SG_ Value : 0|8@1+ (1,0) [0|255] \"\" NODE\n\n"
    "BA_DEF_  \"BusType\" STRING ;\nBA_DEF_DEF_  \"BusType\" \"CAN\";\n"
    "BA_DEF_  \"Baudrate\" INT 1000 1000000;\nBA_ \"Baudrate\" 500000;\n"
    "BA_DEF_ BO_  \"GenMsgCycleTime\" INT 0 65535;\n"
    "BA_ \"GenMsgCycleTime\" BO_ 291 10;\n";

// Each value needs a row in `kCalls` to be tried and a case in `Prepare`; without the case the
// test fails there.
enum class tCall {
    kReadFrame,
    kHdnReadFrame,
    kWriteFrame,
    kHdnReadFrameEthernet,
    kHdnWriteFrameEthernet2,
    kReadSignalWaveform,
    kHdnReadSignalWaveform,
    kWriteSignalWaveform,
    kHdnWriteSignalWaveform,
    kWriteSignalXY,
    kHdnWriteSignalXY,
    kWaitTransmitComplete,
    kWaitRemoteWakeup,
    kReadStateTimeTrigger,
};

struct tCallCase {
    const char* name;
    tCall call;
    // False: the call's event never comes here, so only NaN is tried.
    bool eventAtHand = true;
    // What NaN answers: the waveform reads answer a missing argument.
    tApiStatus nanAnswer = kelvornErrBadArgument;
};

// The rows are filled by position, so the waveform reads spell out `eventAtHand` only to reach
// `nanAnswer` behind it.
const tCallCase kCalls[] = {
    {"qvReadFrame", tCall::kReadFrame},
    {"qvhdnReadFrame", tCall::kHdnReadFrame},
    {"qvWriteFrame", tCall::kWriteFrame},
    {"qvhdnReadFrameEthernet", tCall::kHdnReadFrameEthernet},
    {"qvhdnWriteFrameEthernet2", tCall::kHdnWriteFrameEthernet2},
    {"qvReadSignalWaveform", tCall::kReadSignalWaveform, true, kelvornErrNullPointer},
    {"qvhdnReadSignalWaveform", tCall::kHdnReadSignalWaveform, true, kelvornErrNullPointer},
    {"qvWriteSignalWaveform", tCall::kWriteSignalWaveform},
    {"qvhdnWriteSignalWaveform", tCall::kHdnWriteSignalWaveform},
    {"qvWriteSignalXY", tCall::kWriteSignalXY},
    {"qvhdnWriteSignalXY", tCall::kHdnWriteSignalXY},
    {"qvWaitTransmitComplete", tCall::kWaitTransmitComplete},
    {"qvWaitRemoteWakeup", tCall::kWaitRemoteWakeup, false},
    {"qvReadStateTimeTrigger", tCall::kReadStateTimeTrigger, false},
};

struct tValue {
    const char* name;
    double seconds;
};

// The names become part of the test names, so they are written as plain words and not as signs or
// numbers.
const tValue kValues[] = {
    {"NaN", std::numeric_limits<double>::quiet_NaN()},
    {"PlusInfinity", std::numeric_limits<double>::infinity()},
    {"MinusInfinity", -std::numeric_limits<double>::infinity()},
    {"Huge", std::numeric_limits<double>::max()},
    {"Negative", -0.25},
};

// One row's call and what it must have done: `done` after a call answered
// 0, `untouched` after a refused call (nothing read, written or sent).
struct tRow {
    // This closure alone goes to the other thread, so it must own or share whatever it touches and
    // refer to nothing on the test's stack.
    std::function<tApiStatus(double)> call;
    // The empty defaults let a row without a side effect to check leave these out; such a row
    // tests only the status.
    std::function<void()> done = [] {};
    std::function<void()> untouched = [] {};
};

// Runs `call` on a thread of its own; nothing when it did not answer
// within the bound. The thread owns what the call touches.
std::optional<tApiStatus> AnswerWithinBound(std::function<tApiStatus()> call) {
    struct tShared {
        std::mutex mutex;
        std::condition_variable answered;
        std::optional<tApiStatus> answer;
    };
    // Shared between both threads, so that a late answer still finds its mutex and result after
    // this function has returned.
    auto shared = std::make_shared<tShared>();
    // Detached, because joining a call that waits without end would block here and defeat the
    // bound.
    std::thread([shared, call = std::move(call)] {
        const tApiStatus status = call();
        // The lock is taken only after the call has returned. Held during the call, it would keep
        // the waiter from getting the mutex back when its time is up.
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->answer = status;
        shared->answered.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(shared->mutex);
    // The predicate covers an answer that came before the wait began as well as spurious wake-ups.
    // When time runs out, `answer` is still empty and is returned that way.
    shared->answered.wait_for(lock, kBound, [&] { return shared->answer.has_value(); });
    return shared->answer;
}

// Builds 60 bytes, the smallest Ethernet frame without its check sequence: bytes 0-5 stay 0xFF as
// the broadcast destination, bytes 6-11 give the source 02:FF:FF:FF:FF:01, and bytes 12-13 the
// EtherType 0x88B5, which is set aside for local experiments.
std::vector<uint8_t> EthernetFrame() {
    std::vector<uint8_t> frame(60, 0xFF);
    frame[6] = 0x02;
    frame[11] = 0x01;
    frame[12] = 0x88;
    frame[13] = 0xB5;
    return frame;
}

class TimeoutValues : public SimulatedBusFixture,
                      public ::testing::WithParamInterface<std::tuple<tCallCase, tValue>> {
protected:
    void SetUp() override {
        SimulatedBusFixture::SetUp();
        if (HasFatalFailure()) return;
        UseEthernetBoard();
        m_dbc = WriteDatabase("timeouts.dbc", kDbc);
    }

    tSessionRef Started(const std::string& database, const std::string& list, const std::string& port,
                        uint32_t mode) {
        const tSessionRef session = Open(database, "", list, port, mode);
        // A zero session has already failed the test inside `Open`, so starting it would only add
        // a second failure.
        if (session != 0) {
            EXPECT_EQ(qvStart(session, 0), 0);
        }
        return session;
    }

    // A CAN frame from CAN1 on its way to `CAN2`.
    void SendCanFrame() {
        // The receiving session must be started before this runs, as `Prepare` does. A failed
        // write returns only from this helper; the test notices it through its HasFailure check.
        const tSessionRef out = Started(":memory:", "", "CAN1", qvMode_FrameOutStream);
        const std::vector<uint8_t> frame = Pack({{0, 0x123, kTypeCan, 0, 0, Pattern(8, 1)}});
        ASSERT_EQ(qvWriteFrame(out, frame.data(), uint32_t(frame.size()), 5.0), 0);
    }

    // An Ethernet frame from ENET1 on its way to ENET2.
    void SendEthernetFrame() {
        const tSessionRef out = Open("", "", "", "ENET1", qvMode_FrameOutStream);
        const std::vector<uint8_t> frame = EthernetFrame();
        keltest::tEnetPacket packet;
        packet.address = reinterpret_cast<uintptr_t>(frame.data());
        packet.length = uint32_t(frame.size());
        ASSERT_EQ(qvhdnWriteFrameEthernet2(out, &packet, 1, 5.0), 0);
    }

    // A CAN frame read from `in` within a plain time-out: the frame left for
    // a later read.
    static void ExpectFrameStillThere(tSessionRef in) {
        // Room for exactly one frame, 16 header bytes plus 8 of payload, so a full buffer means
        // the whole frame was still waiting.
        std::vector<uint8_t> buffer(FrameSize(8));
        uint32_t bytes = 0;
        EXPECT_EQ(qvReadFrame(in, buffer.data(), uint32_t(buffer.size()), 10.0, &bytes), 0);
        EXPECT_EQ(bytes, buffer.size());
    }

    // Frames sent by CAN1 stay as many once `out` had all its frames leave.
    void ExpectNoneSent(tSessionRef out, uint64_t sentBefore) {
        // The wait comes first: a frame wrongly accepted could still be queued, and the counter
        // would not show it yet.
        EXPECT_EQ(qvWait(out, kWaitTransmitComplete, 0, 10.0, nullptr), 0);
        EXPECT_EQ(FramesTransmitted(kCanBoard, 0), sentBefore);
    }

    // Samples or pairs a signal output holds: none after a refused write.
    static void ExpectNothingPending(tSessionRef out) {
        // Starts at 1, so a property read that writes nothing cannot pass for an empty queue.
        uint32_t pending = 1;
        EXPECT_EQ(qvGetProperty(out, qvPropSession_NumPend, sizeof pending, &pending), 0);
        EXPECT_EQ(pending, 0u);
    }

    tRow Prepare(tCall call);

    std::string m_dbc;
};

// Runs on the test thread and leaves the call under test to the returned closure. Two calls that
// differ only in their argument form share a case and are told apart by a captured flag. Sessions
// come from `Open`, so they outlive this function and are cleared after the test.
tRow TimeoutValues::Prepare(tCall call) {
    tRow row;
    switch (call) {
    case tCall::kReadFrame:
    case tCall::kHdnReadFrame: {
        // Started before the frame is sent, so that the frame arrives in this session and the read
        // has its event.
        const tSessionRef in = Started(":memory:", "", "CAN2", qvMode_FrameInStream);
        SendCanFrame();
        auto bytes = std::make_shared<uint32_t>(0);
        // Room for four frames, 96 bytes, yet both forms must report 24: one asks for a single
        // frame by count, the other passes the size of one.
        auto buffer = std::make_shared<std::vector<uint8_t>>(FrameSize(8) * 4);
        const bool hdn = call == tCall::kHdnReadFrame;
        row.call = [in, bytes, buffer, hdn](double seconds) {
            if (hdn) return qvhdnReadFrame(in, buffer->data(), uint32_t(buffer->size()), 1, seconds, bytes.get());
            return qvReadFrame(in, buffer->data(), FrameSize(8), seconds, bytes.get());
        };
        row.done = [bytes] { EXPECT_EQ(*bytes, FrameSize(8)); };
        // The count must still be 0, and a second read with a plain time-out must get the frame,
        // which shows that the refused call did not consume it.
        row.untouched = [in, bytes] {
            EXPECT_EQ(*bytes, 0u);
            ExpectFrameStillThere(in);
        };
        return row;
    }
    case tCall::kWriteFrame: {
        const tSessionRef out = Started(":memory:", "", "CAN1", qvMode_FrameOutStream);
        // The board counts for the whole program, so frames of earlier tests are included. The
        // checks therefore compare with this value and not with 0 or 1.
        const uint64_t sentBefore = FramesTransmitted(kCanBoard, 0);
        auto frame = std::make_shared<std::vector<uint8_t>>(Pack({{0, 0x124, kTypeCan, 0, 0, Pattern(8, 2)}}));
        row.call = [out, frame](double seconds) {
            return qvWriteFrame(out, frame->data(), uint32_t(frame->size()), seconds);
        };
        row.done = [this, out, sentBefore] {
            EXPECT_EQ(qvWait(out, kWaitTransmitComplete, 0, 10.0, nullptr), 0);
            EXPECT_EQ(FramesTransmitted(kCanBoard, 0), sentBefore + 1);
        };
        row.untouched = [this, out, sentBefore] { ExpectNoneSent(out, sentBefore); };
        return row;
    }
    case tCall::kHdnReadFrameEthernet: {
        const tSessionRef in = Open("", "", "", "ENET2", qvMode_FrameInStream);
        EXPECT_EQ(qvStart(in, 0), 0);
        SendEthernetFrame();
        auto frames = std::make_shared<uint32_t>(0);
        auto payload = std::make_shared<std::vector<uint8_t>>(2048);
        auto header = std::make_shared<keltest::tEnetHeader>();
        row.call = [in, frames, payload, header](double seconds) {
            // Set inside the closure, so the address points into the vector the closure keeps
            // alive. The length goes in as the buffer's 2048 bytes and is expected to come back as
            // the 60 bytes received.
            header->address = reinterpret_cast<uintptr_t>(payload->data());
            header->length = uint32_t(payload->size());
            return qvhdnReadFrameEthernet(in, header.get(), 1, seconds, frames.get());
        };
        row.done = [frames, header] {
            EXPECT_EQ(*frames, 1u);
            EXPECT_EQ(header->length, EthernetFrame().size());
        };
        row.untouched = [in, frames] {
            EXPECT_EQ(*frames, 0u);
            // The later read has a header and buffer of its own, so nothing left over from the
            // refused call can satisfy it.
            keltest::tEnetHeader later;
            std::vector<uint8_t> payload(2048);
            later.address = reinterpret_cast<uintptr_t>(payload.data());
            later.length = uint32_t(payload.size());
            uint32_t count = 0;
            EXPECT_EQ(qvhdnReadFrameEthernet(in, &later, 1, 10.0, &count), 0);
            EXPECT_EQ(count, 1u);
        };
        return row;
    }
    case tCall::kHdnWriteFrameEthernet2: {
        const tSessionRef out = Open("", "", "", "ENET1", qvMode_FrameOutStream);
        auto frame = std::make_shared<std::vector<uint8_t>>(EthernetFrame());
        row.call = [out, frame](double seconds) {
            // The packet may live on the calling thread's stack, since it is needed only during
            // the call; the bytes it points to belong to the shared frame.
            keltest::tEnetPacket packet;
            packet.address = reinterpret_cast<uintptr_t>(frame->data());
            packet.length = uint32_t(frame->size());
            return qvhdnWriteFrameEthernet2(out, &packet, 1, seconds);
        };
        return row;
    }
    case tCall::kReadSignalWaveform:
    case tCall::kHdnReadSignalWaveform: {
        // Two samples of the 1 kHz grid: complete two milliseconds on.
        const tSessionRef in = Started(m_dbc, "Out.Value", "CAN2", qvMode_SignalInWaveform);
        auto count = std::make_shared<uint32_t>(0);
        auto samples = std::make_shared<std::vector<double>>(2);
        const bool hdn = call == tCall::kHdnReadSignalWaveform;
        row.call = [in, count, samples, hdn](double seconds) {
            // A size in bytes, not samples: two doubles make 16, while the count reported back is
            // 2.
            const uint32_t size = uint32_t(samples->size() * sizeof(double));
            if (!hdn) return qvReadSignalWaveform(in, seconds, nullptr, nullptr, samples->data(), size, count.get());
            // The handle form takes an array with one buffer pointer per signal, and the session's
            // list names a single signal.
            double* buffers[] = {samples->data()};
            uint64_t start = 0;
            double delta = 0;
            return qvhdnReadSignalWaveform(in, seconds, &start, &delta, buffers, size, count.get());
        };
        row.done = [count] { EXPECT_EQ(*count, 2u); };
        row.untouched = [count] { EXPECT_EQ(*count, 0u); };
        return row;
    }
    case tCall::kWriteSignalWaveform:
    case tCall::kHdnWriteSignalWaveform: {
        const tSessionRef out = Started(m_dbc, "Out.Value", "CAN1", qvMode_SignalOutWaveform);
        auto samples = std::make_shared<std::vector<double>>(std::vector<double>{1, 2});
        const bool hdn = call == tCall::kHdnWriteSignalWaveform;
        row.call = [out, samples, hdn](double seconds) {
            const uint32_t size = uint32_t(samples->size() * sizeof(double));
            if (!hdn) return qvWriteSignalWaveform(out, seconds, samples->data(), size);
            const double* buffers[] = {samples->data()};
            return qvhdnWriteSignalWaveform(out, seconds, buffers, size);
        };
        // A refused write must leave no samples behind. After an accepted one only the status is
        // checked.
        row.untouched = [out] { ExpectNothingPending(out); };
        return row;
    }
    case tCall::kWriteSignalXY:
    case tCall::kHdnWriteSignalXY: {
        const tSessionRef out = Started(m_dbc, "Out.Value", "CAN1", qvMode_SignalOutXY);
        const bool hdn = call == tCall::kHdnWriteSignalXY;
        row.call = [out, hdn](double seconds) {
            const double value = 7;
            // The pair count is an array too, one entry per signal, so its size is passed in
            // bytes. The null pointer and 0 belong to the optional time stamps, which are left
            // out.
            const uint32_t pairs = 1;
            if (!hdn) return qvWriteSignalXY(out, seconds, &value, sizeof value, nullptr, 0, &pairs, sizeof pairs);
            const double* values[] = {&value};
            return qvhdnWriteSignalXY(out, seconds, &pairs, sizeof pairs, values, sizeof value, nullptr, 0);
        };
        row.untouched = [out] { ExpectNothingPending(out); };
        return row;
    }
    case tCall::kWaitTransmitComplete:
    case tCall::kWaitRemoteWakeup: {
        // Nothing is written to this session, so transmit-complete has no frame to wait for and
        // can answer at once.
        const tSessionRef out = Started(":memory:", "", "CAN1", qvMode_FrameOutStream);
        const uint32_t condition = call == tCall::kWaitTransmitComplete ? kWaitTransmitComplete : kWaitRemoteWakeup;
        row.call = [out, condition](double seconds) { return qvWait(out, condition, 0, seconds, nullptr); };
        return row;
    }
    case tCall::kReadStateTimeTrigger: {
        // Only NaN gets this far, as the row is marked without an event, so the session needs
        // neither a start nor traffic.
        const tSessionRef in = Open("", "", "", "ENET2", qvMode_FrameInStream);
        auto state = std::make_shared<std::vector<uint8_t>>(64);
        row.call = [in, state](double seconds) {
            return qvReadStateTimeTrigger(in, seconds, uint32_t(state->size()), state->data());
        };
        return row;
    }
    }
    // Every case returns, so this is reached only by a call that has none.
    ADD_FAILURE() << "no row for the call";
    return row;
}

TEST_P(TimeoutValues, NaNIsRefusedAndEveryOtherValueWaitsWithoutEnd) {
    const auto& [call, value] = GetParam();
    const bool nan = std::isnan(value.seconds);
    // Skipped before `Prepare`, so no session is opened. Without the skip, a wait without end
    // would use up the whole bound and leave its thread blocked.
    if (!nan && !call.eventAtHand) GTEST_SKIP() << "the call's event never comes here";
    const tRow row = Prepare(call.call);
    // HasFailure and not HasFatalFailure, because `Prepare` and its helpers also use EXPECT
    // checks, and a row set up only in part would make the answer meaningless.
    ASSERT_FALSE(HasFailure());
    // Copies the closure and the number, so the thread does not depend on `row` or the test
    // parameters once the test has ended.
    const std::optional<tApiStatus> answer = AnswerWithinBound([call = row.call, seconds = value.seconds] {
        return call(seconds);
    });
    // Must stop the test here: the lines below read the optional, and the row's checks would look
    // at memory the call may still be writing.
    ASSERT_TRUE(answer.has_value()) << call.name << " with " << value.name << " did not answer";
    if (nan) {
        EXPECT_EQ(*answer, call.nanAnswer) << StatusText(*answer);
        row.untouched();
    } else {
        EXPECT_EQ(*answer, 0) << StatusText(*answer);
        row.done();
    }
}

// Fourteen calls with five values make 70 tests, of which the two rows without an event skip four
// each.
INSTANTIATE_TEST_SUITE_P(EveryCall, TimeoutValues, ::testing::Combine(::testing::ValuesIn(kCalls),
                                                                      ::testing::ValuesIn(kValues)),
                         [](const ::testing::TestParamInfo<TimeoutValues::ParamType>& info) {
                             // Gives names such as "qvReadFrame_NaN". GoogleTest needs them unique
                             // and made of letters, digits and underscores, which also limits the
                             // `name` fields of both tables.
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace e2etest
