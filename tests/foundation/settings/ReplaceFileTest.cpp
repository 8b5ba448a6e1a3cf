// Replacing settings files whole: a writer killed at any step, a waiting
// reader handed over to the new file, a full disk, and a folder the writer
// may not add files to.
#include "foundation/settings/ReplaceFile.h"
#include "foundation/settings/TemporaryBeside.h"
#include "foundation/settings/cFileReaderWriter.h"
#include "kelvornStatus.h"
#include "support/SmallTmpfs.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string ReadWhole(cFileReaderWriter& file) {
    std::ostringstream out;
    file.Read(out);
    return out.str();
}

void WriteWhole(cFileReaderWriter& file, const std::string& text) {
    std::istringstream in(text);
    file.Write(in);
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

int WaitFor(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ReplaceStep g_killAt = ReplaceStep::TemporaryCreated;
void KillHere(ReplaceStep step) {
    if (step == g_killAt) ::raise(SIGKILL);
}

class ReplaceFileTest : public ::testing::Test {
protected:
    keltest::TempDir dir;
    std::string path = dir.file("kelVorn.xml");
};

// What a reader finds after the writer was killed: the old file up to the
// rename, the new one from then on; never a mix, and the file opens again.
TEST_F(ReplaceFileTest, KilledWriterLeavesOldOrNewFile) {
    const std::string oldText = "<old>" + std::string(5000, 'o') + "</old>\n";
    const std::string newText = "<new/>\n";
    const struct {
        ReplaceStep step;
        bool newFile;
    } steps[] = {
        {ReplaceStep::TemporaryCreated, false}, {ReplaceStep::TemporaryWritten, false},
        {ReplaceStep::TemporarySynced, false},  {ReplaceStep::Renamed, true},
        {ReplaceStep::FolderSynced, true},
    };
    for (const auto& s : steps) {
        keltest::writeFile(path, oldText);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            g_killAt = s.step;
            SetReplaceStepHookForTests(&KillHere);
            try {
                cFileReaderWriter file(path);
                WriteWhole(file, newText);
            } catch (...) {
            }
            ::_exit(3);
        }
        ASSERT_EQ(WaitFor(child), 1000 + SIGKILL) << int(s.step);
        EXPECT_EQ(keltest::readFile(path), s.newFile ? newText : oldText) << int(s.step);
        cFileReaderWriter again(path);
        EXPECT_EQ(ReadWhole(again), s.newFile ? newText : oldText) << int(s.step);
        // The next save removes what the killed one left.
        WriteWhole(again, oldText);
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"kelVorn.xml"}) << int(s.step);
    }
}

// Only abandoned temporaries of the target's own pattern go: one a live
// writer holds stays, and so do names of other patterns.
TEST_F(ReplaceFileTest, NextSaveRemovesOnlyAbandonedTemporaries) {
    keltest::writeFile(path, "<old/>\n");
    const std::string abandoned = path + ".tmpA1b2C3";
    const std::vector<std::string> kept = {"kelVorn.xml.backup", "kelVorn.xml.tmp12345", "kelVorn.xml.tmp1234567",
                                           "other.xml.tmpA1b2C3", "kelVorn.xml.tmp-a1b2c"};
    for (const std::string& name : kept) keltest::writeFile(dir.file(name), "keep");
    int toChild[2], fromChild[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(fromChild), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A writer that is still at work: created and holds its temporary.
        std::string temporary;
        const int fd = CreateTemporaryBeside(path, temporary);
        char byte = fd >= 0 ? 'L' : 'E';
        (void)!::write(fromChild[1], &byte, 1);
        (void)!::read(toChild[0], &byte, 1);
        ::_exit(fd >= 0 ? 0 : 1);
    }
    char byte = 0;
    ASSERT_EQ(::read(fromChild[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'L');
    keltest::writeFile(abandoned, "<half");
    const std::vector<std::string> before = Names(dir.path());
    {
        cFileReaderWriter file(path);
        WriteWhole(file, "<new/>\n");
    }
    const std::vector<std::string> after = Names(dir.path());
    EXPECT_EQ(::access(abandoned.c_str(), F_OK), -1) << "the abandoned temporary stays";
    for (const std::string& name : kept) EXPECT_EQ(keltest::readFile(dir.file(name)), "keep") << name;
    EXPECT_EQ(after.size(), before.size() - 1) << "the live writer's temporary was removed";
    ASSERT_EQ(::write(toChild[1], &byte, 1), 1);
    EXPECT_EQ(WaitFor(child), 0);
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) ::close(fd);
}

// A process that waited for the lock while the holder replaced the file
// ends up holding the lock of the new file, so a third one waits for it.
TEST_F(ReplaceFileTest, WaiterLocksTheReplacedFile) {
    int toChild[2], fromChild[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(fromChild), 0);
    auto holder = std::make_unique<cFileReaderWriter>(path);
    WriteWhole(*holder, "first");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int rc = 2;
        try {
            cFileReaderWriter file(path);
            rc = ReadWhole(file) == "second" ? 0 : 1;
            char byte = 'L';
            (void)!::write(fromChild[1], &byte, 1);
            (void)!::read(toChild[0], &byte, 1);
        } catch (...) {
        }
        ::_exit(rc);
    }
    WriteWhole(*holder, "second");
    holder.reset();
    char byte = 0;
    ASSERT_EQ(::read(fromChild[0], &byte, 1), 1);
    int status = 0;
    keltest::runCommand("flock -n '" + path + "' true", &status);
    EXPECT_NE(status, 0) << "the waiter does not hold the lock of the file now named";
    ASSERT_EQ(::write(toChild[1], &byte, 1), 1);
    EXPECT_EQ(WaitFor(child), 0) << "the waiter read the new content";
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) ::close(fd);
}

TEST_F(ReplaceFileTest, FullDiskKeepsTheOldContentWithItsOwnStatus) {
    keltest::SmallTmpfs disk(dir.file("disk"), 64);
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    const std::string small = dir.file("disk/kelVorn.xml");
    keltest::writeFile(small, "<old/>\n");
    ASSERT_TRUE(disk.fill());
    try {
        cFileReaderWriter file(small);
        WriteWhole(file, std::string(20000, 'n'));
        ADD_FAILURE() << "written on a full disk";
    } catch (const nZOVURA000::cExceptionBase& e) {
        EXPECT_EQ(e.GetStatus().GetCode(), kelvornErrDiskFull);
    }
    EXPECT_EQ(keltest::readFile(small), "<old/>\n");
    EXPECT_EQ(Names(dir.file("disk")).size(), 2u) << "no temporary file left";
}

// A file on a read-only file system is read; a write to it is refused with
// the permission status.
TEST_F(ReplaceFileTest, ReadOnlyFileSystemGivesThePermissionStatus) {
    keltest::SmallTmpfs disk(dir.file("disk"), 64);
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    const std::string file = dir.file("disk/kelVorn.xml");
    keltest::writeFile(file, "<old/>\n");
    ASSERT_TRUE(disk.makeReadOnly());
    cFileReaderWriter opened(file);
    std::ostringstream read;
    EXPECT_EQ(opened.Read(read), EOF);
    EXPECT_EQ(read.str(), "<old/>\n");
    try {
        WriteWhole(opened, "<new/>\n");
        ADD_FAILURE() << "written on a read-only file system";
    } catch (const nZOVURA000::cExceptionBase& e) {
        EXPECT_EQ(e.GetStatus().GetCode(), kelvornErrPermissionDenied);
    }
    EXPECT_EQ(keltest::readFile(file), "<old/>\n");
}

// A file others may write in a folder they may not add to is still
// rewritten (in place) rather than refused. The file is never shortened: a
// shorter text is padded with blanks, so no step can leave the old tail
// after the new closing tag.
TEST_F(ReplaceFileTest, WritableFileInAClosedFolderIsRewrittenInPlace) {
    if (!keltest::isRoot()) GTEST_SKIP() << "needs root to act as user nobody";
    const std::string old = "<configuration>\n  <device alias=\"LongAliasName\"/>\n</configuration>\n";
    const std::string shorter = "<configuration>\n  <device alias=\"A\"/>\n</configuration>\n";
    const std::string longer = "<configuration>\n  <device alias=\"AMuchLongerAliasNameThanBefore\"/>\n</configuration>\n";
    keltest::writeFile(path, old);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    auto rewriteAsNobody = [&](const std::string& text) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
            try {
                cFileReaderWriter file(path);
                WriteWhole(file, text);
                ::_exit(0);
            } catch (...) {
                ::_exit(12);
            }
        }
        return WaitFor(child);
    };
    ASSERT_EQ(rewriteAsNobody(shorter), 0);
    const std::string padded = keltest::readFile(path);
    EXPECT_EQ(padded.size(), old.size()) << "the file was shortened";
    EXPECT_EQ(padded.substr(0, shorter.size()), shorter);
    EXPECT_EQ(padded.find_first_not_of(" \n", shorter.size()), std::string::npos) << padded;
    ASSERT_EQ(rewriteAsNobody(longer), 0);
    EXPECT_EQ(keltest::readFile(path), longer);
    EXPECT_EQ(Names(dir.path()).size(), 1u) << "no file added to the closed folder";
}

}  // namespace
