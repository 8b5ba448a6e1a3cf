// The bus API in a host program. A thread cancelled inside a call: no call
// of the bus API stands for a POSIX cancellation point, so the call
// completes first, a read with the frame that arrives, a wait with the
// frames that leave, and the thread ends at its next cancellation point
// after the call; the program lives on, and the next calls on the same
// sessions from another thread work. A program that closed its standard
// descriptors gets none of them for a session.
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "support/CancelledCall.h"
#include "support/ClosedStandardDescriptors.h"
#include "support/Wait.h"
#include "tests/plugin/endtoend/SimulatedBusFixture.h"

namespace e2etest {
namespace {

constexpr uint32_t kWaitTransmitComplete = 0x8001;
constexpr double kWithoutEnd = -1.0;

// Whether thread `tid` of this process sleeps (its state in "stat"; the
// system call it waits in cannot be read here).
bool Sleeps(pid_t tid) {
    const std::string stat = keltest::taskFile(tid, "stat");
    const size_t name = stat.rfind(')');
    return name != std::string::npos && stat.compare(name + 1, 3, " S ") == 0;
}

// The length of the text of `status`.
int64_t StatusTextLength(tApiStatus status) {
    char text[1024] = {};
    qvStatusToString(status, sizeof text, text);
    return static_cast<int64_t>(std::strlen(text));
}

class CancelledBusCalls : public SimulatedBusFixture {
protected:
    void SetUp() override {
        SimulatedBusFixture::SetUp();
        if (HasFatalFailure()) return;
        m_out = Started("CAN1", qvMode_FrameOutStream);
        m_in = Started("CAN2", qvMode_FrameInStream);
    }

    tSessionRef Started(const std::string& port, uint32_t mode) {
        const tSessionRef session = Open(":memory:", "", "", port, mode);
        if (session != 0) {
            EXPECT_EQ(qvStart(session, 0), 0);
        }
        return session;
    }

    tApiStatus Write(uint8_t seed) {
        const std::vector<uint8_t> frame = Pack({{0, 0x123, kTypeCan, 0, 0, Pattern(8, seed)}});
        return qvWriteFrame(m_out, frame.data(), uint32_t(frame.size()), 5.0);
    }

    // Reads one frame within `seconds`; its first payload byte, or -1.
    int Read(double seconds) {
        std::vector<uint8_t> buffer(FrameSize(8));
        uint32_t bytes = 0;
        const tApiStatus status = qvReadFrame(m_in, buffer.data(), uint32_t(buffer.size()), seconds, &bytes);
        if (status != 0 || bytes == 0) return -1;
        const std::vector<tFrame> frames = Unpack(buffer.data(), bytes);
        return frames.size() == 1 ? frames[0].payload.at(0) : -1;
    }

    // The sessions serve this thread: a frame written arrives.
    void ExpectFramesMove(uint8_t seed) {
        ASSERT_EQ(Write(seed), 0);
        EXPECT_EQ(Read(10.0), seed);
        EXPECT_EQ(qvWait(m_out, kWaitTransmitComplete, 0, 10.0, nullptr), 0);
    }

    tSessionRef m_out = 0;
    tSessionRef m_in = 0;
};

TEST_F(CancelledBusCalls, AWaitingCallCompletesFirst) {
    std::optional<TransmitPause> pause;
    const struct {
        const char* what;
        std::function<void()> prepare;
        std::function<int64_t()> call;
        std::function<void()> release;  // lets the call's event come
        int64_t result;
        int leftover;  // the frame that arrives after the call, -1 for none
    } rows[] = {
        {"a read without a time limit", [] {}, [this] { return int64_t{Read(kWithoutEnd)}; },
         [this] { ASSERT_EQ(Write(7), 0); }, 7, -1},
        {"a transmit wait without a time limit",
         [&] {
             pause.emplace(kCanBoard);
             ASSERT_EQ(Write(8), 0);
         },
         [this] { return int64_t{qvWait(m_out, kWaitTransmitComplete, 0, kWithoutEnd, nullptr)}; },
         [&] { pause.reset(); }, 0, 8},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        row.prepare();
        keltest::tCancelledCall call(row.call);
        const pid_t tid = call.Start();
        ASSERT_TRUE(keltest::waitFor([&] { return Sleeps(tid); }));
        call.Cancel();
        row.release();
        EXPECT_TRUE(call.Join()) << "the thread ended by its cancellation";
        EXPECT_TRUE(call.Returned());
        EXPECT_EQ(call.Result(), row.result);
        if (row.leftover >= 0) {
            EXPECT_EQ(Read(10.0), row.leftover);
        }
        ExpectFramesMove(9);
    }
}

TEST_F(CancelledBusCalls, APendingCancellationLetsEveryCallComplete) {
    const struct {
        const char* what;
        std::function<void()> prepare;
        std::function<int64_t()> call;
        int64_t result;
        int leftover;  // the frame that arrives after the call, -1 for none
    } rows[] = {
        {"a read of a frame at hand", [this] { ASSERT_EQ(Write(1), 0); }, [this] { return int64_t{Read(10.0)}; }, 1,
         -1},
        {"a read that times out", [] {}, [this] {
             std::vector<uint8_t> buffer(FrameSize(8));
             uint32_t bytes = 0;
             return int64_t{qvReadFrame(m_in, buffer.data(), uint32_t(buffer.size()), 0.05, &bytes)};
         },
         kelvornErrTimeout, -1},
        {"a write", [] {}, [this] { return int64_t{Write(2)}; }, 0, 2},
        {"a transmit wait", [this] { ASSERT_EQ(Write(4), 0); },
         [this] { return int64_t{qvWait(m_out, kWaitTransmitComplete, 0, 10.0, nullptr)}; }, 0, 4},
        {"a property", [] {}, [this] {
             uint32_t bytes = 0;
             return int64_t{qvGetProperty(m_in, qvPropSession_QueueSize, sizeof bytes, &bytes)};
         },
         0, -1},
        {"a session's creation and clear", [] {}, [] {
             tSessionRef session = 0;
             const tApiStatus created = qvCreateSession(":memory:", "", "", "CAN2", qvMode_FrameInStream, &session);
             return int64_t{created != 0 ? created : qvClear(session)};
         },
         0, -1},
        {"a status text", [] {}, [] { return StatusTextLength(kelvornErrTimeout); },
         StatusTextLength(kelvornErrTimeout), -1},
        {"time-stamp conversions", [] {}, [] {
             uint64_t converted = 0;
             tApiStatus status = qvConvertTimestamp1nsTo100ns(1000, &converted);
             if (status == 0) status = qvConvertTimestamp100nsTo1ns(converted, &converted);
             return status != 0 ? int64_t{status} : static_cast<int64_t>(converted);
         },
         1000, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        row.prepare();
        keltest::tCancelledCall call(row.call);
        EXPECT_TRUE(call.RunWithPendingCancel());
        EXPECT_TRUE(call.Returned());
        EXPECT_EQ(call.Result(), row.result) << StatusText(tApiStatus(call.Result()));
        if (row.leftover >= 0) {
            EXPECT_EQ(Read(10.0), row.leftover);
        }
        ExpectFramesMove(3);
    }
}

using HostProgram = SimulatedBusFixture;

// Each row runs in a child with 0-2 closed: nothing the calls open, even
// for a moment, is used on those.
TEST_F(HostProgram, CallsStayClearOfClosedStandardDescriptors) {
    const std::string database = WriteDbc("closed.dbc", {{0x123, "Plain", 8}});
    const struct {
        const char* what;
        std::function<std::string()> calls;
    } rows[] = {
        {"sessions on two ports, started and cleared",
         []() -> std::string {
             tSessionRef out = 0;
             tSessionRef in = 0;
             if (qvCreateSession(":memory:", "", "", "CAN1", qvMode_FrameOutStream, &out) != 0 ||
                 qvCreateSession(":memory:", "", "", "CAN2", qvMode_FrameInStream, &in) != 0 || qvStart(out, 0) != 0 ||
                 qvStart(in, 0) != 0)
                 return "no sessions";
             const std::string inUse = keltest::StandardDescriptorsInUse();
             return qvClear(out) == 0 && qvClear(in) == 0 ? inUse : "no clear";
         }},
        {"a database file opened, a session on it and closed",
         [&]() -> std::string {
             uint32_t reference = 0;
             if (qvdbOpenDatabase(database.c_str(), &reference) != 0) return "no database";
             tSessionRef out = 0;
             if (qvCreateSession(database.c_str(), "", "Plain", "CAN1", qvMode_FrameOutSinglePoint, &out) != 0)
                 return "no session on the database";
             const std::string inUse = keltest::StandardDescriptorsInUse();
             return qvClear(out) == 0 && qvdbCloseDatabase(reference, 0) == 0 ? inUse : "no clear";
         }},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(keltest::RunWithClosedStandardDescriptors(row.calls), "") << row.what;
    }
}

}  // namespace
}  // namespace e2etest
