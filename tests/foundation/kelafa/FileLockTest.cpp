/*
 * Checks a file lock built on flock by looking at it from other processes. The lock takes its
 * descriptor from an open stdio stream, is then locked exclusively or shared, and is released by
 * Unlock while the stream stays open. Contention is probed without waiting, both from a forked
 * child and with the flock command. Errors travel in a status object, and one that already holds
 * an error turns the calls into no-ops.
 */
#include "foundation/kelafa/FileLockImpl.h"
#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "foundation/status/kelerrStatus.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Result of flock(operation | LOCK_NB) on a fresh descriptor in a child
// process: 0 granted, else the errno.
int TryLockInChild(const std::string& path, int operation) {
    pid_t child = fork();
    if (child == 0) {
        // An flock lock belongs to the open file description. The descriptor inherited through
        // fork shares the parent's, so the child has to open the path itself to compete for the
        // lock.
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) _exit(200);
        // Exiting closes the descriptor, so a lock granted to the probe is gone before the parent
        // goes on. The codes 200 for a failed open and 255 for an abnormal end stay apart from
        // EWOULDBLOCK.
        _exit(flock(fd, operation | LOCK_NB) == 0 ? 0 : errno);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

// Exit status of util-linux flock(1) trying the lock without waiting.
int TryLockWithCommand(const std::string& path, const char* mode) {
    int status = 0;
    keltest::runCommand(std::string("flock ") + mode + " -n '" + path + "' true", &status);
    return status;
}

class FileLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("locked.txt");
        keltest::writeFile(path, "data");
        // The "e" flag closes the descriptor on exec. A command started by a test would otherwise
        // inherit it and could keep the lock alive.
        file = std::fopen(path.c_str(), "re");
        ASSERT_NE(file, nullptr);
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after a fatal failure in SetUp, so the stream can still
        // be null here.
        if (file) std::fclose(file);
    }

    keltest::TempDir dir;
    std::string path;
    std::FILE* file = nullptr;
    kelerr::Status status;
    kelafa::FileLockImpl lock;
};

TEST_F(FileLockTest, ExclusiveLockExcludesOtherProcesses) {
    lock.FromFile(file, status);
    EXPECT_EQ(lock.GetDescriptor(), fileno(file));
    lock.Lock(status);
    ASSERT_EQ(status.code, 0);
    EXPECT_EQ(TryLockInChild(path, LOCK_EX), EWOULDBLOCK);
    EXPECT_EQ(TryLockInChild(path, LOCK_SH), EWOULDBLOCK);
    EXPECT_NE(TryLockWithCommand(path, "-x"), 0);
    // The stream is still open, so the probes below show that Unlock itself gave the lock back.
    lock.Unlock();
    EXPECT_EQ(TryLockInChild(path, LOCK_EX), 0);
    EXPECT_EQ(TryLockWithCommand(path, "-x"), 0);
}

TEST_F(FileLockTest, SharedLockAdmitsReadersOnly) {
    lock.FromFile(file, status);
    lock.LockShared(status);
    ASSERT_EQ(status.code, 0);
    EXPECT_EQ(TryLockInChild(path, LOCK_SH), 0);
    EXPECT_EQ(TryLockInChild(path, LOCK_EX), EWOULDBLOCK);
    EXPECT_EQ(TryLockWithCommand(path, "-s"), 0);
    EXPECT_NE(TryLockWithCommand(path, "-x"), 0);
    lock.Unlock();
}

TEST_F(FileLockTest, WaitsForALockHeldByTheFlockCommand) {
    const std::string done = dir.file("released");
    const std::string ready = dir.file("ready");
    // The command holds the lock, tells us, and marks its release.
    std::string command = "flock -x '" + path + "' sh -c 'touch \"" + ready + "\"; sleep 0.3; touch \"" + done +
                          "\"' >/dev/null 2>&1 &";
    keltest::runCommand(command);
    // The flock command starts its shell after it has the lock, so the "ready" file proves that
    // the lock is held. The wait is limited to 1000 steps of 10 ms, about 10 seconds.
    for (int i = 0; i < 1000 && access(ready.c_str(), F_OK) != 0; ++i) usleep(10000);
    ASSERT_EQ(access(ready.c_str(), F_OK), 0) << "flock command did not start";
    lock.FromFile(file, status);
    lock.Lock(status);
    ASSERT_EQ(status.code, 0);
    // The shell creates this file before it ends, and the command holds the lock until then. If
    // Lock really waited, the file must exist by now.
    EXPECT_EQ(access(done.c_str(), F_OK), 0) << "lock granted while the command still held it";
    lock.Unlock();
}

TEST_F(FileLockTest, FailuresRecordErrnoDetail) {
    struct Case {
        const char* name;
        bool useFromFile;
    };
    // One case passes a null stream, the other leaves out FromFile. Both must end in the same
    // EBADF detail.
    for (const Case& c : {Case{"null stream", true}, Case{"no descriptor", false}}) {
        kelerr::Status s;
        kelafa::FileLockImpl l;
        if (c.useFromFile) l.FromFile(nullptr, s);
        l.Lock(s);
        EXPECT_EQ(s.code, kelapalerr_osFault) << c.name;
        const char* json = s.GetJson();
        const char* error = kelerrJson_FindMember(json, "internal_error");
        ASSERT_NE(error, nullptr) << json;
        size_t length = 0;
        const char* end = nullptr;
        const char* api = kelerrJson_GetString(kelerrJson_FindMember(error, "api"), "", &length, &end);
        // Compares by the returned length and does not look for a terminator in the JSON text.
        EXPECT_EQ(std::string(api, length), "errno");
        EXPECT_EQ(kelerrJson_GetInt(kelerrJson_FindMember(error, "code"), -1, nullptr), EBADF) << json;
        const char* text = kelerrJson_GetString(kelerrJson_FindMember(error, "string"), "", &length, &end);
        EXPECT_EQ(std::string(text, length), "Bad file descriptor");
        EXPECT_NE(std::string(json).find("\"error_constant\":\"kelapalerr_osFault\""), std::string::npos) << json;
    }
}

TEST_F(FileLockTest, NothingHappensAfterAnEarlierError) {
    status.SetCode(kelapalerr_memoryFull);
    lock.FromFile(file, status);
    EXPECT_EQ(lock.GetDescriptor(), -1);
    lock.Lock(status);
    EXPECT_EQ(status.code, kelapalerr_memoryFull);
    // The stream was valid, so a granted exclusive lock shows that Lock did nothing, beyond merely
    // keeping the old error code.
    EXPECT_EQ(TryLockInChild(path, LOCK_EX), 0);
}

}  // namespace
