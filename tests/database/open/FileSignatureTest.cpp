/*
 * Checks how the state of a file is put into text or numbers: a CRC-32 for plain files, and time,
 * size and sometimes baud rate for database sources. Each test writes files into a folder of its
 * own and, where time matters, sets a fixed modification time, so that the expected text can be
 * worked out by hand. For arxml sources the signature is taken over a whole folder, and the last
 * test covers the listing of files by extension.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <random>
#include <string>

#include "database/open/FileSignature.h"
#include "kelvornStatus.h"
#include "support/TestSupport.h"

using namespace kelvorndb;

namespace {

// Computes the CRC with Python's zlib as an independent reference. The path stands in single
// quotes in the command, so it must not contain one; the newline that print adds is cut off.
std::string pythonCrc(const std::string& path) {
    int status = -1;
    std::string out = keltest::runCommand(
        "/usr/bin/python3 -c \"import sys,zlib; print('%08x' % zlib.crc32(open(sys.argv[1],'rb').read()))\" '" +
            path + "'",
        &status);
    EXPECT_EQ(status, 0);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

void setModificationTime(const std::string& path, time_t seconds, long nanoseconds) {
    struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::string signatureText(bool isDatabaseFile, uint64_t baud, const std::string& path, uint32_t length,
                          cEnsStatus& status) {
    // Filled with 'x' and read back up to the first zero byte, so an empty result means that a
    // terminator was written at the start, and a buffer left untouched shows up as a row of x.
    std::string buffer(length, 'x');
    getSignatureText(isDatabaseFile, baud, path.c_str(), buffer.data(), length, status);
    return buffer.c_str();
}

}  // namespace

TEST(FileSignature, CrcAgreesWithZlib) {
    keltest::TempDir dir;
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string large(1 << 20, '\0');
    for (char& c : large) c = static_cast<char>(random());
    // The lengths are 0, 3, 100, 101 and 1048576 bytes; the 0xff bytes would reveal a sign
    // extension in the table lookup.
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {{"abc", "abc"}, {"empty", ""}, {"hundred", std::string(100, 'z')},
                 {"odd", std::string(101, '\xff')}, {"large", large}};
    for (const Case& c : cases) {
        std::string path = dir.file(c.name);
        keltest::writeFile(path, c.content);
        cEnsStatus status;
        // Nine bytes are the least that fit: eight hex digits and the terminator.
        std::string text = signatureText(false, 0, path, 9, status);
        EXPECT_TRUE(status.IsEmpty()) << c.name;
        EXPECT_EQ(text, pythonCrc(path)) << c.name;
    }
}

TEST(FileSignature, CrcFailures) {
    keltest::TempDir dir;
    keltest::writeFile(dir.file("f"), "abc");
    cEnsStatus small;
    signatureText(false, 0, dir.file("f"), 8, small);
    EXPECT_EQ(small.GetCode(), kelvornErrBadArgument);
    cEnsStatus missing;
    signatureText(false, 0, dir.file("missing"), 9, missing);
    EXPECT_EQ(missing.GetCode(), kelvornErrFileOpen);
    EXPECT_TRUE(missing.IsFatal());
}

TEST(FileSignature, SourceForms) {
    keltest::TempDir dir;
    std::string dbc = dir.file("net.dbc"), ldf = dir.file("net.ldf");
    keltest::writeFile(dbc, std::string(300, 'a'));
    keltest::writeFile(ldf, std::string(70000, 'b'));
    setModificationTime(dbc, 1700000000, 123456789);
    setModificationTime(ldf, 1700000000, 123456789);
    // The time is one 64-bit count of nanoseconds, printed as its upper and lower 32 bits.
    const uint64_t ns = 1700000000ULL * 1000000000ULL + 123456789ULL;
    char expectedTime[32];
    std::snprintf(expectedTime, sizeof expectedTime, "%08x-%08x", static_cast<unsigned>(ns >> 32),
                  static_cast<unsigned>(ns));

    cEnsStatus status;
    // Five groups of eight digits and four dashes make 44 characters, 45 with the terminator. 300
    // bytes are 0x12c and 500000 baud are 0x7A120; time and size are in lower case, the baud rate
    // in upper case.
    EXPECT_EQ(signatureText(true, 500000, dbc, 45, status), std::string(expectedTime) + "-0000012c-00000000-0007A120");
    // A baud rate beyond 32 bits fills both of its groups: 0x123456789AB becomes 00000123 and
    // 456789AB.
    EXPECT_EQ(signatureText(true, 0x123456789ABULL, dbc, 64, status),
              std::string(expectedTime) + "-0000012c-00000123-456789AB");
    // An ldf signature ends after the size, 70000 or 0x11170, and drops the baud rate passed in.
    EXPECT_EQ(signatureText(true, 500000, ldf, 45, status), std::string(expectedTime) + "-00011170");
    EXPECT_TRUE(status.IsEmpty());

    cEnsStatus small;
    // One byte too few gives an error and an empty text, not a shortened signature.
    EXPECT_EQ(signatureText(true, 0, dbc, 44, small), "");
    EXPECT_EQ(small.GetCode(), kelvornErrBadArgument);
    cEnsStatus missing;
    EXPECT_EQ(signatureText(true, 0, dir.file("gone.dbc"), 45, missing), "");
    EXPECT_EQ(missing.GetCode(), kelvornErrFileOpen);
}

TEST(FileSignature, AutosarSignatureCoversTheWholeFolder) {
    keltest::TempDir dir;
    std::string first = dir.file("a.arxml"), second = dir.file("B.ARXML");
    keltest::writeFile(first, std::string(10, 'x'));
    keltest::writeFile(dir.file("notes.txt"), std::string(1000, 'x'));
    setModificationTime(first, 1000, 0);
    SourceSignature before;
    ASSERT_EQ(getFileSignatureOfSource(first, before), 0);
    EXPECT_EQ(before.size, 10u);
    EXPECT_EQ(before.time, 1000LL * 1000000000LL);

    // The second file is not named in the call below, yet it counts: sizes add up, 10 + 5 = 15,
    // and the latest time wins. Its extension matches despite the capitals, while notes.txt stays
    // out.
    keltest::writeFile(second, std::string(5, 'y'));
    setModificationTime(second, 2000, 5);
    SourceSignature after;
    ASSERT_EQ(getFileSignatureOfSource(first, after), 0);
    EXPECT_EQ(after.size, 15u);
    EXPECT_EQ(after.time, 2000LL * 1000000000LL + 5);

    keltest::TempDir empty;
    SourceSignature none;
    // A folder without any arxml file is no error, even though the named file does not exist; the
    // size is 0.
    EXPECT_EQ(getFileSignatureOfSource(empty.file("x.arxml"), none), 0);
    EXPECT_EQ(none.size, 0u);
}

TEST(FileSignature, ListFilesWithExtension) {
    keltest::TempDir dir;
    keltest::writeFile(dir.file("a.dbc"), "");
    keltest::writeFile(dir.file("b.DBC"), "");
    keltest::writeFile(dir.file(".dbc"), "");  // not longer than ".dbc"
    keltest::writeFile(dir.file("c.ldf"), "");
    keltest::writeFile(dir.file("sub.dbc/inner"), "");  // a folder named like a file
    std::vector<std::string> files;
    // With true the case of the extension must match, so b.DBC is left out.
    listFilesWithExtension(dir.path(), "dbc", true, files);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], dir.file("a.dbc"));
    listFilesWithExtension(dir.path() + "/", "dbc", false, files);
    // a.dbc and b.DBC: the list is replaced on each call, otherwise the entry of the first call
    // would make it three.
    EXPECT_EQ(files.size(), 2u);
    listFilesWithExtension(dir.path(), "", true, files);
    // An empty extension takes every regular file, here a.dbc, b.DBC, .dbc and c.ldf, but not the
    // folder.
    EXPECT_EQ(files.size(), 4u);
    listFilesWithExtension(dir.file("missing"), "dbc", true, files);
    EXPECT_TRUE(files.empty());
}
