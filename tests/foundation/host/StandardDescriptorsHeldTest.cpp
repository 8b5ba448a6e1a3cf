// Placeholders on a host's closed standard descriptors, and a fork while
// another thread holds them: the child, which has not that thread, gets its
// 0-2 back as the host left them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "foundation/host/HostDescriptor.h"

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

}  // namespace
