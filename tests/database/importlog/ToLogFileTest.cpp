/*
 * Drives a text log through temporary files and compares the bytes that reach the disk. Mode 0
 * writes to the given path and mode 1 keeps no file; the bool after the path selects appending
 * over rewriting, and the last argument sizes the buffer. Text stays pending until a flush, so
 * most tests end the log's scope or call Close() before reading the file back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "database/importlog/ToLogFile.h"
#include "support/TestSupport.h"

namespace {

bool exists(const std::string& path) {
    // lstat looks at the entry itself, so even a dangling symlink counts as existing.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

TEST(ToLogFile, DisabledLogNeverCreatesAFile) {
    keltest::TempDir dir;
    std::string path = dir.file("log.txt");
    {
        ToLogFile log(1, path.c_str(), false, 1024);
        EXPECT_FALSE(log.HasFile());
        // 500 lines of 31 characters come to over 15,000 bytes, far beyond the 1024-byte buffer,
        // so the pending count must stay bounded although no file can take the text.
        for (int i = 0; i < 500; ++i) log.WriteIndentedLine("a finding that fills the buffer");
        EXPECT_LE(log.Pending(), 1024u);
        EXPECT_FALSE(log.Flush());
    }
    EXPECT_FALSE(exists(path));
}

TEST(ToLogFile, SetModeResults) {
    keltest::TempDir dir;
    ToLogFile log(1, nullptr, false, 64);
    EXPECT_TRUE(log.SetMode(1, nullptr, false));
    EXPECT_FALSE(log.SetMode(2, nullptr, false));
    EXPECT_FALSE(log.SetMode(0, "", false));
    // Missing parent directories are not created. The next call succeeds on the same object, so a
    // refused mode does not block a later one.
    EXPECT_FALSE(log.SetMode(0, dir.file("no/such/dir/log").c_str(), false));
    EXPECT_TRUE(log.SetMode(0, dir.file("log").c_str(), false));
    EXPECT_TRUE(log.HasFile());
}

TEST(ToLogFile, IndentationAndCounters) {
    keltest::TempDir dir;
    std::string path = dir.file("log.txt");
    {
        ToLogFile log(0, path.c_str(), false, 1024);
        log.Indent(1);
        log.Indent(-2);  // would go negative: unchanged
        EXPECT_EQ(log.Depth(), 1);
        // Depth goes from 1 to 3, which gives the three spaces before "three" and "x" in the
        // expected text.
        log.Indent(2);
        log.WriteIndentedLine("three");
        std::uint32_t counter = 5;
        // The counter supplies the tag number and is then advanced: 5, then 6, leaving 7.
        log.Write("first", &counter);
        log.NewLine();
        log.WriteLine("second", &counter);
        EXPECT_EQ(counter, 7u);
        log.WriteIndented("x");
        log.WriteFill('-', 4);
        log.NewLine();
        log.Write(nullptr);
        EXPECT_TRUE(log.Close());
        EXPECT_EQ(log.Depth(), 0);
    }
    EXPECT_EQ(keltest::readFile(path), "   three\nTag 5: first\nTag 6: second\n   x----\n");
}

TEST(ToLogFile, LongTextArrivesWholeThroughSeveralFlushes) {
    keltest::TempDir dir;
    std::string path = dir.file("log.txt");
    std::string text;
    for (int i = 0; i < 1000; ++i) text += static_cast<char>('a' + i % 26);
    {
        ToLogFile log(0, path.c_str(), false, 16);
        // The line and the fill make 1101 bytes for a 16-byte buffer.
        log.WriteLine(text.c_str());
        log.WriteFill('#', 100);
    }
    EXPECT_EQ(keltest::readFile(path), text + "\n" + std::string(100, '#'));
}

TEST(ToLogFile, RewriteOrAppend) {
    keltest::TempDir dir;
    std::string path = dir.file("log.txt");
    keltest::writeFile(path, "old\n");
    { ToLogFile log(0, path.c_str(), true, 64); log.WriteLine("appended"); }
    EXPECT_EQ(keltest::readFile(path), "old\nappended\n");
    { ToLogFile log(0, path.c_str(), false, 64); log.WriteLine("new"); }
    EXPECT_EQ(keltest::readFile(path), "new\n");
}

TEST(ToLogFile, ReopeningClosesThePreviousFileAfterFlushing) {
    keltest::TempDir dir;
    std::string first = dir.file("a.txt"), second = dir.file("b.txt");
    ToLogFile log(0, first.c_str(), false, 256);
    log.WriteLine("into a");
    // "into a" still fits the 256-byte buffer here, so Open must write it to the first file before
    // switching.
    EXPECT_TRUE(log.Open(second.c_str(), false));
    log.WriteLine("into b");
    log.Close();
    EXPECT_EQ(keltest::readFile(first), "into a\n");
    EXPECT_EQ(keltest::readFile(second), "into b\n");
}

TEST(ToLogFile, UnbufferedWritesReachTheFileAtOnce) {
    keltest::TempDir dir;
    std::string path = dir.file("log.txt");
    ToLogFile log(0, path.c_str(), false, 256);
    log.SetBuffered(false);
    log.Write("now");
    // Read while the log is still open, so neither Close() nor the destructor can have written the
    // text.
    EXPECT_EQ(keltest::readFile(path), "now");
    EXPECT_EQ(log.Pending(), 0u);
}

TEST(ToLogFile, DoesNotFollowAPlantedSymlink) {
    keltest::TempDir dir;
    std::string target = dir.file("target.txt"), link = dir.file("log.txt");
    keltest::writeFile(target, "precious\n");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    {
        // Opened for rewriting: following the link would truncate the target even before the first
        // write.
        ToLogFile log(0, link.c_str(), false, 64);
        EXPECT_FALSE(log.HasFile());
        log.WriteLine("overwrite?");
    }
    EXPECT_EQ(keltest::readFile(target), "precious\n");
}

TEST(ToLogFile, CreatedFileIsNotWorldWritable) {
    keltest::TempDir dir;
    std::string path = dir.file("log.txt");
    { ToLogFile log(0, path.c_str(), false, 64); }
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask covers the write bits of both group and others.
    EXPECT_EQ(st.st_mode & 0022, 0u);
}
