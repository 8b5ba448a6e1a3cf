// Programs sharing one output port, some killed: what a reader on the bus
// received against each write's answer. A write answered 0 by a program
// that lives arrives once, a refused one never; a killed program's frames
// arrive at most once. The last program to write plays the port's frames
// and is killed while its frames and the others' wait for the bus. Every
// output session type on CAN and LIN ports: frames (stream, queued, single
// point) and signals (single point, waveform, XY).
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "support/Wait.h"
#include "tests/plugin/endtoend/SimulatedBusFixture.h"

namespace e2etest {
namespace {

constexpr int kPrograms = 4;
constexpr int kSurvivor = kPrograms - 1;
// Writes of each program while the bus runs, then while it is held.
constexpr uint32_t kRunningWrites = 60;
constexpr uint32_t kHeldWrites = 4;
constexpr uint32_t kWrites = kRunningWrites + kHeldWrites;
// Answers that are no write's: the session was created, a part of the
// writes ended, the survivor's wait for its frames to leave ended.
constexpr uint32_t kReady = 0xFFFFFFFFu;
constexpr uint32_t kPartDone = 0xFFFFFFFEu;
constexpr uint32_t kWaited = 0xFFFFFFFDu;
constexpr uint32_t kWaitTransmitComplete = 0x8001;

constexpr uint32_t kLinIdentifierBase = 0x10;

struct tSharerCase {
    const char* what;
    // "frames", "signals", "periodic" (signals of frames sent every 10 ms):
    // DBCs of one frame per program; else a name as is.
    std::string database;
    const char* cluster;
    const char* list;  // "%d": the program's own frame; "%s": its signals
    uint32_t mode;
    const char* port;  // the reader listens on the other port of its bus
    uint8_t type;
    uint32_t payloadLength;
    double timeout;
    bool singlePoint;  // a write replaces the value not yet sent; no wait for it
};

bool IsLin(const tSharerCase& c) { return std::string(c.port).rfind("LIN", 0) == 0; }
// The in-memory cluster a row's sessions take, if any.
std::optional<InMemoryBus> BusOf(const tSharerCase& c) {
    for (const InMemoryBus bus : {InMemoryBus::kLin, InMemoryBus::kCanFd, InMemoryBus::kJ1939})
        if (std::string(c.cluster) == InMemoryCluster::NameOf(bus)) return bus;
    return std::nullopt;
}
const char* BoardOf(const tSharerCase& c) { return IsLin(c) ? kLinBoard : kCanBoard; }
const char* ReaderPortOf(const tSharerCase& c) { return IsLin(c) ? "LIN2" : "CAN2"; }

// The longest a program may take to tell its next answer: one write's wait
// for room, or the survivor's wait for its frames, plus a slow machine.
constexpr int kAnswerTimeoutMs = 2 * keltest::kWaitTimeoutMs;

// Where each thread of process `pid` sleeps, for a program that stopped
// answering.
std::string WchansOf(pid_t pid) {
    std::string text;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (dir == nullptr) return "gone";
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream wchan(tasks + "/" + entry->d_name + "/wchan");
        std::string where;
        std::getline(wchan, where);
        text += std::string(" ") + entry->d_name + ":" + (where.empty() ? "running" : where);
    }
    ::closedir(dir);
    return text;
}

// What a write answered: its number and status.
struct tAnswer {
    uint32_t write;
    int32_t status;
};

// One program: its process, the pipe that starts each part of its work
// and the pipe of its answers.
struct tProgram {
    pid_t pid = 0;
    int next = -1;
    int answers = -1;
};

// Kills and reaps the programs a row left running, and closes their pipes.
class cReaped {
public:
    explicit cReaped(std::vector<tProgram>& programs) : m_programs(programs) {}
    ~cReaped() {
        for (tProgram& program : m_programs) {
            if (program.pid > 0) {
                ::kill(program.pid, SIGKILL);
                ::waitpid(program.pid, nullptr, 0);
            }
            if (program.next >= 0) ::close(program.next);
            if (program.answers >= 0) ::close(program.answers);
        }
    }
    cReaped(const cReaped&) = delete;
    cReaped& operator=(const cReaped&) = delete;

private:
    std::vector<tProgram>& m_programs;
};

// Stops and joins a reader thread when its row ends, early or not.
class cJoined {
public:
    cJoined(std::atomic<bool>& stop, std::thread& thread) : m_stop(stop), m_thread(thread) {}
    ~cJoined() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    cJoined(const cJoined&) = delete;
    cJoined& operator=(const cJoined&) = delete;

private:
    std::atomic<bool>& m_stop;
    std::thread& m_thread;
};

class KilledSharers : public SimulatedBusFixture {
protected:
    void SetUp() override {
        SimulatedBusFixture::SetUp();
        UseLinBoard();
        std::vector<tDbcFrame> frames;
        for (int p = 0; p < kPrograms; ++p) frames.push_back({Identifier(kTypeCan, p), "P" + std::to_string(p), 8});
        m_databases["frames"] = WriteDbc("sharers.dbc", frames);
        m_databases["signals"] = WriteDatabase("signals.dbc", SignalsDbc(0));
        m_databases["periodic"] = WriteDatabase("periodic.dbc", SignalsDbc(10));
    }

    // Program `p`'s identifier (a J1939 one without the extended bit).
    static uint32_t Identifier(uint8_t type, int program) {
        const auto p = static_cast<uint32_t>(program);
        return type == kTypeLin ? kLinIdentifierBase + p : type == kTypeJ1939 ? 0x18FF0020u | p << 8 : 0x100u + p;
    }

    // Frame P<p> of each program carries its signals P<p>_program (byte 0)
    // and P<p>_write (bytes 1-2), as the frame records of the frame rows.
    static std::string SignalsDbc(uint32_t periodMs) {
        std::string dbc = "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: NODE\n\n";
        for (int p = 0; p < kPrograms; ++p) {
            const std::string name = "P" + std::to_string(p);
            dbc += "BO_ " + std::to_string(Identifier(kTypeCan, p)) + " " + name + ": 8 NODE\n";
            dbc += " SG_ " + name + "_program : 0|8@1+ (1,0) [0|255] \"\" NODE\n";
            dbc += " SG_ " + name + "_write : 8|16@1+ (1,0) [0|65535] \"\" NODE\n\n";
        }
        dbc += "BA_DEF_  \"BusType\" STRING ;\nBA_DEF_DEF_  \"BusType\" \"CAN\";\n";
        dbc += "BA_DEF_  \"Baudrate\" INT 1000 1000000;\nBA_ \"Baudrate\" 500000;\n";
        if (periodMs != 0) {
            dbc += "BA_DEF_ BO_  \"GenMsgCycleTime\" INT 0 65535;\n";
            for (int p = 0; p < kPrograms; ++p)
                dbc += "BA_ \"GenMsgCycleTime\" BO_ " + std::to_string(Identifier(kTypeCan, p)) + " " +
                       std::to_string(periodMs) + ";\n";
        }
        return dbc;
    }

    std::string Database(const std::string& name) const {
        const auto known = m_databases.find(name);
        return known == m_databases.end() ? name : known->second;
    }

    static bool IsSignalOutput(uint32_t mode) {
        return mode == qvMode_SignalOutSinglePoint || mode == qvMode_SignalOutWaveform || mode == qvMode_SignalOutXY;
    }

    // Program `p`'s record of write `n`: the program and the write's number
    // in its first bytes.
    static tFrame Written(const tSharerCase& c, int program, uint32_t n) {
        tFrame frame;
        frame.type = c.type;
        frame.identifier = Identifier(c.type, program) | (c.type == kTypeJ1939 ? kExtendedId : 0);
        frame.payload = Pattern(c.payloadLength, static_cast<uint8_t>(n));
        frame.payload[0] = static_cast<uint8_t>(program);
        frame.payload[1] = static_cast<uint8_t>(n);
        frame.payload[2] = static_cast<uint8_t>(n >> 8);
        return frame;
    }

    // Write `n` of `program` on `output`: a frame record, or the values of
    // its two signals (one sample, one pair).
    static tApiStatus WriteOne(const tSharerCase& c, tSessionRef output, int program, uint32_t n) {
        const double values[] = {double(program), double(n)};
        switch (c.mode) {
        case qvMode_SignalOutSinglePoint: return qvWriteSignalSinglePoint(output, values, sizeof values);
        case qvMode_SignalOutWaveform: return qvWriteSignalWaveform(output, c.timeout, values, sizeof values);
        case qvMode_SignalOutXY: {
            const uint32_t pairs[] = {1, 1};
            return qvWriteSignalXY(output, c.timeout, values, sizeof values, nullptr, 0, pairs, sizeof pairs);
        }
        default: {
            const std::vector<uint8_t> bytes = Pack({Written(c, program, n)});
            return qvWriteFrame(output, bytes.data(), static_cast<uint32_t>(bytes.size()), c.timeout);
        }
        }
    }

    // The settings a program gives its session before it writes: LIN
    // master; one waveform sample per frame period.
    static tApiStatus Prepare(const tSharerCase& c, tSessionRef output) {
        if (IsLin(c)) {
            const uint8_t master = 1;
            return qvSetProperty(output, qvPropSession_IntfLINMaster, sizeof master, &master);
        }
        if (c.mode == qvMode_SignalOutWaveform) {
            const double rate = 100.0;
            return qvSetProperty(output, qvPropSession_ResampRate, sizeof rate, &rate);
        }
        return 0;
    }

    // A child that opens its output, then writes in two parts, each step
    // when a byte comes on `next`, telling each answer and the end of each
    // step on `answers`; the survivor then waits, when told, for its frames
    // to leave. Then it waits to be killed.
    pid_t StartWriter(const tSharerCase& c, int program, int next, int answers) {
        const pid_t child = ::fork();
        if (child != 0) return child;
        auto tell = [answers](tAnswer answer) {
            if (::write(answers, &answer, sizeof answer) != sizeof answer) ::_exit(4);
        };
        auto awaitNext = [next] {
            char byte = 0;
            if (::read(next, &byte, 1) != 1) ::_exit(2);
        };
        awaitNext();
        const std::string own = "P" + std::to_string(program);
        std::string list = c.list;
        if (list == "%d") list = own;
        if (list == "%s") list = own + "_program," + own + "_write";
        tSessionRef output = 0;
        tApiStatus created =
            qvCreateSession(Database(c.database).c_str(), c.cluster, list.c_str(), c.port, c.mode, &output);
        if (created == 0) created = Prepare(c, output);
        tell({kReady, created});
        tell({kPartDone, 0});
        if (created != 0) ::_exit(3);
        uint32_t n = 0;
        for (const uint32_t part : {kRunningWrites, kHeldWrites}) {
            awaitNext();
            for (const uint32_t end = n + part; n < end; ++n) tell({n, WriteOne(c, output, program, n)});
            tell({kPartDone, 0});
        }
        if (program == kSurvivor && !c.singlePoint) {
            awaitNext();
            uint32_t out = 0;
            tell({kWaited, qvWait(output, kWaitTransmitComplete, 0, 30.0, &out)});
            tell({kPartDone, 0});
        }
        for (;;) awaitNext();
    }

    std::map<std::string, std::string> m_databases;
};

TEST_F(KilledSharers, EveryWriteAnswered0ByALiveProgramArrivesOnce) {
    ASSERT_FALSE(HasFatalFailure());
    // Every output session type on a CAN port (frames: stream, queued,
    // single point, as CAN, CAN FD and J1939 frames; signals: single point,
    // waveform, XY) and the frame outputs on a LIN port; a full queue
    // refuses a write at once or after a wait for room. FlexRay ports play
    // their cycles otherwise (no held bus), and Ethernet ports are boards
    // of their own.
    const tSharerCase cases[] = {
        {"CAN stream, no wait for room", ":memory:", "", "", qvMode_FrameOutStream, "CAN1", kTypeCan, 8, 0.0, false},
        {"CAN stream, 1 s for room", ":memory:", "", "", qvMode_FrameOutStream, "CAN1", kTypeCan, 8, 1.0, false},
        {"CAN FD stream, no wait for room", ":can_fd_brs:", "", "", qvMode_FrameOutStream, "CAN1", kTypeCanFdBrs, 64,
         0.0, false},
        {"J1939 stream, no wait for room", ":can_j1939:", "", "", qvMode_FrameOutStream, "CAN1", kTypeJ1939, 8, 0.0,
         false},
        {"J1939 stream, 1 s for room", ":can_j1939:", "", "", qvMode_FrameOutStream, "CAN1", kTypeJ1939, 8, 1.0, false},
        {"CAN queued, no wait for room", "frames", "", "%d", qvMode_FrameOutQueued, "CAN1", kTypeCan, 8, 0.0, false},
        {"CAN queued, 1 s for room", "frames", "", "%d", qvMode_FrameOutQueued, "CAN1", kTypeCan, 8, 1.0, false},
        {"CAN single point", "frames", "", "%d", qvMode_FrameOutSinglePoint, "CAN1", kTypeCan, 8, 0.0, true},
        {"CAN FD queued, no wait for room", ":memory:", "FdBus", "%d", qvMode_FrameOutQueued, "CAN1", kTypeCanFdBrs,
         64, 0.0, false},
        {"CAN FD single point", ":memory:", "FdBus", "%d", qvMode_FrameOutSinglePoint, "CAN1", kTypeCanFdBrs, 64, 0.0,
         true},
        {"J1939 queued, no wait for room", ":memory:", "J1939Bus", "%d", qvMode_FrameOutQueued, "CAN1", kTypeJ1939, 8,
         0.0, false},
        {"J1939 queued, 1 s for room", ":memory:", "J1939Bus", "%d", qvMode_FrameOutQueued, "CAN1", kTypeJ1939, 8, 1.0,
         false},
        {"J1939 single point", ":memory:", "J1939Bus", "%d", qvMode_FrameOutSinglePoint, "CAN1", kTypeJ1939, 8, 0.0,
         true},
        {"CAN signal single point", "signals", "", "%s", qvMode_SignalOutSinglePoint, "CAN1", kTypeCan, 8, 0.0, true},
        {"CAN signal waveform, no wait for room", "periodic", "", "%s", qvMode_SignalOutWaveform, "CAN1", kTypeCan, 8,
         0.0, false},
        {"CAN signal waveform, 1 s for room", "periodic", "", "%s", qvMode_SignalOutWaveform, "CAN1", kTypeCan, 8, 1.0,
         false},
        {"CAN signal XY, no wait for room", "signals", "", "%s", qvMode_SignalOutXY, "CAN1", kTypeCan, 8, 0.0, false},
        {"CAN signal XY, 1 s for room", "signals", "", "%s", qvMode_SignalOutXY, "CAN1", kTypeCan, 8, 1.0, false},
        {"LIN stream, no wait for room", ":memory:", "LinBus", "", qvMode_FrameOutStream, "LIN1", kTypeLin, 8, 0.0,
         false},
        {"LIN stream, 1 s for room", ":memory:", "LinBus", "", qvMode_FrameOutStream, "LIN1", kTypeLin, 8, 1.0, false},
        {"LIN queued, no wait for room", ":memory:", "LinBus", "%d", qvMode_FrameOutQueued, "LIN1", kTypeLin, 8, 0.0,
         false},
        {"LIN single point", ":memory:", "LinBus", "%d", qvMode_FrameOutSinglePoint, "LIN1", kTypeLin, 8, 0.0, true},
    };
    for (const tSharerCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Named as it starts, so a row that never ends is known by its name.
        std::printf("[ ROW      ] %s\n", c.what);
        std::fflush(stdout);
        // The programs start before this one has a thread or a session of
        // the row.
        // The row's cluster in this program's memory, the programs' too.
        std::optional<InMemoryCluster> cluster;
        if (const auto bus = BusOf(c))
            cluster.emplace(*bus, kPrograms, Identifier(c.type, 0), Identifier(c.type, 1) - Identifier(c.type, 0));
        std::vector<tProgram> programs(kPrograms);
        cReaped reaped(programs);
        for (tProgram& program : programs) {
            int next[2], answers[2];
            ASSERT_EQ(::pipe(next), 0);
            ASSERT_EQ(::pipe(answers), 0);
            program.pid = StartWriter(c, int(&program - programs.data()), next[0], answers[1]);
            ::close(next[0]);
            ::close(answers[1]);
            program.next = next[1];
            program.answers = answers[0];
        }
        const tSessionRef reader = Open(":memory:", c.cluster, "", ReaderPortOf(c), qvMode_FrameInStream);
        ASSERT_NE(reader, 0u);
        ASSERT_EQ(qvStart(reader, 0), 0);
        const uint64_t sentBefore = FramesTransmitted(BoardOf(c), 0);

        // The reader takes what arrives while the programs write.
        std::mutex mutex;
        std::vector<tFrame> received;
        std::atomic<bool> stop{false};
        std::thread readerThread;
        cJoined joined(stop, readerThread);
        readerThread = std::thread([&] {
            std::vector<uint8_t> buffer(FrameSize(64) * 64);
            while (!stop.load()) {
                uint32_t bytes = 0;
                const tApiStatus status =
                    qvhdnReadFrame(reader, buffer.data(), static_cast<uint32_t>(buffer.size()), 64, 0.05, &bytes);
                if (status != 0 && status != kelvornErrTimeout) ADD_FAILURE() << "read: " << StatusText(status);
                const std::vector<tFrame> frames = Unpack(buffer.data(), bytes);
                std::lock_guard lock(mutex);
                received.insert(received.end(), frames.begin(), frames.end());
            }
        });

        std::vector<std::map<uint32_t, int32_t>> answered(kPrograms);
        std::optional<int32_t> waited;
        // Reads program `p`'s answers until a part of its work ended; a
        // program that answers nothing in time fails the row, not the run.
        auto readPart = [&](int p) {
            for (;;) {
                pollfd ready{programs[p].answers, POLLIN, 0};
                if (::poll(&ready, 1, kAnswerTimeoutMs) != 1) {
                    ADD_FAILURE() << "program " << p << " answered nothing for " << kAnswerTimeoutMs
                                  << " ms; its threads wait in:" << WchansOf(programs[p].pid);
                    return false;
                }
                tAnswer answer{};
                if (::read(programs[p].answers, &answer, sizeof answer) != sizeof answer) return false;
                if (answer.write == kPartDone) return true;
                if (answer.write == kReady) {
                    EXPECT_EQ(answer.status, 0) << "program " << p << ": " << StatusText(answer.status);
                } else if (answer.write == kWaited) {
                    waited = answer.status;
                } else {
                    answered[p][answer.write] = answer.status;
                }
            }
        };
        auto runPart = [&](int p) { return ::write(programs[p].next, "n", 1) == 1 && readPart(p); };
        // Each frame that arrived, by program and write.
        auto arrivals = [&] {
            std::lock_guard lock(mutex);
            std::map<std::pair<int, uint32_t>, int> counts;
            for (const tFrame& frame : received) {
                if (frame.payload.size() < 3) continue;
                ++counts[{frame.payload[0], frame.payload[1] | uint32_t(frame.payload[2]) << 8}];
            }
            return counts;
        };
        // Whether write `n` of program `p` must have arrived by the end of
        // the part that ends with write `last`: a single point's newest
        // value only.
        auto mustArrive = [&](int p, uint32_t n, uint32_t last) {
            const auto told = answered[p].find(n);
            return told != answered[p].end() && told->second == 0 && n <= last && (!c.singlePoint || n == last);
        };
        // Every frame the port sent was read, and so was every write of
        // `alive` that must have arrived.
        auto allIn = [&](const std::vector<int>& alive, uint32_t last) {
            const auto counts = arrivals();
            size_t total = 0;
            for (const auto& [key, count] : counts) total += size_t(count);
            if (FramesTransmitted(BoardOf(c), 0) - sentBefore != total) return false;
            for (const int p : alive)
                for (uint32_t n = 0; n <= last; ++n)
                    if (mustArrive(p, n, last) && counts.count({p, n}) == 0) return false;
            return true;
        };

        // The programs open their sessions one after the other, then all
        // write at once while the bus runs, and every write answered 0
        // arrives.
        for (int p = 0; p < kPrograms; ++p) ASSERT_TRUE(runPart(p)) << "program " << p;
        for (tProgram& program : programs) ASSERT_EQ(::write(program.next, "n", 1), 1);
        for (int p = 0; p < kPrograms; ++p) ASSERT_TRUE(readPart(p)) << "program " << p;
        EXPECT_TRUE(keltest::waitFor([&] { return allIn({0, 1, 2, 3}, kRunningWrites - 1); }))
            << "a write answered 0 while every program lives never arrived";
        {
            // Then each writes while the bus is held, the survivor first:
            // the last to write plays the port when all but the survivor
            // are killed.
            TransmitPause held(BoardOf(c));
            ASSERT_TRUE(runPart(kSurvivor));
            for (int p = 0; p < kSurvivor; ++p) ASSERT_TRUE(runPart(p)) << "program " << p;
            for (int p = 0; p < kSurvivor; ++p) {
                ASSERT_EQ(::kill(programs[p].pid, SIGKILL), 0);
                ASSERT_EQ(::waitpid(programs[p].pid, nullptr, 0), programs[p].pid);
                programs[p].pid = 0;
            }
        }
        // The survivor's frames leave though it asks nothing more, and its
        // wait for them then ends at once.
        EXPECT_TRUE(keltest::waitFor([&] { return allIn({kSurvivor}, kWrites - 1); }))
            << "a write answered 0 by the survivor never arrived";
        if (!c.singlePoint) {
            ASSERT_TRUE(runPart(kSurvivor));
            ASSERT_TRUE(waited.has_value());
            EXPECT_EQ(*waited, 0) << "the survivor's wait for its frames to leave: " << StatusText(*waited);
        }
        stop = true;
        readerThread.join();

        const auto counts = arrivals();
        size_t refused = 0;
        for (int p = 0; p < kPrograms; ++p) {
            for (uint32_t n = 0; n < kWrites; ++n) {
                const auto told = answered[p].find(n);
                ASSERT_NE(told, answered[p].end()) << "program " << p << " write " << n << " not answered";
                const auto got = counts.find({p, n});
                const int times = got == counts.end() ? 0 : got->second;
                const uint32_t last = n < kRunningWrites ? kRunningWrites - 1 : kWrites - 1;
                if (told->second != 0) {
                    ++refused;
                    EXPECT_EQ(times, 0) << "program " << p << " write " << n << " refused: "
                                        << StatusText(told->second);
                } else if (mustArrive(p, n, last) && (n < kRunningWrites || p == kSurvivor)) {
                    EXPECT_EQ(times, 1) << "program " << p << " write " << n << " answered 0";
                } else {
                    // Killed before it went out, or replaced by a newer value.
                    EXPECT_LE(times, 1) << "program " << p << " write " << n << " answered 0";
                }
            }
        }
        size_t unknown = 0;
        for (const auto& [key, count] : counts)
            if (key.first >= kPrograms || key.second >= kWrites) unknown += size_t(count);
        EXPECT_EQ(unknown, 0u) << "frames nobody wrote";
        // For the record of the run: how many writes were refused.
        RecordProperty(std::string(c.what) + " refused", std::to_string(refused));
        Close(reader);
    }
}

}  // namespace
}  // namespace e2etest
