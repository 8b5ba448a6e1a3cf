/*
 * Checks conversion of text between UTF-8 and the encoding of the thread's locale, the errno
 * chosen for an exception in flight, and opening a file by its UTF-8 path. Most tests are tables
 * whose rows name a locale; a ScopedLocale installs it for one pass of the loop, and the converted
 * bytes are compared exactly. Output strings start with a marker text, which tells an overwritten
 * string from one left alone. The named locales must be installed on the machine, or ScopedLocale
 * throws and the test fails.
 */
#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/files/kelOpenFile.h"
#include "foundation/files/kelPathText.h"
#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "foundation/status/kelerrStatus.h"
#include "kelvornStatus.h"
#include "ScopedLocale.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* kUtf8Cafe = "caf\xC3\xA9";      // café
const char* kCp1252Cafe = "caf\xE9";
const char* kUtf8Euro = "\xE2\x82\xAC 5";   // € 5
// The euro sign is U+20AC but the single byte 0x80 in cp1252, so a conversion that merely widened
// or cut code points to bytes would fail here.
const char* kCp1252Euro = "\x80 5";
const char* kUtf8Han = "\xE6\x97\xA5";      // a character cp1252 lacks
const char* kUtf8Emoji = "x\xF0\x9F\x98\x80"; // four-byte form

struct ConvCase {
    const char* locale;
    // Each row is run both ways, so both texts must convert to each other without loss.
    const char* utf8;
    const char* local;
};

TEST(PathText, RoundTripsThroughTheLocale) {
    const ConvCase cases[] = {
        {"en_US.cp1252", kUtf8Cafe, kCp1252Cafe},
        {"en_US.cp1252", kUtf8Euro, kCp1252Euro},
        {"en_US.cp1252", "plain/ascii path", "plain/ascii path"},
        {"C.UTF-8", kUtf8Cafe, kUtf8Cafe},
        {"C.UTF-8", kUtf8Emoji, kUtf8Emoji},
        {"C.UTF-8", kUtf8Han, kUtf8Han},
    };
    for (const ConvCase& c : cases) {
        ScopedLocale locale(c.locale);
        std::string local = "stale", utf8 = "stale";
        // Fatal on failure, because the way back below takes this call's output as its input.
        ASSERT_EQ(Utf8ToLocal(c.utf8, false, local), 0) << c.locale << " " << c.utf8;
        EXPECT_EQ(local, c.local);
        ASSERT_EQ(LocalToUtf8(local.c_str(), false, utf8), 0);
        EXPECT_EQ(utf8, c.utf8);
        EXPECT_EQ(Utf8PathToLocal(c.utf8), c.local);
    }
}

TEST(PathText, ReplacingConvertsWhatItCan) {
    struct Case {
        const char* locale;
        const char* utf8;
        const char* local;
        // Counts replacement characters written, not bytes lost: the three bytes E6 97 A5 are one
        // valid character and give one '?', while the unfinished E2 82 gives two.
        std::size_t replaced;
    };
    // Some literals are split because a hex escape runs on through every hex digit after it:
    // without the split, the b after \xA5 would join the escape.
    const Case cases[] = {
        {"en_US.cp1252", kUtf8Cafe, kCp1252Cafe, 0},
        {"en_US.cp1252", "a\xE6\x97\xA5" "b\xE2\x82\xAC", "a?b\x80", 1},  // no CP1252 byte for the Han character
        {"C.UTF-8", "bad\xFF" "end", "bad?end", 1},
        {"C.UTF-8", "cut\xE2\x82", "cut??", 2},  // a sequence without its end: each byte
        {"C", kUtf8Cafe, "caf?", 1},
        {"C", "", "", 0},
    };
    for (const Case& c : cases) {
        ScopedLocale locale(c.locale);
        std::string out = "stale";
        EXPECT_EQ(Utf8ToLocalReplacing(c.utf8, '?', out), c.replaced) << c.locale << " " << c.utf8;
        EXPECT_EQ(out, c.local) << c.locale << " " << c.utf8;
    }
}

TEST(PathText, Failures) {
    struct Case {
        const char* locale;
        bool toLocal;  // Utf8ToLocal, else LocalToUtf8
        const char* text;
        bool asciiOnly;
        int result;
    };
    // The rows with C3 28 show that malformed input is reported as such even when asciiOnly is
    // set; notSupported is for well-formed text outside ASCII. C0 80 is an overlong zero and ED A0
    // 80 encodes the surrogate U+D800. The Han character is valid UTF-8, yet lacking a cp1252 form
    // gives the same code as a bad sequence.
    const Case cases[] = {
        {"C.UTF-8", true, "\xC3\x28", false, kelapalerr_invalidSequence},
        {"C.UTF-8", true, "\xC3\x28", true, kelapalerr_invalidSequence},
        {"C.UTF-8", true, "ok\xC0\x80", false, kelapalerr_invalidSequence},
        {"C.UTF-8", true, "\xED\xA0\x80", false, kelapalerr_invalidSequence},
        {"C.UTF-8", true, "\xC3\xA9", true, kelapalerr_notSupported},
        {"en_US.cp1252", true, kUtf8Han, false, kelapalerr_invalidSequence},
        {"C.UTF-8", false, "\xC3\x28", false, kelapalerr_invalidSequence},
        {"C.UTF-8", false, "\xC3\xA9", true, kelapalerr_notSupported},
        {"en_US.cp1252", false, kCp1252Cafe, true, kelapalerr_notSupported},
    };
    for (const Case& c : cases) {
        ScopedLocale locale(c.locale);
        std::string out = "unchanged";
        int rc = c.toLocal ? Utf8ToLocal(c.text, c.asciiOnly, out) : LocalToUtf8(c.text, c.asciiOnly, out);
        EXPECT_EQ(rc, c.result) << c.locale << " " << testing::PrintToString(std::string(c.text));
        // A failed conversion must not leave partial output, such as the "ok" ahead of C0 80.
        EXPECT_EQ(out, "unchanged");
    }
}

TEST(PathText, NullEmptyAndAscii) {
    std::string out = "unchanged";
    // Null succeeds and leaves the output as it was, whereas the empty string below succeeds and
    // clears it.
    EXPECT_EQ(Utf8ToLocal(nullptr, false, out), 0);
    EXPECT_EQ(out, "unchanged");
    EXPECT_EQ(LocalToUtf8(nullptr, true, out), 0);
    EXPECT_EQ(out, "unchanged");
    EXPECT_EQ(Utf8ToLocal("", true, out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(Utf8ToLocal("ab", true, out), 0);
    EXPECT_EQ(out, "ab");
    EXPECT_EQ(LocalToUtf8("cd", true, out), 0);
    EXPECT_EQ(out, "cd");
}

TEST(PathText, Utf8PathToLocalThrowsATranslatedStatus) {
    ScopedLocale locale("C.UTF-8");
    try {
        Utf8PathToLocal("bad\xFF");
        // Reached only when nothing was thrown; an exception of another type leaves the test body
        // and fails it too.
        FAIL() << "no exception";
    } catch (const nZOVURA000::cExceptionBase& e) {
        const cEnsStatus& s = e.GetStatus();
        EXPECT_TRUE(s.IsFatal());
        EXPECT_EQ(s.GetCode(), kelapalerr_invalidSequence);
        EXPECT_EQ(s.GetKind(), cEnsStatus::kKindSystemService);
        // These three values are pinned as literals, so raising the status with different ones
        // fails here even when the error code is still right.
        EXPECT_EQ(s.GetComponent(), 5u);
        EXPECT_EQ(s.GetFileId(), 1u);
        EXPECT_EQ(s.GetLine(), 81u);
    }
}

TEST(TranslateExceptionToErrno, MapsTheExceptionInFlight) {
    struct Case {
        const char* name;
        void (*raise)();
        int expected;
    };
    // Only the kelvornErrOutOfMemory status and bad_alloc give ENOMEM. The rest fall to ENOENT,
    // including a kelerr::Exception made from kelapalerr_memoryFull and a thrown int.
    const Case cases[] = {
        {"out of memory status", [] { throw nZOVURA000::cExceptionBase(1, 1, 1, kelvornErrOutOfMemory); }, ENOMEM},
        {"other status", [] { throw nZOVURA000::cExceptionBase(1, 1, 1, kelvornErrAliasFileOpen); }, ENOENT},
        {"internal status", [] { throw nZOVURA000::cExceptionBase(1, 1, 1); }, ENOENT},
        {"bad_alloc", [] { throw std::bad_alloc(); }, ENOMEM},
        {"runtime_error", [] { throw std::runtime_error("x"); }, ENOENT},
        {"kelerr exception", [] { throw kelerr::Exception(kelerr::Status(kelapalerr_memoryFull)); }, ENOENT},
        {"non-standard", [] { throw 42; }, ENOENT},
    };
    for (const Case& c : cases) {
        errno = 0;
        try {
            c.raise();
        } catch (...) {
            // Takes no argument, so it must run inside the handler, while the exception is still
            // the current one.
            TranslateExceptionToErrno();
        }
        EXPECT_EQ(errno, c.expected) << c.name;
    }
}

class OpenUtf8PathTest : public ::testing::Test {
protected:
    keltest::TempDir dir;
};

TEST_F(OpenUtf8PathTest, CreatesTheFileUnderItsLocalName) {
    struct Case {
        const char* locale;
        const char* utf8Name;
        const char* localName;
    };
    const Case cases[] = {
        {"C.UTF-8", kUtf8Cafe, kUtf8Cafe},
        {"en_US.cp1252", kUtf8Cafe, kCp1252Cafe},
        {"en_US.cp1252", kUtf8Euro, kCp1252Euro},
    };
    for (const Case& c : cases) {
        ScopedLocale locale(c.locale);
        // A new directory for each row, so O_EXCL cannot meet an earlier row's file and the stat
        // below can only find this one's.
        keltest::TempDir sub;
        std::string path = sub.path() + "/" + c.utf8Name;
        int fd = OpenUtf8Path(path.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0600);
        ASSERT_GE(fd, 0) << c.locale << " " << path;
        // The flags passed above lack O_CLOEXEC, so OpenUtf8Path has to set it by itself.
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor must not leak into programs started later";
        ::close(fd);
        struct stat st;
        // stat takes the bytes as they are, which proves the name on disk: in cp1252 the file must
        // be caf followed by the one byte E9.
        EXPECT_EQ(::stat((sub.path() + "/" + c.localName).c_str(), &st), 0) << c.locale;
    }
}

TEST_F(OpenUtf8PathTest, FailuresSetErrno) {
    ScopedLocale locale("en_US.cp1252");
    struct Case {
        // Owns its text, since the rows are joined at run time and a pointer into such a temporary
        // would dangle.
        std::string path;
        int flags;
        int error;
    };
    // In the first two rows the directory exists and O_CREAT is set, so ENOENT comes from the
    // failed conversion and not from the file system. The last two convert and fail in the open
    // itself.
    const Case cases[] = {
        {dir.path() + "/bad\xC3\x28", O_CREAT | O_WRONLY, ENOENT},
        {dir.path() + "/" + kUtf8Han, O_CREAT | O_WRONLY, ENOENT},  // no cp1252 form
        {dir.path() + "/missing/file", O_RDONLY, ENOENT},
        {dir.path(), O_WRONLY, EISDIR},
    };
    for (const Case& c : cases) {
        // Cleared so that the ENOENT of an earlier row cannot pass for this one's.
        errno = 0;
        EXPECT_EQ(OpenUtf8Path(c.path.c_str(), c.flags, 0600), -1) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
    }
}

}  // namespace
