// What another local user plants in the shared lock folder of the boards:
// root's sessions work, wait for a lock that user holds, or fail with the
// untrusted-file status; never with "no such interface". Each session runs
// in a fresh child process, so the device locks are opened anew.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "support/TestSupport.h"
#include "tests/plugin/endtoend/SimulatedBusFixture.h"

namespace e2etest {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNobodyGroup = 65534;

class LockFolder : public SimulatedBusFixture {
protected:
    void SetUp() override {
        SimulatedBusFixture::SetUp();
        if (!keltest::isRoot()) GTEST_SKIP() << "needs root to plant files as user nobody";
        // The sysroot stands for "/": others may pass it, and its var/tmp is
        // sticky and open to all.
        ASSERT_EQ(::chmod(Root().c_str(), 0755), 0);
        keltest::runCommand("mkdir -p '" + Root() + "/var/tmp' && chmod 1777 '" + Root() + "/var/tmp'");
        Reset();
    }

    std::string Kelware() const { return Root() + "/var/tmp/kelware"; }
    std::string Shared() const { return Kelware() + "/shared"; }
    std::string Folder() const { return Shared() + "/mutex"; }

    // No lock folder, and no port numbers known yet (as on a fresh system).
    void Reset() {
        keltest::runCommand("rm -rf '" + Kelware() + "'");
        keltest::runCommand("find '" + Root() + "' -name kelVorn.xml -delete");
    }

    // Runs `work` as user nobody in a child; its exit code.
    static int AsNobody(const std::function<int()>& work) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(kNobodyGroup) != 0 || ::setuid(kNobody) != 0) ::_exit(100);
            ::_exit(work());
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Starts a child of root that opens and clears a CAN1 session and writes
    // the creation status to `result`.
    static pid_t StartSession(int result) {
        const pid_t child = ::fork();
        if (child == 0) {
            tSessionRef session = 0;
            tApiStatus status = qvCreateSession(":memory:", "", "", "CAN1", qvMode_FrameInStream, &session);
            if (status >= 0 && session != 0) qvClear(session);
            (void)!::write(result, &status, sizeof status);
            ::_exit(0);
        }
        return child;
    }

    // The status of a session opened in a fresh child of root.
    static tApiStatus SessionStatus() {
        int pipe[2];
        if (::pipe(pipe) != 0) return -1;
        const pid_t child = StartSession(pipe[1]);
        ::close(pipe[1]);
        tApiStatus status = 1;
        if (::read(pipe[0], &status, sizeof status) != sizeof status) ADD_FAILURE() << "the session child died";
        ::close(pipe[0]);
        ::waitpid(child, nullptr, 0);
        return status;
    }

    // Names of the lock files a session of root made.
    std::vector<std::string> LockNames() const {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(Folder().c_str())) {
            while (const dirent* entry = ::readdir(dir))
                if (entry->d_name[0] != '.') names.push_back(entry->d_name);
            ::closedir(dir);
        }
        return names;
    }
};

TEST_F(LockFolder, PlantedEntriesGiveTheUntrustedStatus) {
    ASSERT_EQ(SessionStatus(), 0);
    const std::vector<std::string> names = LockNames();
    ASSERT_FALSE(names.empty()) << "a session made no lock file";
    const std::string own = Kelware() + "-nobody";
    const struct {
        const char* what;
        bool rootMakesFolders;
        std::function<int()> plant;
    } cases[] = {
        {"the shared folder made by nobody", false,
         [&] { return ::mkdir(Kelware().c_str(), 0755) || ::mkdir(Shared().c_str(), 01777); }},
        {"the folder above the shared folder made by nobody", false,
         [&] { return ::mkdir(Kelware().c_str(), 0777); }},
        {"the lock folder a link", false,
         [&] {
             return ::mkdir(Kelware().c_str(), 0755) || ::mkdir(own.c_str(), 0777) ||
                    ::symlink(own.c_str(), Shared().c_str());
         }},
        {"the lock folder made by nobody", true, [&] { return ::mkdir(Folder().c_str(), 01777); }},
        {"links in place of the lock files", true,
         [&] {
             for (const std::string& name : names)
                 if (::symlink((own + "-" + name).c_str(), (Folder() + "/" + name).c_str()) != 0) return 1;
             return 0;
         }},
    };
    for (const auto& c : cases) {
        Reset();
        keltest::runCommand("rm -rf '" + own + "'");
        if (c.rootMakesFolders) {
            ASSERT_EQ(SessionStatus(), 0) << c.what;
            // Only root's folders stay (the lock folder too, unless nobody
            // is to make it).
            for (const std::string& name : names) ::unlink((Folder() + "/" + name).c_str());
            if (std::string(c.what) == "the lock folder made by nobody") ::rmdir(Folder().c_str());
        }
        ASSERT_EQ(AsNobody(c.plant), 0) << c.what;
        const tApiStatus status = SessionStatus();
        EXPECT_TRUE(status == 0 || status == kelvornErrUntrustedFile) << c.what << ": " << StatusText(status);
        EXPECT_NE(status, kelvornErrInterfaceNotFound) << c.what;
    }
    keltest::runCommand("rm -rf '" + own + "'*");
}

// A lock that nobody holds in a lock file of its own stops no session; at
// most the session waits until nobody lets go.
TEST_F(LockFolder, LockHeldByAnotherUserIsWaitedFor) {
    ASSERT_EQ(SessionStatus(), 0);
    const std::vector<std::string> names = LockNames();
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) ::unlink((Folder() + "/" + name).c_str());
    int ready[2], release[2], result[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    ASSERT_EQ(::pipe(result), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        if (::setgid(kNobodyGroup) != 0 || ::setuid(kNobody) != 0) ::_exit(100);
        char byte = 'L';
        for (const std::string& name : names) {
            const int fd = ::open((Folder() + "/" + name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) byte = 'E';
        }
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(release[0], &byte, 1);
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'L');
    const pid_t session = StartSession(result[1]);
    ::close(result[1]);
    // Finished while the locks are held, or waiting for them.
    pollfd done{result[0], POLLIN, 0};
    const bool finishedEarly = ::poll(&done, 1, 3000) == 1;
    ASSERT_EQ(::write(release[1], &byte, 1), 1);
    tApiStatus status = 1;
    ASSERT_EQ(::read(result[0], &status, sizeof status), static_cast<ssize_t>(sizeof status))
        << (finishedEarly ? "the session child died" : "the session child died after the locks were released");
    EXPECT_EQ(status, 0) << StatusText(status);
    ::waitpid(session, nullptr, 0);
    ::waitpid(holder, nullptr, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1], result[0]}) ::close(fd);
}

}  // namespace
}  // namespace e2etest
