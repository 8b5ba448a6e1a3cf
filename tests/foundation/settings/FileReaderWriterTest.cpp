/*
 * Tests the object that opens a settings file, keeps it locked for as long as it lives, and reads
 * and writes it as a whole. Where another user, a second process or a size limit is needed, the
 * test forks and the child reports through a pipe or its exit code. Children leave by _exit, so
 * they neither run the remaining tests nor destroy objects copied from the parent. The parent
 * checks the file itself only after the child or the object is done with its work.
 */
#include "foundation/settings/cFileReaderWriter.h"
#include "kelvornStatus.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Read returns EOF on success too; failures come as exceptions.
std::string ReadAll(cFileReaderWriter& file) {
    std::ostringstream out;
    EXPECT_EQ(file.Read(out), EOF);
    return out.str();
}

void WriteText(cFileReaderWriter& file, const std::string& text) {
    std::istringstream in(text);
    EXPECT_EQ(file.Write(in), 0);
}

// lstat looks at the name itself, so a link put in place of the file would show its own mode. The
// mask drops the file type and keeps the permission bits.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// True when a byte arrives on the pipe within the time.
bool ByteArrives(int fd, int milliseconds) {
    // A timeout gives 0 and an error -1, and both count as no byte.
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, milliseconds) == 1;
}

class FileReaderWriterTest : public ::testing::Test {
protected:
    keltest::TempDir dir;
    // Needs dir, so it must stay declared after it. Only the name is made here, and the file does
    // not exist until a test or the object creates it.
    std::string path = dir.file("settings.xml");
};

TEST_F(FileReaderWriterTest, MissingFileIsCreatedEmptyWithMode0644) {
    // With no umask the mode asked for at creation shows unfiltered; under a usual umask of 022 a
    // file created with 0666 would look like 0644 as well.
    mode_t old = ::umask(0);
    {
        cFileReaderWriter file(path);
        EXPECT_EQ(ReadAll(file), "");
    }
    ::umask(old);
    EXPECT_EQ(ModeOf(path), 0644u) << "created 0644 whatever the umask";
    EXPECT_EQ(keltest::readFile(path), "");
}

TEST_F(FileReaderWriterTest, ExistingPermissionsAreKept) {
    keltest::writeFile(path, "x");
    // 0600 differs from the 0644 of a new file, so a constructor that set the mode again would be
    // noticed.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    { cFileReaderWriter file(path); }
    EXPECT_EQ(ModeOf(path), 0600u);
}

// Another user's file, by its mode: read whenever that user may read it; a
// write refused (content kept) where it may not write; not opened at all
// where it may not read.
TEST_F(FileReaderWriterTest, FileOfAnotherUserIsUsedAsItsModeAllows) {
    if (!keltest::isRoot()) GTEST_SKIP() << "needs root to act as a second user";
    // Lets the second user reach the file but not add names to the folder, so the allowed write in
    // the 0666 case has to work without a new file beside the old one.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    struct tCase {
        mode_t mode;
        int32_t opened;   // the constructor's status (0: opened)
        int32_t written;  // Write's status
    };
    // In the last case the file is not opened, so its third value is never compared.
    const tCase cases[] = {
        {0666, 0, 0},
        {0644, 0, kelvornErrPermissionDenied},
        {0600, kelvornErrPermissionDenied, 0},
    };
    const std::string original = "owned by root";
    for (const tCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << std::oct << c.mode);
        // Written afresh in each round, as the 0666 case changes the content.
        keltest::writeFile(path, original);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe[0]);
            int32_t result[3] = {0, 0, 0};  // opened, read back whole (1), written
            // The group goes first: once the process has given up root it may no longer change its
            // group.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
            try {
                cFileReaderWriter file(path);
                std::ostringstream out;
                file.Read(out);
                result[1] = out.str() == original ? 1 : 0;
                // The inner try keeps a refused Write apart from a refused open: the first lands
                // in result[2], the second in result[0].
                try {
                    std::istringstream in("written by nobody");
                    file.Write(in);
                } catch (const nZOVURA000::cExceptionBase& e) {
                    result[2] = e.GetStatus().GetCode();
                }
            } catch (const nZOVURA000::cExceptionBase& e) {
                result[0] = e.GetStatus().GetCode();
            } catch (...) {
                ::_exit(12);
            }
            ::_exit(::write(pipe[1], result, sizeof result) == sizeof result ? 0 : 13);
        }
        ::close(pipe[1]);
        // Differs from the zeros the child starts with, so values that never arrived cannot pass
        // for success.
        int32_t result[3] = {-1, -1, -1};
        // The parent has closed its write end, so a child that dies early gives end of file here
        // instead of a wait without end. The 12 bytes fit in one atomic pipe write and arrive
        // together.
        const ssize_t got = ::read(pipe[0], result, sizeof result);
        ::close(pipe[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
        ASSERT_EQ(got, static_cast<ssize_t>(sizeof result));
        EXPECT_EQ(result[0], c.opened);
        if (c.opened == 0) {
            EXPECT_EQ(result[1], 1) << "the file is read whole";
            EXPECT_EQ(result[2], c.written);
        }
        // For 0644 the open succeeds and Write is refused, so the original must still be there;
        // only 0666 ends with the new text.
        EXPECT_EQ(keltest::readFile(path), c.written == 0 && c.opened == 0 ? "written by nobody" : original);
        EXPECT_EQ(ModeOf(path), c.mode);
    }
}

TEST_F(FileReaderWriterTest, WriteReplacesTheWholeContent) {
    // Short texts follow long ones, such as "end" after 100000 characters, so that a leftover tail
    // would show. The zero bytes need the explicit length 18, or the text would stop after
    // "binary".
    const std::string texts[] = {
        "<a long first content that is longer than what follows/>",
        "short",
        "",
        std::string("binary\0with\0zeros\n", 18),
        std::string(100000, 'z'),
        "end",
    };
    // One object serves all rounds, so after each Write it must read the new content and not a
    // file it had open before.
    cFileReaderWriter file(path);
    for (const std::string& text : texts) {
        WriteText(file, text);
        EXPECT_EQ(ReadAll(file), text);
        EXPECT_EQ(keltest::readFile(path), text) << "no trace of the longer old content";
    }
}

TEST_F(FileReaderWriterTest, ReadReturnsWhatOthersWroteBefore) {
    keltest::writeFile(path, "line 1\nline 2\n");
    cFileReaderWriter file(path);
    EXPECT_EQ(ReadAll(file), "line 1\nline 2\n");
    EXPECT_EQ(ReadAll(file), "line 1\nline 2\n") << "every Read starts at the beginning";
}

// Every cause gives the same status, so a caller cannot tell a link from a missing folder. Missing
// read permission is different and has a code of its own, as the test with the second user shows.
void ExpectOpenFailure(const std::string& path, const char* what) {
    try {
        cFileReaderWriter file(path);
        ADD_FAILURE() << "opened: " << what;
    } catch (const cFileOpenException& e) {
        const cEnsStatus& s = e.GetStatus();
        EXPECT_EQ(s.GetCode(), kelvornErrAliasFileOpen) << what;
        EXPECT_EQ(s.GetKind(), cEnsStatus::kKindUser) << what;
        EXPECT_EQ(s.GetComponent(), 10u);
        EXPECT_EQ(s.GetFileId(), 9u);
        EXPECT_EQ(s.GetLine(), 245u);
        EXPECT_STREQ(e.what(), "0xBFF63104");
    }
}

TEST_F(FileReaderWriterTest, OpenFailures) {
    const std::string target = dir.file("target.txt");
    keltest::writeFile(target, "precious");
    // Two links: one to a file whose content must survive, one to a name that does not exist and
    // must not come into being.
    const std::string link = dir.file("link.xml");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string dangling = dir.file("dangling.xml");
    const std::string planted = dir.file("planted.txt");
    ASSERT_EQ(::symlink(planted.c_str(), dangling.c_str()), 0);

    ExpectOpenFailure(link, "symlink to a file");
    ExpectOpenFailure(dangling, "dangling symlink");
    ExpectOpenFailure(dir.file("no/such/folder.xml"), "missing folder");
    ExpectOpenFailure(dir.path(), "a folder");
    ExpectOpenFailure(dir.file("bad\xC3\x28.xml"), "invalid UTF-8");
    // A path cut at the NUL would create "a" in the folder, which the last check rules out.
    ExpectOpenFailure(dir.file(std::string("a\0b", 3)), "embedded NUL");

    EXPECT_EQ(keltest::readFile(target), "precious");
    EXPECT_NE(::access(planted.c_str(), F_OK), 0) << "nothing created through a dangling symlink";
    EXPECT_NE(::access(dir.file("a").c_str(), F_OK), 0);
}

TEST_F(FileReaderWriterTest, SecondProcessWaitsForTheLock) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // Held by pointer so that reset() can end the lock in the middle of the test.
    auto holder = std::make_unique<cFileReaderWriter>(path);
    WriteText(*holder, "from parent");
    // The child inherits the holder's descriptor, and a flock lock lasts until one copy unlocks it
    // or all are closed. If the parent merely closed its own, the child could wait for a lock that
    // it keeps alive itself.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        // Exit codes: 0 for the updated text, 2 for any other text, 3 for an exception.
        int rc = 1;
        try {
            cFileReaderWriter file(path);
            std::ostringstream out;
            file.Read(out);
            rc = out.str() == "updated by parent" ? 0 : 2;
        } catch (...) {
            rc = 3;
        }
        char byte = 1;
        (void)!::write(pipeFds[1], &byte, 1);
        ::_exit(rc);
    }
    ::close(pipeFds[1]);
    // The child sends its byte only after the constructor has returned, so silence means it is
    // still waiting. A slow machine cannot make this check fail while the lock works.
    EXPECT_FALSE(ByteArrives(pipeFds[0], 300)) << "second process got the lock while it was held";
    // Written while the child waits, so the child must read this text and not the one that was
    // there when it began to wait.
    WriteText(*holder, "updated by parent");
    holder.reset();
    // 20 seconds is only the upper limit; poll returns as soon as the byte is there.
    EXPECT_TRUE(ByteArrives(pipeFds[0], 20000));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "child saw the parent's complete update";
    ::close(pipeFds[0]);
}

// The lock has to belong to the open file and not to the process: fcntl record locks would let a
// second object in the same process straight through.
TEST_F(FileReaderWriterTest, SecondObjectInTheSameProcessWaits) {
    auto holder = std::make_unique<cFileReaderWriter>(path);
    std::atomic<bool> acquired{false};
    std::thread other([&] {
        cFileReaderWriter file(path);
        acquired = true;
    });
    ::usleep(200000);
    EXPECT_FALSE(acquired.load());
    // Must come before join, or the thread would wait for the lock and this thread for it.
    holder.reset();
    other.join();
    EXPECT_TRUE(acquired.load());
}

TEST_F(FileReaderWriterTest, FlockCommandIsExcluded) {
    // With -n the command gives up at once with a failure status instead of waiting for the lock.
    auto tryCommand = [&] {
        int status = 0;
        keltest::runCommand("flock -n '" + path + "' true", &status);
        return status;
    };
    {
        cFileReaderWriter file(path);
        EXPECT_NE(tryCommand(), 0);
    }
    EXPECT_EQ(tryCommand(), 0);
}

TEST_F(FileReaderWriterTest, FailedWriteKeepsThePreviousContent) {
    const std::string previous = "previous content that must survive";
    keltest::writeFile(path, previous);
    // The child may write at most 64 bytes per file: the new content cannot fit.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
        // the write fail with an error that must become an exception.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{64, 64};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
        try {
            cFileReaderWriter file(path);
            std::istringstream in(std::string(4096, 'n'));
            file.Write(in);
            ::_exit(11);
        } catch (const nZOVURA000::cExceptionBase& e) {
            const cEnsStatus& s = e.GetStatus();
            // 12 means a wrong kind or code, 13 a wrong place; 11 above means that Write reported
            // success.
            if (s.GetKind() != cEnsStatus::kKindInternal || s.GetCode() != 1) ::_exit(12);
            if (s.GetLine() != 49 || s.GetComponent() != 10 || s.GetFileId() != 9) ::_exit(13);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(keltest::readFile(path), previous);
}

TEST_F(FileReaderWriterTest, ReadIntoABrokenStreamFails) {
    keltest::writeFile(path, "content");
    cFileReaderWriter file(path);
    std::ostringstream out;
    // The file is readable and only the target stream refuses the text, which Read must report and
    // not pass over. The code is the one of a failed open, so the exception type and the line tell
    // the two apart.
    out.setstate(std::ios::badbit);
    try {
        file.Read(out);
        FAIL() << "no exception";
    } catch (const cFileReadException& e) {
        EXPECT_EQ(e.GetStatus().GetCode(), kelvornErrAliasFileOpen);
        EXPECT_EQ(e.GetStatus().GetLine(), 39u);
    }
}

}  // namespace
