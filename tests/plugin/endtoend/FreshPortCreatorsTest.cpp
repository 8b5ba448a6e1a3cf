// Programs that create sessions of one kind on a fresh port (CAN, CAN FD,
// J1939, LIN) at the same moment: the first configures the port's interface while the others look
// at it, and one may start it meanwhile. Every program's session is created
// and its frame goes out, round after round.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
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

struct tCreatorCase {
    const char* what;
    const char* database;
    const char* cluster;
    const char* port;  // the reader listens on the other port of its bus
    const char* readerDatabase;
    uint8_t type;
    uint32_t payloadLength;
};

bool IsLin(const tCreatorCase& c) { return c.type == kTypeLin; }

// What a program answers: the creation's status and its write's.
struct tAnswers {
    int32_t created = 1;
    int32_t written = 1;
};

class FreshPortCreators : public SimulatedBusFixture {
protected:
    // A child that waits until `gate` closes, creates its output and writes
    // one frame (which starts the interface), tells both answers on
    // `answers`, and clears its session when `done` closes (the ends of
    // the pipes it does not use closed).
    static pid_t StartCreator(const tCreatorCase& c, int program, const int (&gate)[2], const int (&answers)[2],
                              const int (&done)[2]) {
        const pid_t child = ::fork();
        if (child != 0) return child;
        ::close(gate[1]);
        ::close(answers[0]);
        ::close(done[1]);
        char byte = 0;
        if (::read(gate[0], &byte, 1) != 0) ::_exit(2);
        tAnswers told;
        tSessionRef output = 0;
        told.created = qvCreateSession(c.database, c.cluster, "", c.port, qvMode_FrameOutStream, &output);
        if (told.created == 0) {
            tFrame frame;
            frame.type = c.type;
            frame.identifier = c.type == kTypeJ1939 ? (0x18FF0020u | uint32_t(program) << 8) | kExtendedId
                               : IsLin(c)           ? kLinIdentifierBase + uint32_t(program)
                                                    : 0x100u + uint32_t(program);
            frame.payload = Pattern(c.payloadLength, static_cast<uint8_t>(program));
            frame.payload[0] = static_cast<uint8_t>(program);
            const std::vector<uint8_t> bytes = Pack({frame});
            told.written = qvWriteFrame(output, bytes.data(), static_cast<uint32_t>(bytes.size()), 1.0);
        }
        if (::write(answers[1], &told, sizeof told) != sizeof told) ::_exit(3);
        if (::read(done[0], &byte, 1) != 0) ::_exit(4);
        if (output != 0) qvClear(output);
        ::_exit(0);
    }
};

TEST_F(FreshPortCreators, EveryProgramCreatesItsSessionAndSends) {
    ASSERT_FALSE(HasFatalFailure());
    UseLinBoard();
    const tCreatorCase cases[] = {
        {"CAN", ":memory:", "", "CAN1", ":memory:", kTypeCan, 8},
        {"CAN FD", ":can_fd_brs:", "", "CAN1", ":can_fd_brs:", kTypeCanFdBrs, 64},
        {"J1939", ":can_j1939:", "", "CAN1", ":memory:", kTypeJ1939, 8},
        {"LIN", ":memory:", "LinBus", "LIN1", ":memory:", kTypeLin, 8},
    };
    for (const tCreatorCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The LIN cluster in this program's memory, the programs' too.
        std::optional<InMemoryCluster> linCluster;
        if (IsLin(c)) linCluster.emplace(InMemoryBus::kLin, kPrograms, kLinIdentifierBase);
        const tSessionRef reader =
            Open(c.readerDatabase, c.cluster, "", IsLin(c) ? "LIN2" : "CAN2", qvMode_FrameInStream);
        ASSERT_NE(reader, 0u);
        ASSERT_EQ(qvStart(reader, 0), 0);
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            int gate[2], answers[2], done[2];
            ASSERT_EQ(::pipe(gate), 0);
            ASSERT_EQ(::pipe(answers), 0);
            ASSERT_EQ(::pipe(done), 0);
            std::vector<pid_t> children;
            for (int p = 0; p < kPrograms; ++p) children.push_back(StartCreator(c, p, gate, answers, done));
            ::close(gate[0]);
            ::close(answers[1]);
            ::close(done[0]);
            // All start at once.
            ::close(gate[1]);
            std::vector<tAnswers> told;
            for (int p = 0; p < kPrograms; ++p) {
                tAnswers answer;
                if (::read(answers[0], &answer, sizeof answer) != sizeof answer) break;
                told.push_back(answer);
            }
            // Every program's frame arrives while all sessions live.
            std::vector<bool> arrived(kPrograms, false);
            bool ok = told.size() == kPrograms;
            for (const tAnswers& answer : told) {
                EXPECT_EQ(answer.created, 0) << "create: " << StatusText(answer.created);
                EXPECT_EQ(answer.written, 0) << "write: " << StatusText(answer.written);
                ok = ok && answer.created == 0 && answer.written == 0;
            }
            EXPECT_EQ(told.size(), size_t(kPrograms)) << "a program ended without answering";
            if (ok) {
                ok = keltest::waitFor([&] {
                    std::vector<uint8_t> buffer(FrameSize(64) * 16);
                    uint32_t bytes = 0;
                    const tApiStatus status =
                        qvReadFrame(reader, buffer.data(), static_cast<uint32_t>(buffer.size()), 0.0, &bytes);
                    if (status != 0) return false;
                    for (const tFrame& frame : Unpack(buffer.data(), bytes))
                        if (!frame.payload.empty() && frame.payload[0] < kPrograms) arrived[frame.payload[0]] = true;
                    for (const bool a : arrived)
                        if (!a) return false;
                    return true;
                });
                EXPECT_TRUE(ok) << "a frame answered 0 did not arrive";
            }
            ::close(done[1]);
            ::close(answers[0]);
            for (const pid_t child : children) {
                int status = 0;
                EXPECT_EQ(::waitpid(child, &status, 0), child);
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
            }
            if (!ok) break;
        }
        Close(reader);
    }
}

}  // namespace
}  // namespace e2etest
