// A user the device nodes of the boards deny: a session on any of their
// ports answers kelvornErrDeviceAccessDenied, whatever the program asked of
// the system first; never "no such interface". Each try runs in a fresh
// child process of that user.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support/TestSupport.h"
#include "tests/plugin/endtoend/SimulatedBusFixture.h"

namespace e2etest {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNobodyGroup = 65534;

class DeniedDevice : public SimulatedBusFixture {
protected:
    void SetUp() override {
        SimulatedBusFixture::SetUp();
        if (!keltest::isRoot()) GTEST_SKIP() << "needs root to run a program as user nobody";
        // The sysroot stands for "/": others may pass it, its var/tmp is
        // sticky and open to all, and the boards' nodes are root's alone.
        ASSERT_EQ(::chmod(Root().c_str(), 0755), 0);
        keltest::runCommand("mkdir -p '" + Root() + "/var/tmp' && chmod 1777 '" + Root() + "/var/tmp'");
        // A session of root first: the ports have their numbers.
        tSessionRef session = 0;
        ASSERT_EQ(qvCreateSession(":memory:", "", "", "CAN1", qvMode_FrameInStream, &session), 0);
        qvClear(session);
        for (const auto& entry : fs::recursive_directory_iterator(Root() + "/dev/kel"))
            if (!entry.is_directory()) fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write);
    }

    // The status of a CAN1 session opened by user nobody in a fresh child
    // after `before` (whose status must be 0).
    static tApiStatus SessionAsNobody(const std::function<tApiStatus()>& before) {
        int result[2];
        if (::pipe(result) != 0) return 1;
        const pid_t child = ::fork();
        if (child == 0) {
            tApiStatus status = 1;
            if (::setgid(kNobodyGroup) == 0 && ::setuid(kNobody) == 0) {
                status = before();
                if (status == 0) {
                    tSessionRef session = 0;
                    status = qvCreateSession(":memory:", "", "", "CAN1", qvMode_FrameInStream, &session);
                    if (status >= 0 && session != 0) qvClear(session);
                }
            }
            (void)!::write(result[1], &status, sizeof status);
            ::_exit(0);
        }
        ::close(result[1]);
        tApiStatus status = 1;
        if (::read(result[0], &status, sizeof status) != sizeof status) ADD_FAILURE() << "the child died";
        ::close(result[0]);
        ::waitpid(child, nullptr, 0);
        return status;
    }
};

TEST_F(DeniedDevice, EverySessionIsToldTheAccessWasDenied) {
    const struct {
        const char* what;
        std::function<tApiStatus()> before;
    } cases[] = {
        {"a session first", [] { return tApiStatus(0); }},
        {"after the system's interface list", [] {
             uint32_t system = 0;
             tApiStatus status = qvSystemOpen(&system);
             uint32_t size = 0;
             if (status == 0) status = qvGetPropertySize(system, qvPropSys_IntfRefs, &size);
             std::vector<uint32_t> refs(size / 4 + 1);
             if (status == 0) status = qvGetProperty(system, qvPropSys_IntfRefs, size, refs.data());
             return status;
         }},
    };
    for (const auto& c : cases) {
        const tApiStatus status = SessionAsNobody(c.before);
        EXPECT_EQ(status, kelvornErrDeviceAccessDenied) << c.what << ": " << StatusText(status);
    }
}

}  // namespace
}  // namespace e2etest
