// Programs that create sessions on a fresh port (CAN, CAN FD, J1939, LIN)
// at the same moment: the first configures the port's interface while the
// others look at it, and one may start it meanwhile. With one kind of
// settings every program's session is created and its frame goes out,
// round after round. With two kinds, the port runs one kind's settings:
// every program answered 0 is of that kind and its frame goes out, every
// other answers the configuration conflict and sends nothing.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kelvornStatus.h"
#include "support/Wait.h"
#include "tests/plugin/endtoend/SimulatedBusFixture.h"

namespace e2etest {
namespace {

constexpr int kPrograms = 4;
constexpr int kRounds = 10;

constexpr uint32_t kLinIdentifierBase = 0x10;

// The settings a program brings.
struct tProgramKind {
    const char* database;
    uint8_t type;
    uint32_t payloadLength;
    uint32_t linRate;  // LIN: the cluster's rate in this program (0: as made)
};

struct tCreatorCase {
    const char* what;
    const char* cluster;
    const char* port;  // the reader listens on the other port of its bus
    const char* readerDatabase;
    tProgramKind kinds[2];  // of the even and the odd programs
};

bool IsLin(const tCreatorCase& c) { return c.kinds[0].type == kTypeLin; }

bool SameSettings(const tCreatorCase& c) {
    const tProgramKind& a = c.kinds[0];
    const tProgramKind& b = c.kinds[1];
    return std::string(a.database) == b.database && a.type == b.type && a.linRate == b.linRate;
}

const tProgramKind& KindOf(const tCreatorCase& c, int program) { return c.kinds[program % 2]; }

// What a program answers: the creation's status and its write's.
struct tAnswers {
    int32_t program = -1;
    int32_t created = 1;
    int32_t written = 1;
    bool Sent() const { return created == 0 && written == 0; }
    bool Refused() const {
        return created == kelvornErrInterfaceConfigConflict ||
               (created == 0 && written == kelvornErrInterfaceConfigConflict);
    }
};

class FreshPortCreators : public SimulatedBusFixture, public ::testing::WithParamInterface<tCreatorCase> {
protected:
    // A child that waits until `gate` closes, creates its output and writes
    // one frame (which starts the interface), tells both answers on
    // `answers`, and clears its session when `done` closes (the ends of
    // the pipes it does not use closed).
    static pid_t StartCreator(const tCreatorCase& c, int program, int round, InMemoryCluster* linCluster,
                              const int (&gate)[2], const int (&answers)[2], const int (&done)[2]) {
        const pid_t child = ::fork();
        if (child != 0) return child;
        ::close(gate[1]);
        ::close(answers[0]);
        ::close(done[1]);
        const tProgramKind& kind = KindOf(c, program);
        const bool rateSet = kind.linRate == 0 || (linCluster && linCluster->SetBaudRate(kind.linRate));
        char byte = 0;
        if (::read(gate[0], &byte, 1) != 0) ::_exit(2);
        tAnswers told;
        told.program = program;
        tSessionRef output = 0;
        told.created = rateSet ? qvCreateSession(kind.database, c.cluster, "", c.port, qvMode_FrameOutStream, &output)
                               : kelvornErrBadArgument;  // the cluster kept its rate
        if (told.created == 0) {
            tFrame frame;
            frame.type = kind.type;
            frame.identifier = kind.type == kTypeJ1939 ? (0x18FF0020u | uint32_t(program) << 8) | kExtendedId
                               : IsLin(c)               ? kLinIdentifierBase + uint32_t(program)
                                                        : 0x100u + uint32_t(program);
            frame.payload = Pattern(kind.payloadLength, static_cast<uint8_t>(program));
            frame.payload[0] = static_cast<uint8_t>(program);
            frame.payload[1] = static_cast<uint8_t>(round);
            const std::vector<uint8_t> bytes = Pack({frame});
            told.written = qvWriteFrame(output, bytes.data(), static_cast<uint32_t>(bytes.size()), 1.0);
        }
        if (::write(answers[1], &told, sizeof told) != sizeof told) ::_exit(3);
        if (::read(done[0], &byte, 1) != 0) ::_exit(4);
        if (output != 0) qvClear(output);
        ::_exit(0);
    }
};

const tProgramKind kCan{":memory:", kTypeCan, 8, 0};
const tProgramKind kCanFd{":can_fd:", kTypeCanFd, 64, 0};
const tProgramKind kCanFdBrs{":can_fd_brs:", kTypeCanFdBrs, 64, 0};
const tProgramKind kJ1939{":can_j1939:", kTypeJ1939, 8, 0};
const tProgramKind kLin{":memory:", kTypeLin, 8, 0};
const tProgramKind kSlowLin{":memory:", kTypeLin, 8, 9600};

TEST_P(FreshPortCreators, EveryProgramCreatesItsSessionAndSendsOrIsToldTheConflict) {
    ASSERT_FALSE(HasFatalFailure());
    UseLinBoard();
    const tCreatorCase& c = GetParam();
    // The LIN cluster in this program's memory, the programs' too.
    std::optional<InMemoryCluster> linCluster;
    if (IsLin(c)) linCluster.emplace(InMemoryBus::kLin, kPrograms, kLinIdentifierBase);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int gate[2], answers[2], done[2];
        ASSERT_EQ(::pipe(gate), 0);
        ASSERT_EQ(::pipe(answers), 0);
        ASSERT_EQ(::pipe(done), 0);
        // The programs first: a cluster a session of this program uses
        // takes no other rate in theirs.
        std::vector<pid_t> children;
        for (int p = 0; p < kPrograms; ++p)
            children.push_back(StartCreator(c, p, round, linCluster ? &*linCluster : nullptr, gate, answers, done));
        ::close(gate[0]);
        ::close(answers[1]);
        ::close(done[0]);
        const tSessionRef reader =
            Open(c.readerDatabase, c.cluster, "", IsLin(c) ? "LIN2" : "CAN2", qvMode_FrameInStream);
        EXPECT_NE(reader, 0u);
        EXPECT_EQ(qvStart(reader, 0), 0);
        // All start at once.
        ::close(gate[1]);
        std::vector<tAnswers> told;
        for (int p = 0; p < kPrograms; ++p) {
            tAnswers answer;
            if (::read(answers[0], &answer, sizeof answer) != sizeof answer) break;
            told.push_back(answer);
        }
        EXPECT_EQ(told.size(), size_t(kPrograms)) << "a program ended without answering";
        // Who sent: one kind of settings only, every program of it when
        // all bring the same.
        std::set<int> senders;
        std::set<int> kinds;
        for (const tAnswers& answer : told) {
            SCOPED_TRACE("program " + std::to_string(answer.program));
            EXPECT_TRUE(answer.Sent() || (!SameSettings(c) && answer.Refused()))
                << "create: " << StatusText(answer.created) << ", write: " << StatusText(answer.written);
            if (answer.Sent()) {
                senders.insert(answer.program);
                kinds.insert(answer.program % 2);
            }
        }
        EXPECT_FALSE(senders.empty()) << "no program's settings won the port";
        if (!SameSettings(c)) {
            EXPECT_LE(kinds.size(), 1u) << "the port took both kinds of settings";
        }
        // Every frame answered 0 arrives, while all sessions live; no
        // other does.
        std::set<int> arrived;
        const bool all = keltest::waitFor([&] {
            std::vector<uint8_t> buffer(FrameSize(64) * 16);
            uint32_t bytes = 0;
            const tApiStatus status =
                qvReadFrame(reader, buffer.data(), static_cast<uint32_t>(buffer.size()), 0.0, &bytes);
            if (status != 0) return false;
            for (const tFrame& frame : Unpack(buffer.data(), bytes))
                if (frame.payload.size() >= 2 && frame.payload[1] == round && frame.payload[0] < kPrograms)
                    arrived.insert(frame.payload[0]);
            for (const int sender : senders)
                if (arrived.count(sender) == 0) return false;
            return bytes == 0;  // and nothing more is waiting
        });
        EXPECT_TRUE(all) << "a frame answered 0 did not arrive";
        for (const int program : arrived)
            EXPECT_EQ(senders.count(program), 1u) << "program " << program << " was refused, its frame arrived";
        ::close(done[1]);
        ::close(answers[0]);
        for (const pid_t child : children) {
            int status = 0;
            EXPECT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        }
        Close(reader);
        if (HasFailure()) break;
    }
}

const tCreatorCase kCases[] = {
    {"CAN", "", "CAN1", ":memory:", {kCan, kCan}},
    {"CAN FD", "", "CAN1", ":can_fd_brs:", {kCanFdBrs, kCanFdBrs}},
    {"J1939", "", "CAN1", ":memory:", {kJ1939, kJ1939}},
    {"LIN", "LinBus", "LIN1", ":memory:", {kLin, kLin}},
    {"CAN and CAN FD", "", "CAN1", ":can_fd_brs:", {kCan, kCanFdBrs}},
    {"CAN FD with and without bit-rate switching", "", "CAN1", ":can_fd_brs:", {kCanFd, kCanFdBrs}},
    {"J1939 and CAN FD", "", "CAN1", ":can_fd_brs:", {kJ1939, kCanFdBrs}},
    {"LIN at two rates", "LinBus", "LIN1", ":memory:", {kLin, kSlowLin}},
};

INSTANTIATE_TEST_SUITE_P(Kinds, FreshPortCreators, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<tCreatorCase>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

}  // namespace
}  // namespace e2etest
