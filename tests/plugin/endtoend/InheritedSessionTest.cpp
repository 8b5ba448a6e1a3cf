// A child of a fork and the sessions its parent had open at the fork, for
// every session type: a call of the child on one (a read of a property, a
// stop, a clear) is refused with kelvornErrInvalidReference and does
// nothing; nor does the child's exit, exec or system(). The parent's
// session goes on: it answers, an output stream still carries frames, it
// clears, and its port takes a new session. A fork at the instant a new
// session's reference is written out, or while another thread creates a
// session, leaves the child a refused copy.
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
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

// A session reference written into a read-only page: each write traps. The
// write of the `stopAt`-th trap waits in the trap until Release, so another
// thread can fork at that instant; the writes before it are single-stepped
// and the page made read-only again after each.
class tTrappedWrites {
public:
    explicit tTrappedWrites(int stopAt) {
        s_stopAt = stopAt;
        s_writes = 0;
        s_page = static_cast<uint32_t*>(
            ::mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ::sem_init(&s_stopped, 0, 0);
        ::sem_init(&s_released, 0, 0);
        struct sigaction action{};
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        action.sa_sigaction = OnWrite;
        ::sigaction(SIGSEGV, &action, &m_previousSegv);
        action.sa_sigaction = OnStep;
        ::sigaction(SIGTRAP, &action, &m_previousTrap);
        *s_page = 0;
        ::mprotect(s_page, kPage, PROT_READ);
    }
    ~tTrappedWrites() {
        ::mprotect(s_page, kPage, PROT_READ | PROT_WRITE);
        ::sigaction(SIGSEGV, &m_previousSegv, nullptr);
        ::sigaction(SIGTRAP, &m_previousTrap, nullptr);
        ::munmap(s_page, kPage);
        ::sem_destroy(&s_stopped);
        ::sem_destroy(&s_released);
    }
    tTrappedWrites(const tTrappedWrites&) = delete;
    tTrappedWrites& operator=(const tTrappedWrites&) = delete;

    uint32_t* Target() const { return s_page; }
    int Writes() const { return s_writes.load(); }
    // Waits until the write stopped (or `ended` without it); true when stopped.
    bool WaitStopped(const std::atomic<bool>& ended) {
        return keltest::waitFor([&] { return ::sem_trywait(&s_stopped) == 0 || ended.load(); }) &&
               s_writes.load() == s_stopAt;
    }
    void Release() { ::sem_post(&s_released); }

private:
    static constexpr size_t kPage = 4096;
    static constexpr greg_t kTrapFlag = 0x100;

    static void OnWrite(int, siginfo_t* info, void* context) {
        const auto* at = static_cast<const char*>(info->si_addr);
        const auto* page = reinterpret_cast<const char*>(s_page);
        if (at < page || at >= page + kPage) ::abort();
        ::mprotect(s_page, kPage, PROT_READ | PROT_WRITE);
        if (++s_writes == s_stopAt) {
            ::sem_post(&s_stopped);
            while (::sem_wait(&s_released) != 0) {
            }
            return;
        }
        static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EFL] |= kTrapFlag;
    }
    static void OnStep(int, siginfo_t*, void* context) {
        static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EFL] &= ~kTrapFlag;
        ::mprotect(s_page, kPage, PROT_READ);
    }

    static inline uint32_t* s_page = nullptr;
    static inline int s_stopAt = 0;
    static inline std::atomic<int> s_writes{0};
    static inline sem_t s_stopped;
    static inline sem_t s_released;
    struct sigaction m_previousSegv{};
    struct sigaction m_previousTrap{};
};

// Whether thread `tid` waits for a mutex that thread `owner` holds: its
// futex word's mutex names `owner`.
bool WaitsForMutexOf(pid_t tid, pid_t owner) {
    std::istringstream in(keltest::taskFile(tid, "syscall"));
    long number = -1;
    std::string address;
    if (!(in >> number >> address) || number != SYS_futex) return false;
    const uintptr_t futex = std::stoull(address, nullptr, 16);
    pthread_mutex_t mutex{};
    iovec local{&mutex, sizeof mutex};
    iovec remote{reinterpret_cast<void*>(futex), sizeof mutex};
    return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(sizeof mutex) &&
           mutex.__data.__owner == owner;
}

// A fork held in its preparation (after the library's own) until the
// thread `g_creator` waits for a mutex the forking thread holds.
std::atomic<pid_t> g_creator{0};
std::atomic<bool> g_forkPreparing{false};
void HoldForkForCreator() {
    const pid_t creator = g_creator.load();
    if (creator == 0) return;
    g_forkPreparing = true;
    const pid_t self = keltest::currentThreadId();
    keltest::waitFor([&] { return WaitsForMutexOf(creator, self); });
}
// Registered before the libraries load (they register theirs as they
// load), so it runs after their preparation.
bool g_holdRegistered = false;
void RegisterHold() { g_holdRegistered = ::pthread_atfork(HoldForkForCreator, nullptr, nullptr) == 0; }
[[gnu::section(".preinit_array"), gnu::used]] void (*const g_registerHold)() = RegisterHold;

// Hands `session` to the child on `reference`, reads the status of its
// qvClear on `report` and reaps it; false when the child was not told or
// did not answer.
bool TellChildAndHear(pid_t child, int reference[2], int report, tSessionRef session, tApiStatus& childStatus) {
    const bool told = ::write(reference[1], &session, sizeof session) == static_cast<ssize_t>(sizeof session);
    ::close(reference[1]);
    ::close(reference[0]);
    pollfd answer{report, POLLIN, 0};
    const bool heard = child > 0 && ::poll(&answer, 1, static_cast<int>(keltest::kWaitTimeoutMs)) == 1 &&
                       ::read(report, &childStatus, sizeof childStatus) == sizeof childStatus;
    ::close(report);
    if (child > 0 && !keltest::waitFor([&] { return ::waitpid(child, nullptr, WNOHANG) == child; })) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return told && heard;
}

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

// A fork of another thread at the instant a new session's reference is
// written out (the export writes 0 first, then the reference): the child's
// copy is the parent's session and refused; the parent's session goes on.
TEST_F(InheritedSession, AForkWhileTheReferenceIsWrittenOutLeavesTheChildARefusedCopy) {
    ASSERT_FALSE(HasFatalFailure());
    int reference[2];
    int report[2];
    ASSERT_EQ(::pipe(reference), 0);
    ASSERT_EQ(::pipe(report), 0);
    tTrappedWrites writes(2);
    std::atomic<bool> ended{false};
    tApiStatus created = -1;
    std::thread creator([&] {
        created = qvCreateSession(":memory:", "", "", "CAN1", qvMode_FrameInStream, writes.Target());
        ended = true;
    });
    const bool stopped = writes.WaitStopped(ended);
    const pid_t child = stopped ? ::fork() : -1;
    if (child == 0) {
        // The reference written out in the parent after the fork.
        tSessionRef session = 0;
        tApiStatus status = -1;
        if (::read(reference[0], &session, sizeof session) == sizeof session) status = qvClear(session);
        (void)!::write(report[1], &status, sizeof status);
        ::_exit(0);
    }
    ::close(report[1]);
    writes.Release();
    creator.join();
    // The child learns the reference whatever came of the call.
    const tSessionRef session = *writes.Target();
    tApiStatus childStatus = -1;
    const bool heard = TellChildAndHear(child, reference, report[0], session, childStatus);
    ASSERT_TRUE(stopped) << "the reference's write was not trapped: " << writes.Writes() << " writes, "
                         << StatusText(created);
    ASSERT_GT(child, 0);
    ASSERT_EQ(created, 0);
    ASSERT_NE(session, 0u);
    EXPECT_TRUE(heard);
    EXPECT_EQ(childStatus, kelvornErrInvalidReference);
    uint32_t mode = 0;
    EXPECT_EQ(qvGetProperty(session, qvPropSession_Mode, sizeof mode, &mode), 0);
    EXPECT_EQ(mode, qvMode_FrameInStream);
    EXPECT_EQ(qvClear(session), 0);
}

// A fork while another thread creates a session, the session made but not
// yet noted as the parent's: the child's copy is refused all the same.
TEST_F(InheritedSession, AForkWhileAnotherThreadCreatesASessionLeavesTheChildARefusedCopy) {
    ASSERT_TRUE(g_holdRegistered);
    // The driver manager and its plug-ins loaded before (a load would wait
    // for the fork).
    tSessionRef loaded = 0;
    ASSERT_EQ(TryOpen(":memory:", "", "", "CAN1", qvMode_FrameInStream, &loaded), 0);
    ASSERT_EQ(Close(loaded), 0);
    int reference[2];
    int report[2];
    ASSERT_EQ(::pipe(reference), 0);
    ASSERT_EQ(::pipe(report), 0);
    tSessionRef session = 0;
    tApiStatus created = -1;
    std::thread creator([&] {
        g_creator = keltest::currentThreadId();
        if (keltest::waitFor([] { return g_forkPreparing.load(); }))
            created = qvCreateSession(":memory:", "", "", "CAN1", qvMode_FrameInStream, &session);
    });
    ASSERT_TRUE(keltest::waitFor([] { return g_creator.load() != 0; }));
    const pid_t child = ::fork();
    if (child == 0) {
        tSessionRef copy = 0;
        tApiStatus status = -1;
        if (::read(reference[0], &copy, sizeof copy) == sizeof copy) status = qvClear(copy);
        (void)!::write(report[1], &status, sizeof status);
        ::_exit(0);
    }
    g_creator = 0;
    g_forkPreparing = false;
    creator.join();
    ::close(report[1]);
    tApiStatus childStatus = -1;
    const bool heard = TellChildAndHear(child, reference, report[0], session, childStatus);
    ASSERT_GT(child, 0);
    ASSERT_EQ(created, 0);
    ASSERT_NE(session, 0u);
    EXPECT_TRUE(heard);
    EXPECT_EQ(childStatus, kelvornErrInvalidReference) << "the child acted on the parent's session";
    uint32_t mode = 0;
    EXPECT_EQ(qvGetProperty(session, qvPropSession_Mode, sizeof mode, &mode), 0);
    EXPECT_EQ(mode, qvMode_FrameInStream);
    EXPECT_EQ(qvClear(session), 0);
    tSessionRef again = 0;
    EXPECT_EQ(TryOpen(":memory:", "", "", "CAN1", qvMode_FrameInStream, &again), 0) << "the port takes no new session";
    if (again != 0) {
        EXPECT_EQ(Close(again), 0);
    }
}

}  // namespace
}  // namespace e2etest
