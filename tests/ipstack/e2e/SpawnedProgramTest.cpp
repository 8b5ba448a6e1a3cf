// A program the host starts holds none of the library's descriptors: the
// connections to the stack process, its shared memory and the sockets of
// either stack stay with the host.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "KitStackFixture.h"
#include "ipstack/api/exports/ExportTestSupport.h"
#include "kelvrnipstack.h"

extern char** environ;

namespace kite2e {
namespace {

// What the descriptors above the standard three of a program started with
// posix_spawn lead to, as /proc shows them; "spawn failed" when it could
// not be started. They are read once the program has echoed a byte: the
// spawn returns before the new program's close-on-exec descriptors are
// closed.
std::multiset<std::string> DescriptorsOfASpawnedProgram() {
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0) return {"pipe failed"};
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        return {"pipe failed"};
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    pid_t pid = -1;
    char program[] = "/bin/cat";
    char* arguments[] = {program, nullptr};
    const int error = ::posix_spawn(&pid, program, &actions, nullptr, arguments, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    std::multiset<std::string> targets;
    char echoed = 0;
    if (error != 0 || ::write(input[1], "x", 1) != 1 || ::read(output[0], &echoed, 1) != 1) {
        ::close(input[1]);
        ::close(output[0]);
        if (error == 0) ::waitpid(pid, nullptr, 0);
        return {"spawn failed"};
    }
    const std::filesystem::path folder = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code failure;
    for (const auto& entry : std::filesystem::directory_iterator(folder, failure)) {
        if (std::stoi(entry.path().filename().string()) <= STDERR_FILENO) continue;
        std::error_code unreadable;
        std::string target = std::filesystem::read_symlink(entry.path(), unreadable).string();
        if (unreadable) target = "unreadable: " + unreadable.message();
        // The kind of a socket, pipe or anonymous file, not its number.
        const size_t bracket = target.find(":[");
        if (bracket != std::string::npos) target.erase(bracket);
        targets.insert(target);
    }
    if (failure) targets.insert("unreadable: " + failure.message());
    ::close(input[1]);  // cat reads the end and leaves
    ::close(output[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return targets;
}

TEST_F(KitStackE2e, AProgramTheHostStartsHoldsNoneOfTheLibrarysDescriptors) {
    const std::multiset<std::string> before = DescriptorsOfASpawnedProgram();
    ASSERT_EQ(before.count("spawn failed"), 0u);

    const std::string name = NextName();
    qvIpStackRef_t stack = 0;
    ASSERT_EQ(qvIpStackCreate(name.c_str(), kConfiguration, &stack), 0) << exportstest::LastDetail().dump();
    const int64_t product = qvsocket(stack, QV_AF_INET, QV_SOCK_STREAM, QV_IPPROTO_TCP);
    ASSERT_GT(product, 0) << qvgetlasterrornum();
    const int64_t host = qvsocket(exportstest::kHostStack, QV_AF_INET, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
    ASSERT_GT(host, 0) << qvgetlasterrornum();
    const qvsockaddr any = Ipv4("0.0.0.0", 0);
    ASSERT_EQ(qvbind(host, &any, sizeof any), 0) << qvgetlasterrornum();
    qvIpStackRef_t opened = 0;
    ASSERT_EQ(qvIpStackOpen(name.c_str(), &opened), 0) << exportstest::LastDetail().dump();

    EXPECT_EQ(DescriptorsOfASpawnedProgram(), before);

    EXPECT_EQ(qvIpStackClear(opened), 0) << qvgetlasterrornum();
    EXPECT_EQ(qvclose(host), 0) << qvgetlasterrornum();
    EXPECT_EQ(qvclose(product), 0) << qvgetlasterrornum();
    EXPECT_EQ(qvIpStackClear(stack), 0) << qvgetlasterrornum();
}

}  // namespace
}  // namespace kite2e
