// Placeholders on a host's closed standard descriptors, and a fork while
// another thread holds them: the child, which has not that thread, gets its
// 0-2 back as the host left them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "foundation/host/HostDescriptor.h"
#include "support/ForkDuringFirstCall.h"

namespace {

bool Open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Holds a guard in a thread of its own until released.
class tHoldingThread {
public:
    tHoldingThread()
        : m_thread([this] {
              const tStandardDescriptorsHeld held;
              std::unique_lock<std::mutex> lock(m_mutex);
              m_holding = true;
              m_changed.notify_all();
              m_changed.wait(lock, [this] { return m_release; });
          }) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_holding; });
    }
    ~tHoldingThread() {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_release = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    bool m_release = false;
    std::thread m_thread;
};

// Runs `child` in a forked child with standard descriptor 2 closed while
// another thread holds the guard; the child's exit code (0 = as expected).
int ForkWhileHeldElsewhere(int (*child)()) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        ::close(STDERR_FILENO);
        std::optional<tHoldingThread> holder;
        holder.emplace();
        if (!Open(STDERR_FILENO)) ::_exit(10);  // the guard filled it
        const pid_t inner = ::fork();
        if (inner == 0) ::_exit(child());
        int status = 0;
        if (inner < 0 || ::waitpid(inner, &status, 0) != inner || !WIFEXITED(status)) ::_exit(11);
        holder.reset();
        if (Open(STDERR_FILENO)) ::_exit(12);  // the holder's placeholder was left behind
        ::_exit(WEXITSTATUS(status));
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -2;
    return WEXITSTATUS(status);
}

TEST(StandardDescriptorsHeldTest, AForkedChildGetsItsClosedStandardDescriptorsBack) {
    // Closed in the child, as the host had it, while the parent still holds.
    EXPECT_EQ(ForkWhileHeldElsewhere([] { return Open(STDERR_FILENO) ? 1 : 0; }), 0);
    // A child's own guard fills and frees it again.
    EXPECT_EQ(ForkWhileHeldElsewhere([] {
                  {
                      const tStandardDescriptorsHeld held;
                      if (!Open(STDERR_FILENO)) return 2;
                  }
                  return Open(STDERR_FILENO) ? 3 : 0;
              }),
              0);
    // A daemon's reopening of its standard descriptors lands on them.
    EXPECT_EQ(ForkWhileHeldElsewhere([] {
                  const int fd = ::open("/dev/null", O_RDWR);
                  return fd == STDERR_FILENO ? 0 : 4;
              }),
              0);
}

TEST(StandardDescriptorsHeldTest, AForkInsideTheGuardEndsItInTheChildToo) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(STDERR_FILENO);
        {
            const tStandardDescriptorsHeld held;
            if (!Open(STDERR_FILENO)) ::_exit(10);
            const pid_t inner = ::fork();
            if (inner == 0) {
                // The child inherits the guard of the thread that forked.
                {
                    const tStandardDescriptorsHeld nested;
                }
                if (!Open(STDERR_FILENO)) ::_exit(1);
                held.~tStandardDescriptorsHeld();
                ::_exit(Open(STDERR_FILENO) ? 2 : 0);
            }
            int status = 0;
            if (inner < 0 || ::waitpid(inner, &status, 0) != inner || !WIFEXITED(status)) ::_exit(11);
            if (WEXITSTATUS(status) != 0) ::_exit(WEXITSTATUS(status));
        }
        ::_exit(Open(STDERR_FILENO) ? 12 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A fork while another thread makes the process's first guard: the child's
// own guards work.
TEST(StandardDescriptorsHeldTest, AForkDuringTheFirstGuardLeavesTheChildWorkingGuards) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto guard = [] { const tStandardDescriptorsHeld held; };
    const auto childGuard = [] {
        ::close(STDIN_FILENO);
        bool filled = false;
        {
            const tStandardDescriptorsHeld held;
            filled = Open(STDIN_FILENO);
        }
        return std::string(filled && !Open(STDIN_FILENO) ? "held and released" : "not held");
    };
    for (const bool holdInSetup : {false, true}) {
        EXPECT_EXIT(keltest::ExitWithAnswer(keltest::ForkDuringFirstCall(guard, holdInSetup, childGuard)),
                    ::testing::ExitedWithCode(0), "held and released")
            << (holdInSetup ? "the first guard held inside its setup" : "the first guard ends while the fork prepares");
    }
}

// A cancellation pending when the last guard ends (the host's thread had
// it enabled): closing the placeholders does not act on it, the guard's end
// cannot unwind (it would end the host); the thread goes on with it pending.
TEST(StandardDescriptorsHeldTest, AGuardEndsWithACancellationPending) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(STDERR_FILENO);
        static int returned = 0;
        pthread_t thread{};
        const auto body = [](void*) -> void* {
            {
                const tStandardDescriptorsHeld held;
                ::pthread_cancel(::pthread_self());
            }
            // Kept pending: the thread ends by its return.
            ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
            return &returned;
        };
        if (::pthread_create(&thread, nullptr, body, nullptr) != 0) ::_exit(10);
        void* result = nullptr;
        if (::pthread_join(thread, &result) != 0) ::_exit(11);
        if (result != &returned) ::_exit(1);
        ::_exit(Open(STDERR_FILENO) ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The host puts a file of its own on a placeholder's descriptor while the
// guard lives; the file has the placeholder's inode number on another
// device and no seals (an overlay of a fresh tmpfs numbers its files from 1
// and answers no seals). The guard's end leaves it open.
TEST(StandardDescriptorsHeldTest, AHostFileWithThePlaceholdersInodeNumberStaysOpen) {
    constexpr ino_t kFarthestInode = ino_t{1} << 20;
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
    char folder[] = "/tmp/kel-placeholder-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string root = folder;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Exit codes: 0 as expected, 77 no overlay here or the inode number
        // is out of reach.
        const std::string layers = "lowerdir=" + root + "/l,upperdir=" + root + "/u,workdir=" + root + "/w";
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", folder, "tmpfs", 0, nullptr) != 0) {
            ::_exit(77);
        }
        for (const char* layer : {"/l", "/u", "/w", "/m"}) ::mkdir((root + layer).c_str(), 0700);
        if (::mount("none", (root + "/m").c_str(), "overlay", 0, layers.c_str()) != 0) ::_exit(77);
        ::close(STDIN_FILENO);
        struct stat own {};
        {
            const tStandardDescriptorsHeld held;
            struct stat placeholder {};
            if (::fstat(STDIN_FILENO, &placeholder) != 0) ::_exit(10);
            if (placeholder.st_ino > kFarthestInode) ::_exit(77);
            // Most numbers are spent on the tmpfs itself, the last through the overlay.
            const std::string spent = root + "/spent";
            while (own.st_ino + 16 < placeholder.st_ino) {
                const int fd = ::open(spent.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (fd < 0 || ::fstat(fd, &own) != 0) ::_exit(77);
                ::close(fd);
                ::unlink(spent.c_str());
            }
            for (unsigned n = 0; own.st_ino < placeholder.st_ino; ++n) {
                const std::string path = root + "/m/" + std::to_string(n);
                const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (fd < 0 || ::fstat(fd, &own) != 0) ::_exit(77);
                if (own.st_ino == placeholder.st_ino && ::dup2(fd, STDIN_FILENO) != STDIN_FILENO) ::_exit(11);
                ::close(fd);
                ::unlink(path.c_str());
            }
            if (own.st_ino != placeholder.st_ino) ::_exit(77);
            if (own.st_dev == placeholder.st_dev) ::_exit(12);
        }
        struct stat left {};
        if (::fstat(STDIN_FILENO, &left) != 0) ::_exit(1);  // closed as if it were the placeholder
        ::_exit(left.st_ino == own.st_ino && left.st_dev == own.st_dev ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::rmdir(folder);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no overlay of a tmpfs here, or its inode numbers fall short";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the host's file was closed";
}

}  // namespace
