// A child of a fork and the sessions its parent had open at the fork, for
// every session type: a call of the child on one (a read of a property, a
// stop, a clear) is refused with kelvornErrInvalidReference and does
// nothing; nor does the child's exit, exec or system(). The parent's
// session goes on: it answers, an output stream still carries frames, it
// clears, and its port takes a new session.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "support/Wait.h"
#include "tests/plugin/flexray/endtoend/FlexRayClusterFixture.h"

namespace e2etest {
namespace {

enum class tChildAct { kUses, kStops, kClears, kExits, kExecs, kSystem };

struct tAct {
    const char* what;
    tChildAct act;
};

const tAct kActs[] = {
    {"uses", tChildAct::kUses},   {"stops", tChildAct::kStops}, {"clears", tChildAct::kClears},
    {"exits", tChildAct::kExits}, {"execs", tChildAct::kExecs}, {"calls system()", tChildAct::kSystem},
};

struct tKind {
    const char* what;
    uint32_t mode;
    const char* port;
};

const tKind kKinds[] = {
    {"frame input stream", qvMode_FrameInStream, "CAN1"},
    {"frame output stream", qvMode_FrameOutStream, "CAN1"},
    {"frame input queued", qvMode_FrameInQueued, "CAN1"},
    {"frame output queued", qvMode_FrameOutQueued, "CAN1"},
    {"frame input single point", qvMode_FrameInSinglePoint, "CAN1"},
    {"frame output single point", qvMode_FrameOutSinglePoint, "CAN1"},
    {"signal input single point", qvMode_SignalInSinglePoint, "CAN1"},
    {"signal output single point", qvMode_SignalOutSinglePoint, "CAN1"},
    {"signal input waveform", qvMode_SignalInWaveform, "CAN1"},
    {"signal output waveform", qvMode_SignalOutWaveform, "CAN1"},
    {"signal input XY", qvMode_SignalInXY, "CAN1"},
    {"signal output XY", qvMode_SignalOutXY, "CAN1"},
    {"conversion", qvMode_SignalConversionSinglePoint, ""},
    {"LIN frame input stream", qvMode_FrameInStream, "LIN1"},
    {"FlexRay frame input stream", qvMode_FrameInStream, "FlexRay1"},
};

class InheritedSession : public FlexRayClusterFixture {
protected:
    void SetUp() override {
        FlexRayClusterFixture::SetUp();
        if (HasFatalFailure()) return;
        UseLinBoard();
        AddLinCluster("LinBus", 19200);
        m_dbc = WriteDbc("inherited.dbc", {{0x123, "Out", 8}});
    }

    // A session of the kind: streams of the in-memory database's cluster of
    // the port's bus, the other modes of one DBC frame or its signal.
    tApiStatus OpenKind(const tKind& kind, tSessionRef* session) {
        const std::string port = kind.port;
        if (port != "CAN1" && !port.empty())
            return TryOpen(":memory:", port == "LIN1" ? "LinBus" : kFlexCluster, "", port, kind.mode, session);
        const bool stream = kind.mode == qvMode_FrameInStream || kind.mode == qvMode_FrameOutStream;
        const bool signal = kind.mode <= qvMode_SignalOutXY || kind.mode == qvMode_SignalConversionSinglePoint;
        return TryOpen(stream ? ":memory:" : m_dbc, "", stream ? "" : signal ? "Out.Out_first" : "Out", port,
                       kind.mode, session);
    }

    // Forks a child that acts on `session` and ends; the status of its call
    // (0 for the acts that make none), -1 when it did not end by itself.
    static tApiStatus ChildActsOn(tSessionRef session, tChildAct act) {
        int report[2];
        if (::pipe(report) != 0) return -1;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(report[0]);
            tApiStatus status = 0;
            uint32_t mode = 0;
            switch (act) {
            case tChildAct::kUses: status = qvGetProperty(session, qvPropSession_Mode, sizeof mode, &mode); break;
            case tChildAct::kStops: status = qvStop(session, 0); break;
            case tChildAct::kClears: status = qvClear(session); break;
            case tChildAct::kExits: break;
            case tChildAct::kExecs:
                ::execl("/bin/true", "true", static_cast<char*>(nullptr));
                ::_exit(127);
            case tChildAct::kSystem: status = std::system("true") == 0 ? 0 : -1; break;
            }
            (void)!::write(report[1], &status, sizeof status);
            // Exit handlers and destructors run in the exit row only (the
            // leak check of a sanitizer build then reports what the parent's
            // threads hold, which the child lacks: that child's exit status
            // is not looked at). The others end at once.
            if (act == tChildAct::kExits) std::exit(0);
            ::_exit(0);
        }
        ::close(report[1]);
        tApiStatus status = 0;
        const ssize_t got = ::read(report[0], &status, sizeof status);
        ::close(report[0]);
        int ended = 0;
        if (!keltest::waitFor([&] { return ::waitpid(child, &ended, WNOHANG) == child; })) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            return -1;
        }
        if (!WIFEXITED(ended) || (act != tChildAct::kExits && WEXITSTATUS(ended) != 0)) return -1;
        if (got == 0 && act == tChildAct::kExecs) return 0;
        return got == sizeof status ? status : -1;
    }

    std::string m_dbc;
};

TEST_F(InheritedSession, AChildsCallOnItsParentsSessionIsRefusedAndHarmsNothing) {
    ASSERT_FALSE(HasFatalFailure());
    for (const tKind& kind : kKinds) {
        for (const tAct& act : kActs) {
            SCOPED_TRACE(std::string(kind.what) + ", the child " + act.what);
            tSessionRef session = 0;
            ASSERT_EQ(OpenKind(kind, &session), 0);
            if (kind.mode == qvMode_FrameOutStream) {
                ASSERT_EQ(qvStart(session, 0), 0);
            }
            const bool calls = act.act == tChildAct::kUses || act.act == tChildAct::kStops ||
                               act.act == tChildAct::kClears;
            EXPECT_EQ(ChildActsOn(session, act.act), calls ? kelvornErrInvalidReference : 0);

            uint32_t mode = 0;
            EXPECT_EQ(qvGetProperty(session, qvPropSession_Mode, sizeof mode, &mode), 0);
            EXPECT_EQ(mode, kind.mode);
            if (kind.mode == qvMode_FrameOutStream) {
                tSessionRef input = 0;
                ASSERT_EQ(TryOpen(":memory:", "", "", "CAN2", qvMode_FrameInStream, &input), 0);
                ASSERT_EQ(qvStart(input, 0), 0);
                const std::vector<uint8_t> bytes = Pack({{0, 0x55, kTypeCan, 0, 0, Pattern(8, 7)}});
                EXPECT_EQ(qvWriteFrame(session, bytes.data(), static_cast<uint32_t>(bytes.size()), 1.0), 0);
                std::vector<uint8_t> buffer(FrameSize(8));
                uint32_t count = 0;
                EXPECT_EQ(qvReadFrame(input, buffer.data(), static_cast<uint32_t>(buffer.size()), 5.0, &count), 0)
                    << "the frame did not arrive";
                EXPECT_EQ(Close(input), 0);
            }
            EXPECT_EQ(Close(session), 0);
            tSessionRef again = 0;
            EXPECT_EQ(OpenKind(kind, &again), 0) << "the port takes no new session";
            if (again != 0) {
                EXPECT_EQ(Close(again), 0);
            }
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace
}  // namespace e2etest
