// Which sessions a forked child takes for its parent's: every reference it
// did not create itself, those open in the parent at the fork and any
// other, but one it is handed anew (the parent's session under it was
// closed by a clear that failed, so it stayed noted).
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/session/SessionOwners.h"
#include "support/ForkDuringFirstCall.h"
#include "support/Wait.h"

using namespace nVORNAPI120;

namespace {

// References no other test notes.
constexpr uint32_t kParents = 0x0A110001u;
constexpr uint32_t kHandedAnew = 0x0A110002u;
constexpr uint32_t kChilds = 0x0A110003u;

// In a child that notes `created` as created: for each of `asked`, '1' when
// it is taken for inherited, else '0'; "" when the child gave no answer.
std::string InheritedInChild(const std::vector<uint32_t>& created, const std::vector<uint32_t>& asked) {
    int report[2];
    if (::pipe(report) != 0) return "";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        for (const uint32_t reference : created) NoteSessionCreated(reference);
        std::string answer;
        for (const uint32_t reference : asked) answer += IsInheritedSession(reference) ? '1' : '0';
        const bool written = ::write(report[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(report[1]);
    std::string answer(asked.size(), '?');
    pollfd readable{report[0], POLLIN, 0};
    const bool read = child > 0 && ::poll(&readable, 1, keltest::kWaitTimeoutMs) == 1 &&
                      ::read(report[0], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
    ::close(report[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    return read ? answer : "";
}

TEST(SessionOwners, AReferenceAChildIsHandedAnewIsItsOwn) {
    NoteSessionCreated(kParents);
    NoteSessionCreated(kHandedAnew);
    const struct {
        const char* what;
        std::vector<uint32_t> created;
        std::string inherited;  // of kParents, kHandedAnew, kChilds
    } rows[] = {
        {"the child creates nothing", {}, "111"},
        {"the child is handed the reference of a session closed in the parent", {kHandedAnew}, "101"},
        {"the child creates a session of its own", {kChilds}, "110"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(InheritedInChild(row.created, {kParents, kHandedAnew, kChilds}), row.inherited) << row.what;
    }
    EXPECT_FALSE(IsInheritedSession(kParents)) << "the parent's own sessions";
    NoteSessionClosed(kParents);
    NoteSessionClosed(kHandedAnew);
}

// A fork while another thread makes the process's first call of the table:
// the child's first call answers, and takes the reference the other thread
// noted for the parent's.
TEST(SessionOwners, AForkDuringTheFirstCallLeavesTheChildATableThatRefusesTheParentsReferences) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr uint32_t kFirst = 0x0A110004u;
    const struct {
        const char* what;
        bool holdInSetup;
    } rows[] = {
        {"the first call ends while the fork prepares", false},
        {"the first call is held inside a setup of the table", true},
    };
    for (const auto& row : rows) {
        EXPECT_EXIT(keltest::ExitWithAnswer(keltest::ForkDuringFirstCall(
                        [&] { NoteSessionCreated(kFirst); }, row.holdInSetup,
                        [&] { return std::string(IsInheritedSession(kFirst) ? "refused" : "took it for its own"); })),
                    ::testing::ExitedWithCode(0), "refused")
            << row.what;
    }
}

}  // namespace
