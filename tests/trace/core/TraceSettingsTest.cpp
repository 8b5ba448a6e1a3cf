// The settings file "vornTrace.ini": parsing, and rebuilding a missing or
// bad file from the template.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <cctype>
#include <set>
#include <string>

#include "support/TestSupport.h"
#include "trace/engine/tEnsTraceSettings.h"

using namespace nVORNTRACE000;

namespace {

// Compares only the beginning, because the template ends with the time of its rebuilding, which
// differs from run to run.
bool IsTemplate(const std::string& text) {
    return text.rfind("; Trace settings:\n\nenable=0            ;", 0) == 0;
}

// Collects the ids that are switched on one by one. When all components are selected the single
// flags stay off, so the set is empty and allComponents has to be checked beside it.
std::set<int> Components(const tEnsTraceSettings& s) {
    std::set<int> ids;
    for (int i = 0; i < int(kTraceComponentCount); ++i)
        if (s.components[i]) ids.insert(i);
    return ids;
}

class TraceSettingsTest : public ::testing::Test {
protected:
    keltest::TempDir dir_;
    std::string path_ = dir_.file("vornTrace.ini");
};

// A file is accepted or rejected as a whole: one bad line brings back the defaults for every
// setting and replaces the file, even if earlier lines were fine. In the last row enable=1 is lost
// because the line feed right after "]" counts as a list piece that is no number; a comment after
// the bracket or the end of the file avoids this.
TEST_F(TraceSettingsTest, FileContentDecidesTheSettings) {
    struct Case {
        const char* content;
        bool good;  // false: the file is rebuilt and the defaults apply
        bool enable = false;
        std::set<int> components = {};
        int depth = 100;
        bool duration = false;
        bool directWrite = false;
    } cases[] = {
        {"enable=1\ncomponents=[3, 8]    ; c\n", true, true, {3, 8}},
        {"enable=1\ncomponents=[]       ; all\n", true, true, {}},
        {"enable=1\ncomponents=[1,2] ; c\n", true, true, {1, 2}},
        {"enable=1\ncomponents=[1,2]", true, true, {1, 2}},  // last line without line feed
        {"enable=1\ncomponents=[0,31] ; c\n", true, true, {0, 31}},
        {"depth=7\nduration=1\ndirectWrite=1\nenable=1", true, true, {}, 7, true, true},
        {"depth=-5\n", true, false, {}, -5},
        {"enable=  2 ; leading blanks\n", true, true},
        {"; components=[99]\nenable=1\n", true, true},  // comment line holding '='
        {"no key here\n\nenable=1\n", true, true},
        {"components=[1,2]\n", false},  // the line feed is a piece that is no number
        {"components=[40] ; c\n", false},
        {"components=[-1] ; c\n", false},
        {"components=[x] ; c\n", false},
        {"enable=yes\n", false},
        {"enable =1\n", false},  // blank before '='
        {"unknown=1\n", false},
        {"enable=", false},      // no value
        {"enable==1\n", false},  // value ends at the next '='
        {"depth=many\n", false},
        {"enable=1\ncomponents=[3]\n", false},
    };
    for (const Case& c : cases) {
        keltest::writeFile(path_, c.content);
        tEnsTraceSettings s;
        // Starts from the opposite of the expected value, so a reader that leaves the field alone
        // can't pass.
        s.enable = !c.enable;  // must be overwritten
        ReadTraceSettingsFile(path_, s);
        SCOPED_TRACE(c.content);
        EXPECT_EQ(std::string(s.path), path_);
        EXPECT_EQ(s.enable, c.enable);
        EXPECT_EQ(s.allComponents, c.components.empty());
        EXPECT_EQ(Components(s), c.components);
        EXPECT_EQ(s.depth, c.depth);
        EXPECT_EQ(s.duration, c.duration);
        EXPECT_EQ(s.directWrite, c.directWrite);
        // Reading must not touch a good file, so its text is compared in full, while a bad one has
        // to have become the template.
        const std::string after = keltest::readFile(path_);
        if (c.good)
            EXPECT_EQ(after, c.content);
        else
            EXPECT_TRUE(IsTemplate(after)) << after;
    }
}

TEST_F(TraceSettingsTest, MissingFileIsCreatedFromTheTemplateWithPrivateWriteMode) {
    tEnsTraceSettings s;
    ReadTraceSettingsFile(path_, s);
    EXPECT_FALSE(s.enable);
    EXPECT_TRUE(s.allComponents);

    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The mask 07777 also covers the set-id and sticky bits, so the mode must be exactly read and
    // write for the owner and read for the rest.
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    const std::string text = keltest::readFile(path_);
    const std::string fixed =
        "; Trace settings:\n"
        "\n"
        "enable=0            ; If set to 0, disable all tracing. If set to 1, enable tracing.\n"
        "components=[]       ; An array of components to trace, e.g. [1,2,3]. Leave blank for all components.\n"
        "duration=0          ; If set to 0, do not log the function duration. If set to 1, log the function duration.\n"
        "depth=100           ; The number of traces to log (in memory or per file on disk).\n"
        "directWrite=0       ; If set to 0, logs to a circular buffer in memory. If set to 1, flushes each trace entry to disk immediately, split across multiple files.\n"
        "\n"
        "; If file becomes corrupted, delete file and it will be recreated.\n"
        "; Last rebuilt at: ";
    // Has to hold before the stamp is cut off below, since the stamp is found by the length of the
    // fixed text.
    ASSERT_EQ(text.substr(0, fixed.size()), fixed);
    // "%Y-%m-%d %H:%M:%S" and no final line feed.
    const std::string stamp = text.substr(fixed.size());
    // The loop indexes a 19-character pattern with the position in the stamp, so the length is
    // settled first.
    ASSERT_EQ(stamp.size(), 19u) << stamp;
    for (size_t i = 0; i < stamp.size(); ++i) {
        const char expected = std::string("dddd-dd-dd dd:dd:dd")[i];
        if (expected == 'd')
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(stamp[i]))) << stamp;
        else
            EXPECT_EQ(stamp[i], expected) << stamp;
    }

    // The template itself reads back as the defaults and stays as it is.
    tEnsTraceSettings again;
    ReadTraceSettingsFile(path_, again);
    EXPECT_FALSE(again.enable);
    EXPECT_EQ(keltest::readFile(path_), text);
}

// The rebuild must put a new regular file in place of the link. Opening the path for writing would
// follow the link and overwrite the file it points to, whose text is compared afterwards.
TEST_F(TraceSettingsTest, RebuildReplacesAPlantedSymlinkInsteadOfWritingThroughIt) {
    const std::string victim = dir_.file("victim.txt");
    keltest::writeFile(victim, "enable=maybe\n");
    ASSERT_EQ(symlink(victim.c_str(), path_.c_str()), 0);

    tEnsTraceSettings s;
    ReadTraceSettingsFile(path_, s);
    EXPECT_FALSE(s.enable);
    EXPECT_EQ(keltest::readFile(victim), "enable=maybe\n");
    EXPECT_FALSE(std::filesystem::is_symlink(path_));
    EXPECT_TRUE(IsTemplate(keltest::readFile(path_)));
}

// The bad value forces a rebuild. The folder may then hold the settings file and nothing else, so
// any file used on the way has to be renamed or removed.
TEST_F(TraceSettingsTest, RebuildLeavesNoTemporaryFileBehind) {
    keltest::writeFile(path_, "enable=yes\n");
    tEnsTraceSettings s;
    ReadTraceSettingsFile(path_, s);
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

// When the file can be neither read nor created, the caller still gets a complete set of defaults
// and tracing stays off.
TEST_F(TraceSettingsTest, UnusablePathGivesTheDefaultsWithoutAFile) {
    struct Case {
        std::string path;
    } cases[] = {
        {""},
        {dir_.file("missing-folder/vornTrace.ini")},
        {dir_.file(std::string(250, 'a'))},  // 260 characters or more
    };
    for (const Case& c : cases) {
        tEnsTraceSettings s;
        // Values other than the defaults, to show that they are reset even when no file could be
        // read.
        s.enable = true;
        s.depth = 3;
        ReadTraceSettingsFile(c.path, s);
        EXPECT_FALSE(s.enable) << c.path;
        EXPECT_EQ(s.depth, 100) << c.path;
        EXPECT_FALSE(std::filesystem::exists(c.path)) << c.path;
    }
    tEnsTraceSettings s;
    ReadTraceSettingsFile(std::string(300, 'a'), s);
    // A path that is too long is left empty rather than cut, since a cut path would name a
    // different file.
    EXPECT_EQ(std::string(s.path), "");
}

// "enable=1 ;" and 245 blanks make exactly 255 characters, so "xx=1" starts the second piece and
// is parsed as a line of its own. The comment sign of the first piece doesn't carry over, and the
// unknown key rejects the whole file. Comments in the settings file therefore have to keep their
// lines short.
TEST_F(TraceSettingsTest, OverlongLineIsReadIn255CharacterPieces) {
    // The second piece of the line starts after 255 characters and holds a
    // key the parser does not know.
    std::string line = "enable=1 ;" + std::string(245, ' ') + "xx=1\n";
    keltest::writeFile(path_, line);
    tEnsTraceSettings s;
    ReadTraceSettingsFile(path_, s);
    EXPECT_FALSE(s.enable);
    EXPECT_TRUE(IsTemplate(keltest::readFile(path_)));
}

}  // namespace

namespace {

// The log folder may be shared by every user: a settings file others could
// have planted or changed turns no tracing on.
TEST_F(TraceSettingsTest, FileOthersCouldChangeIsNotRead) {
    const std::string enabling = "enable=1\ncomponents=[3]\n";
    const std::string victim = dir_.file("elsewhere.ini");
    keltest::writeFile(victim, enabling);
    const struct {
        const char* what;
        // The assertions inside these functions end only the function itself, not the test, so the
        // checks further down still run.
        std::function<void()> plant;
    } cases[] = {
        {"a link", [&] { ASSERT_EQ(::symlink(victim.c_str(), path_.c_str()), 0); }},
        {"writable by others",
         [&] {
             keltest::writeFile(path_, enabling);
             // The mode is set in a separate step because the mask of the process may take bits
             // away when a file is created.
             ASSERT_EQ(::chmod(path_.c_str(), 0666), 0);
         }},
    };
    for (const auto& c : cases) {
        // Clears what the round before left behind, as symlink() fails on a name that exists.
        // Removing a link leaves its target alone.
        std::filesystem::remove(path_);
        c.plant();
        tEnsTraceSettings s;
        ReadTraceSettingsFile(path_, s);
        EXPECT_FALSE(s.enable) << c.what;
        EXPECT_EQ(keltest::readFile(victim), enabling) << c.what;
        // Rebuilt in place of what was there, writable by its owner only.
        struct stat info {};
        // lstat looks at the entry itself; stat would follow a link that was left in place and
        // report the regular file behind it.
        ASSERT_EQ(::lstat(path_.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode)) << c.what;
        EXPECT_EQ(info.st_mode & 0777, 0644u) << c.what;
        EXPECT_TRUE(IsTemplate(keltest::readFile(path_))) << c.what;
    }
}

// In a folder with mode 0777 any user can rename or delete the file, so its content proves nothing
// about who wrote it. The reader falls back to the defaults and doesn't rebuild there either. With
// the sticky bit, only the owner of the file or folder, or root, can do that, and the same file is
// accepted.
TEST_F(TraceSettingsTest, FolderOthersMayWriteToIsNeitherReadNorWritten) {
    keltest::writeFile(path_, "enable=1\n");
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
    tEnsTraceSettings s;
    ReadTraceSettingsFile(path_, s);
    EXPECT_FALSE(s.enable);
    EXPECT_EQ(keltest::readFile(path_), "enable=1\n");
    ASSERT_EQ(::chmod(dir_.path().c_str(), 01777), 0);
    // Reads into the same settings object, so enable has to change from false to true, and the
    // first call must have left the file as it was.
    ReadTraceSettingsFile(path_, s);
    EXPECT_TRUE(s.enable) << "a sticky folder keeps others from replacing the file";
}

// As root: a settings file user nobody placed in a shared (sticky) folder
// is not read, and cannot be replaced either.
TEST_F(TraceSettingsTest, FileOfAnotherUserIsNotRead) {
    // Only root can give a file to another user, so the test is skipped for anyone else.
    if (!keltest::isRoot()) GTEST_SKIP() << "needs root to act as user nobody";
    // A sticky folder is acceptable by itself, as the test before shows, so the refusal here comes
    // down to the owner of the file.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 01777), 0);
    keltest::writeFile(path_, "enable=1\n");
    ASSERT_EQ(::chown(path_.c_str(), 65534, 65534), 0);
    tEnsTraceSettings s;
    ReadTraceSettingsFile(path_, s);
    EXPECT_FALSE(s.enable);
}

}  // namespace
