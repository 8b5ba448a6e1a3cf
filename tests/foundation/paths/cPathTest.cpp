/*
 * Checks paths joined from components, copied into caller buffers, converted to the locale's
 * encoding, and built from a folder kind. Expected failures run through ThrownStatus, and
 * ExpectRaisedAt compares the returned status in full, down to the line number it carries. The
 * folder tests work below a temporary sysroot, and some set further environment variables for
 * their own duration. The locale tests switch the locale of the whole process and put it back at
 * their end.
 */
#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "foundation/paths/cPath.h"
#include "foundation/paths/cSysqWrapper.h"
#include "foundation/status/kelerrStatus.h"
#include "foundation/paths/PathFailure.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <unistd.h>

using qvpath::cPath;

namespace {

// The cast makes the value negative, which is how it compares with the signed result of GetCode.
constexpr int32_t kBufferTooSmall = static_cast<int32_t>(0xBFF63258u);
constexpr int32_t kNullBuffer = static_cast<int32_t>(0xBFF63259u);

// Component and file id are fixed, as the failures checked here share them. If the call did not
// throw, ThrownStatus hands over a default status, and it is left to these comparisons to notice.
void ExpectRaisedAt(const cEnsStatus& status, uint32_t kind, int32_t code, uint32_t line) {
    EXPECT_TRUE(status.IsFatal());
    EXPECT_EQ(status.GetKind(), kind);
    EXPECT_EQ(status.GetCode(), code);
    EXPECT_EQ(status.GetComponent(), 22u);
    EXPECT_EQ(status.GetFileId(), 1u);
    EXPECT_EQ(status.GetLine(), line);
}

// Blanks around a component and a slash at its end are trimmed, but a leading slash stays, so "a"
// and "/x" give "a//x". A start of "/" is trimmed to nothing, so "etc" then gets no separator,
// while an empty component after "a" still adds one.
TEST(cPathAppend, JoinsTrimmedComponents) {
    struct Case { const char* start; const char* component; const char* result; };
    const Case cases[] = {
        {"", "/var/lib", "/var/lib"},
        {"/var/lib/kel-vorn", "log/", "/var/lib/kel-vorn/log"},
        {"/var/lib/kel-vorn/", " log \n", "/var/lib/kel-vorn/log"},
        {"a", "/x", "a//x"},
        {"/", "etc", "etc"},
        {"a", "", "a/"},
        {"/opt", "caf\xC3\xA9", "/opt/caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        cPath path;
        // An empty start stands for a path that nothing was appended to yet.
        if (*c.start) path.Append(c.start);
        EXPECT_EQ(path.Append(c.component).GetPath(), c.result) << c.start << " + " << c.component;
    }
}

TEST(cPathAppend, InvalidTextIsAnInternalErrorAndKeepsThePath) {
    // In order: a lead byte without its continuation byte, a byte that UTF-8 never uses, an
    // encoded surrogate, and an embedded NUL. The last needs the explicit length 7, or the string
    // would end after "in".
    const std::string bad[] = {"\xC3\x28", "ok\xFF", "\xED\xA0\x80", std::string("in\0side", 7)};
    for (const std::string& component : bad) {
        cPath path;
        path.Append("/var/lib");
        ExpectRaisedAt(ThrownStatus([&] { path.Append(component); }), cEnsStatus::kKindInternal, 1, 513);
        // The component has to be checked before the path is changed, so a failed Append leaves
        // the old text usable.
        EXPECT_EQ(path.GetPath(), "/var/lib");
    }
}

TEST(cPathCopy, BufferMustHoldTextAndNul) {
    cPath path;
    path.Append("/var/lib/kel-vorn");
    // 17 characters and the NUL make 18.
    const size_t needed = path.GetPath().size() + 1;
    // The text is plain ASCII, so both copy functions must give the same bytes and the same
    // failures.
    for (bool local : {false, true}) {
        auto copy = [&](char* buffer, size_t size) {
            local ? path.CopyLocalPath(buffer, size) : path.CopyPath(buffer, size);
        };
        // Four spare bytes of 'x' follow the 18 needed; index 18 is the first that the copy must
        // leave alone.
        std::string buffer(needed + 4, 'x');
        copy(buffer.data(), needed);
        EXPECT_STREQ(buffer.c_str(), "/var/lib/kel-vorn");
        EXPECT_EQ(buffer[needed], 'x') << "nothing written past the NUL";

        // One byte short, with room for the text but not for the NUL. Nothing may be copied then,
        // not even a part.
        std::string shorter(needed - 1, 'x');
        ExpectRaisedAt(ThrownStatus([&] { copy(shorter.data(), shorter.size()); }), cEnsStatus::kKindUser,
                       kBufferTooSmall, 76);
        EXPECT_EQ(shorter, std::string(needed - 1, 'x'));
        // The size is checked before the pointer: null with size 0 counts as too small, and only
        // null with a sufficient size gives the null buffer code.
        ExpectRaisedAt(ThrownStatus([&] { copy(nullptr, 0); }), cEnsStatus::kKindUser, kBufferTooSmall, 76);
        ExpectRaisedAt(ThrownStatus([&] { copy(nullptr, needed); }), cEnsStatus::kKindUser, kNullBuffer, 71);
    }
}

// Runs with the locale switched for the test's duration.
class LocaleScope {
public:
    // The name is copied into m_old because a later setlocale call may overwrite the string
    // returned here. The body runs after that copy, so the old name is saved before the switch. An
    // unknown locale returns null, leaves the current one in force and makes ok() false.
    explicit LocaleScope(const char* name) : m_old(std::setlocale(LC_ALL, nullptr)) { m_ok = std::setlocale(LC_ALL, name); }
    ~LocaleScope() { std::setlocale(LC_ALL, m_old.c_str()); }
    bool ok() const { return m_ok; }

private:
    std::string m_old;
    bool m_ok = false;
};

// The "C" locale has no form for the accented letter, so the conversion must throw rather than
// drop or replace it.
TEST(cPathLocal, ConversionFailureBecomesSystemError) {
    LocaleScope locale("C");
    ASSERT_TRUE(locale.ok());
    cPath path;
    path.Append("/opt/caf\xC3\xA9");
    ExpectRaisedAt(ThrownStatus([&] { path.GetLocalPath(); }), cEnsStatus::kKindSystemService,
                   kelapalerr_invalidSequence, 59);
    char buffer[64];
    ExpectRaisedAt(ThrownStatus([&] { path.CopyLocalPath(buffer, sizeof buffer); }), cEnsStatus::kKindSystemService,
                   kelapalerr_invalidSequence, 59);
    // Plain ASCII still converts in the same locale, so it is the character that fails and not the
    // locale.
    cPath ascii;
    EXPECT_EQ(ascii.Append("/opt/plain").GetLocalPath(), "/opt/plain");
}

TEST(cPathLocal, RoundTripsThroughAUtf8Locale) {
    LocaleScope locale("C.UTF-8");
    if (!locale.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
    cPath path;
    path.Append("/opt").AppendLocal("caf\xC3\xA9/");
    EXPECT_EQ(path.GetPath(), "/opt/caf\xC3\xA9");
    EXPECT_EQ(path.GetLocalPath(), "/opt/caf\xC3\xA9");
}

// The order of the members matters: root takes its value from temp, and the wrapper is built when
// KELVORN_SYSROOT is already set.
class FolderKinds : public ::testing::Test {
protected:
    keltest::TempDir temp;
    keltest::ScopedEnv root{"KELVORN_SYSROOT", temp.path()};
    qvpath::cSysqWrapper wrapper;
};

TEST_F(FolderKinds, KindsOutsideTheTableAreInternalErrors) {
    for (int kind : {24, 1000, -1}) {
        cEnsStatus status = ThrownStatus([&] { cPath path(kind, wrapper); });
        ExpectRaisedAt(status, cEnsStatus::kKindInternal, 1, 171);
    }
}

TEST_F(FolderKinds, TempAndSharedKindsFollowTheirFolders) {
    // Set after the wrapper was built, yet kind 13 must follow it: TMPDIR counts at the time the
    // path is built. The slash at its end must not double, nor the one in share.dir.
    keltest::ScopedEnv tmpdir("TMPDIR", temp.file("scratch/"));
    EXPECT_EQ(cPath(13, wrapper).GetPath(), temp.file("scratch/kel-vorn"));
    keltest::writeFile(temp.file("etc/kelware/share/share.dir"), temp.file("maker") + "/\n");
    EXPECT_EQ(cPath(7, wrapper).GetPath(), temp.file("maker/errors/English"));
    EXPECT_EQ(cPath(10, wrapper).GetPath(), temp.file("maker/errors/Japanese"));
    EXPECT_EQ(cPath(17, wrapper).GetPath(), temp.file("home/zorize"));
}

TEST_F(FolderKinds, UserConfigKindsCreateOnlyWhereTheTableSays) {
    keltest::ScopedEnv xdg("XDG_CONFIG_HOME", temp.file("cfg"));
    // Kind 21 has to come before kind 2, as both name the same folder and kind 2 creates it.
    EXPECT_EQ(cPath(21, wrapper).GetPath(), temp.file("cfg/kel-vorn"));
    EXPECT_NE(access(temp.file("cfg").c_str(), F_OK), 0) << "kind 21 creates nothing";
    EXPECT_EQ(cPath(2, wrapper).GetPath(), temp.file("cfg/kel-vorn"));
    EXPECT_EQ(access(temp.file("cfg/kel-vorn").c_str(), F_OK), 0);
    EXPECT_EQ(cPath(15, wrapper).GetPath(), temp.file("cfg/kel-vorn"));
}

TEST_F(FolderKinds, CreationFailureBecomesSystemError) {
    // A plain file stands where the parent folder should be, so kind 2 cannot create its folder.
    // Kind 21 only composes the name and succeeds.
    keltest::writeFile(temp.file("file"), "x");
    keltest::ScopedEnv xdg("XDG_CONFIG_HOME", temp.file("file"));
    ExpectRaisedAt(ThrownStatus([&] { cPath path(2, wrapper); }), cEnsStatus::kKindSystemService, kelapalerr_osFault, 59);
    EXPECT_EQ(cPath(21, wrapper).GetPath(), temp.file("file/kel-vorn"));
}

TEST_F(FolderKinds, CreateDirectoriesReportsExistingAndFailures) {
    // Starts as true so that the false below proves the call wrote it.
    bool existed = true;
    EXPECT_EQ(wrapper.CreateDirectories(temp.file("a/b/c").c_str(), &existed), 0);
    EXPECT_FALSE(existed);
    EXPECT_EQ(wrapper.CreateDirectories(temp.file("a/b/c").c_str(), &existed), 0);
    EXPECT_TRUE(existed);
    keltest::writeFile(temp.file("a/f"), "x");
    try {
        // A plain file at the full path is a collision, not an existing folder. The second
        // argument may be null when the caller does not want the answer.
        wrapper.CreateDirectories(temp.file("a/f").c_str(), nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const kelerr::Exception& failure) {
        EXPECT_EQ(failure.GetCode(), kelapalerr_objectNameCollision);
        EXPECT_NE(std::strstr(failure.what(), "path exist but not a dir"), nullptr) << failure.what();
    }
}

}  // namespace
