// A host's own memory file on a closed standard descriptor that looks like
// a placeholder (its name, its seals, its size) is the host's: no guard
// closes it, in the program nor in a forked child.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "foundation/host/HostDescriptor.h"

namespace {
namespace look_alike_test {

enum class tLook { kFormerPlaceholder, kBeingMade, kUnmarked };

constexpr char kData[] = "host data";

// The host's file on 0 (the lowest free descriptor); -1 when it could not
// be made.
int MakeLookAlike(tLook look) {
    const std::string name = "kel-standard-placeholder-" + std::to_string(::getpid());
    const int fd = ::memfd_create(name.c_str(), MFD_ALLOW_SEALING);
    if (fd != STDIN_FILENO || ::write(fd, kData, sizeof kData) != sizeof kData) return -1;
    int seals = 0;
    if (look == tLook::kFormerPlaceholder) seals = F_SEAL_SEAL | F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK;
    if (look == tLook::kUnmarked) {
        // Everything a placeholder has but what it says in its page.
        seals = F_SEAL_SEAL | F_SEAL_GROW | F_SEAL_SHRINK;
        if (::ftruncate(fd, 4096) != 0 || ::lseek(fd, 4096, SEEK_SET) != 4096) return -1;
    }
    if (seals != 0 && ::fcntl(fd, F_ADD_SEALS, seals) != 0) return -1;
    return fd;
}

bool StillTheHosts(const struct stat& host) {
    struct stat now {};
    char data[sizeof kData] = {};
    return ::fstat(STDIN_FILENO, &now) == 0 && now.st_ino == host.st_ino && now.st_dev == host.st_dev &&
           ::pread(STDIN_FILENO, data, sizeof data, 0) == sizeof data && std::string(data) == kData;
}

// A guard of the program's, with a descriptor opened inside; 0 as
// expected, else what went wrong.
int GuardWithOpen() {
    int landed = -1;
    {
        const tStandardDescriptorsHeld held;
        landed = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    if (landed >= 0) ::close(landed);
    return landed > STDERR_FILENO ? 0 : 2;
}

enum : int { kOk = 0, kClosed = 1, kLanded = 2, kNoLookAlike = 10, kChildFailed = 11 };

// In a child with 0-2 closed and the look-alike on 0: a guard in the
// program, or one in a forked child (the fork itself puts the parent's
// placeholders away in the child), or both while the other lives.
int GuardsBeside(tLook look, bool inForkedChild) {
    for (int standard = 0; standard <= STDERR_FILENO; ++standard) ::close(standard);
    if (MakeLookAlike(look) != STDIN_FILENO) return kNoLookAlike;
    struct stat host {};
    if (::fstat(STDIN_FILENO, &host) != 0) return kNoLookAlike;
    if (!inForkedChild) {
        const int answer = GuardWithOpen();
        if (!StillTheHosts(host)) return kClosed;
        return answer;
    }
    const tStandardDescriptorsHeld held;
    const pid_t child = ::fork();
    if (child == 0) {
        if (!StillTheHosts(host)) ::_exit(kClosed);
        const int answer = GuardWithOpen();
        ::_exit(StillTheHosts(host) ? answer : kClosed);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return kChildFailed;
    return StillTheHosts(host) ? WEXITSTATUS(status) : kClosed;
}

TEST(PlaceholderLookAlikeTest, AHostsMemoryFileIsNeverClosed) {
    const struct {
        tLook look;
        const char* name;
    } looks[] = {{tLook::kFormerPlaceholder, "named and sealed as a placeholder"},
                 {tLook::kBeingMade, "named as a placeholder, unsealed"},
                 {tLook::kUnmarked, "named, sealed and sized as a placeholder"}};
    for (const auto& look : looks) {
        for (const bool inForkedChild : {false, true}) {
            SCOPED_TRACE(std::string(look.name) + (inForkedChild ? ", in a forked child" : ", in the program"));
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) ::_exit(GuardsBeside(look.look, inForkedChild));
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), kOk) << "1: the host's file was closed, 2: an open landed on 0-2";
        }
    }
}

}  // namespace look_alike_test
}  // namespace
