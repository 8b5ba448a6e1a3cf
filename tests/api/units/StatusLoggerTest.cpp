// The circular error log: its fixed-width layout, the switches in its
// header, and the wrap after the row limit.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "api/status/cStatusLogger.h"
#include "support/TestSupport.h"

namespace {

using nVORNAPI120::cStatusLogger;
using nVORNAPI120::InsertProgramName;
using nVORNAPI120::kLogTypeInternal;
using nVORNAPI120::kLogTypeUser;

// Header lines and rows share this length, closing blank and newline included, so the slot with
// index i starts at kFirstRow + i * kLine.
constexpr int kLine = cStatusLogger::kLineSize;
// One header line: rows start at 768 + 128.
constexpr size_t kFirstRow = 896;

// The offset counts from the start of the text passed in, be it the whole file or one row cut out
// of it. substr throws when the offset lies past the end, so a file that is too short ends the
// test.
std::string Field(const std::string& text, size_t offset, size_t width) { return text.substr(offset, width); }

class StatusLogger : public testing::Test {
protected:
    // Must match the name the logger derives in Make(): "kelVrnErr.log" with program "prog"
    // becomes "kelVrnErr_prog.log".
    std::string Path() const { return dir.file("kelVrnErr_prog.log"); }
    std::string Content() const { return keltest::readFile(Path()); }
    // Setting the path creates the file or reads the header of an existing one. Tests therefore
    // call this once to get a file, edit it, and call it again to have the edited header read.
    std::unique_ptr<cStatusLogger> Make() {
        auto logger = std::make_unique<cStatusLogger>(std::vector<std::string>{"KEL-VORN 1.2.3f45"});
        logger->SetFilePath(dir.file("kelVrnErr.log"), "prog");
        return logger;
    }
    void LogInternalError(cStatusLogger& logger, int32_t code = int32_t(0xBFF63001)) {
        logger.Log(true, kLogTypeInternal, "Internal", 8, 3, 120, code, 0x80208078);
    }
    // Overwrites as many bytes as the text has, so everything behind it keeps its offset. A
    // shorter value has to be padded to the width of its field, or old digits remain: "3" alone
    // over "001000" would leave "301000".
    void EditAt(size_t offset, const std::string& text) {
        std::string content = Content();
        content.replace(offset, text.size(), text);
        keltest::writeFile(Path(), content);
    }
    keltest::TempDir dir;
};

TEST_F(StatusLogger, NewFileHasTheFixedHeaderLayout) {
    auto logger = Make();
    EXPECT_EQ(logger->GetFilePath(), Path());
    const std::string content = Content();
    ASSERT_EQ(content.size(), kFirstRow);
    // 896 bytes make seven lines of 128. Each must end in a blank and a newline at the same place,
    // or the fixed offsets used below would not hold.
    for (size_t line = 0; line < content.size() / kLine; ++line)
        EXPECT_EQ(content.substr(line * kLine + kLine - 2, 2), " \n") << "line " << line;
    EXPECT_EQ(Field(content, 0, 37), "Current Row: 0000      Max Num Rows: ");
    EXPECT_EQ(Field(content, 37, 7), "001000 ");
    // The second line starts with the four switches in parentheses, so the digits are at 129 to
    // 132, in the order of the list checked next. Only the first is on by default.
    EXPECT_EQ(Field(content, 128, 7), "(1000) ");
    EXPECT_NE(content.find("- Log Options: (Internal Errors, User Errors, Internal Warnings, User Warnings)"),
              std::string::npos);
    EXPECT_EQ(Field(content, 256, 55), "Date and Time Format YYYY-MM-DD HH:MM:SS (24-hour time)");
    EXPECT_EQ(Field(content, 384, 18), "KEL-VORN 1.2.3f45 ");
    EXPECT_EQ(Field(content, 512, 126), std::string(126, ' '));
    EXPECT_EQ(Field(content, 640, 10), "Row       ");
    EXPECT_EQ(Field(content, 650, 25), "Date and Time            ");
    // The headings stand over the row columns: 675 + 14 + 15 is 704, which is 64 into this line,
    // and a row has its component field at 64 too.
    EXPECT_EQ(Field(content, 675 + 14 + 15, 9), "Component");
    EXPECT_EQ(Field(content, 640 + 126 - 10, 10), "Info (hex)");
    EXPECT_EQ(Field(content, 768, 126), std::string(126, '-'));
    struct stat info {};
    ASSERT_EQ(stat(Path().c_str(), &info), 0);
    // The mask drops the file type bits, so only the permissions are compared.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(StatusLogger, RowHasItsColumnsAndTheCounterFollows) {
    auto logger = Make();
    LogInternalError(*logger);
    const std::string content = Content();
    ASSERT_EQ(content.size(), kFirstRow + kLine);
    // The field widths checked below add up to one line: 10 + 25 + 14 + 15 + 9 + 10 + 11 + 16 + 18
    // = 128. Changing one width shifts all columns after it.
    const std::string row = content.substr(kFirstRow, kLine);
    EXPECT_EQ(Field(row, 0, 10), "0001      ");
    EXPECT_EQ(row[10 + 4], '-');  // YYYY-MM-DD
    EXPECT_EQ(Field(row, 35, 14), "Error         ");
    EXPECT_EQ(Field(row, 49, 15), "Internal       ");
    EXPECT_EQ(Field(row, 64, 9), "        8");
    EXPECT_EQ(Field(row, 73, 10), "         3");
    EXPECT_EQ(Field(row, 83, 11), "        120");
    EXPECT_EQ(Field(row, 94, 16), "      0xbff63001");
    EXPECT_EQ(Field(row, 110, 18), "      0x80208078 \n");
    EXPECT_EQ(Field(content, 13, 4), "0001");
}

TEST_F(StatusLogger, DefaultSwitchesLogOnlyInternalErrors) {
    auto logger = Make();
    // A user error, an internal warning and a user warning: each meets a switch that is off, so
    // the file must not grow past its header.
    logger->Log(true, kLogTypeUser, "User", 8, 3, 1, int32_t(0xBFF63015), 0x80204001);
    logger->Log(false, kLogTypeInternal, "Internal", 8, 3, 1, 0x3FF63001, 0x00208001);
    logger->Log(false, kLogTypeUser, "User", 8, 3, 1, 0x3FF63015, 0x00204001);
    EXPECT_EQ(Content().size(), kFirstRow);
    LogInternalError(*logger);
    EXPECT_EQ(Content().size(), kFirstRow + kLine);
}

TEST_F(StatusLogger, EditedSwitchesAreReadAtTheNextStart) {
    Make();
    // Offset 129 skips the opening parenthesis. "0100" turns internal errors off and user errors
    // on, the reverse of the default for these two.
    EditAt(129, "0100");
    auto logger = Make();
    EXPECT_FALSE(logger->GetSwitch(0));
    EXPECT_TRUE(logger->GetSwitch(1));
    LogInternalError(*logger);
    EXPECT_EQ(Content().size(), kFirstRow);
    logger->Log(true, kLogTypeUser, "User", 8, 3, 9, int32_t(0xBFF63015), 0x80204009);
    const std::string content = Content();
    ASSERT_EQ(content.size(), kFirstRow + kLine);
    EXPECT_EQ(Field(content, kFirstRow + 49, 15), "User           ");
    // The edited switches stay in the file.
    EXPECT_EQ(Field(content, 128, 6), "(0100)");
}

TEST_F(StatusLogger, ABrokenHeaderIsReplacedWithDefaults) {
    auto first = Make();
    LogInternalError(*first);
    // Replacing the opening parenthesis makes the header unrecognizable as a whole. The file is
    // then started anew, which also drops the row logged before; a bad number in an intact header
    // is only corrected, as the EditedHeader tests show.
    EditAt(128, "X");
    auto logger = Make();
    EXPECT_TRUE(logger->GetSwitch(0));
    EXPECT_EQ(logger->GetRowLimit(), cStatusLogger::kDefaultRowLimit);
    EXPECT_EQ(Content().size(), kFirstRow);
    EXPECT_EQ(Field(Content(), 13, 4), "0000");
}

TEST_F(StatusLogger, TheRowAfterTheLimitOverwritesTheFirstSlot) {
    Make();
    // Six characters, the width of the limit field, so that no digit of the old limit stays
    // behind.
    EditAt(37, "3     ");
    auto logger = Make();
    ASSERT_EQ(logger->GetRowLimit(), 3);
    // Rows 1 to 3 fill the slots and row 4 goes back to the first. The codes end in 1 to 4, so the
    // first slot must show 4 while the second still shows 2, and the file stays at three rows.
    for (int32_t i = 1; i <= 4; ++i) LogInternalError(*logger, int32_t(0xBFF63000) + i);
    const std::string content = Content();
    ASSERT_EQ(content.size(), kFirstRow + 3 * kLine);
    EXPECT_EQ(Field(content, 13, 4), "0001");
    EXPECT_EQ(Field(content, kFirstRow, 4), "0001");
    EXPECT_EQ(Field(content, kFirstRow + 94, 16), "      0xbff63004");
    EXPECT_EQ(Field(content, kFirstRow + kLine + 94, 16), "      0xbff63002");
    EXPECT_EQ(Field(content, kFirstRow + 2 * kLine, 4), "0003");
}

TEST_F(StatusLogger, AtTheDefaultLimitRow1001GoesToSlot0) {
    auto logger = Make();
    for (int i = 0; i < 1000; ++i) LogInternalError(*logger);
    // The counter reaches the limit itself before it wraps, and the next row is numbered 1, not 0
    // or 1001.
    EXPECT_EQ(Field(Content(), 13, 4), "1000");
    LogInternalError(*logger, int32_t(0xBFF63002));
    const std::string content = Content();
    EXPECT_EQ(content.size(), kFirstRow + 1000 * kLine);
    EXPECT_EQ(Field(content, 13, 4), "0001");
    EXPECT_EQ(Field(content, kFirstRow, 4), "0001");
    EXPECT_EQ(Field(content, kFirstRow + 94, 16), "      0xbff63002");
}

struct tEditedHeader {
    const char* name;
    size_t offset;
    // As wide as the field it replaces: six characters for the limit at 37, four for the current
    // row at 13.
    const char* text;
    // A number out of range is moved to the nearest bound, so 0 and -5 give 1 and 999999 gives the
    // maximum. Text that is no number gives the default.
    int expectedLimit;
    // An unusable current row counts as 0, so the next row is row 1.
    const char* expectedCounterAfterOneRow;
};

// Values a user can type into the header are checked before they are used
// as offsets.
const tEditedHeader kEditedHeaders[] = {
    {"limit zero", 37, "0     ", 1, "0001"},
    {"negative limit", 37, "-5    ", 1, "0001"},
    {"huge limit", 37, "999999", cStatusLogger::kMaxRowLimit, "0001"},
    {"unreadable limit", 37, "abc   ", cStatusLogger::kDefaultRowLimit, "0001"},
    {"negative current row", 13, "-999", cStatusLogger::kDefaultRowLimit, "0001"},
    {"current row beyond the limit", 13, "5000", cStatusLogger::kDefaultRowLimit, "0001"},
    {"unreadable current row", 13, "zzzz", cStatusLogger::kDefaultRowLimit, "0001"},
};

// Joins the file helpers of the fixture with GetParam(), so each table row runs as a test with its
// own folder.
class EditedHeader : public StatusLogger, public testing::WithParamInterface<tEditedHeader> {};

TEST_P(EditedHeader, IsClampedAndTheRowLandsInsideTheLog) {
    Make();
    EditAt(GetParam().offset, GetParam().text);
    auto logger = Make();
    EXPECT_EQ(logger->GetRowLimit(), GetParam().expectedLimit);
    LogInternalError(*logger);
    const std::string content = Content();
    EXPECT_EQ(Field(content, 13, 4), GetParam().expectedCounterAfterOneRow);
    ASSERT_GE(content.size(), kFirstRow + kLine);
    // The exact size shows that the row follows the header directly: neither 5000 nor -999 was
    // used to compute a file position.
    EXPECT_EQ(content.size(), kFirstRow + kLine);
    EXPECT_EQ(Field(content, kFirstRow, 4), "0001");
}

INSTANTIATE_TEST_SUITE_P(Values, EditedHeader, testing::ValuesIn(kEditedHeaders),
                         [](const testing::TestParamInfo<tEditedHeader>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "limit zero" becomes "limit_zero". The names must also
                             // stay unique.
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

TEST_F(StatusLogger, WithoutAUsablePathNothingIsWritten) {
    cStatusLogger logger({"KEL-VORN"});
    // A file name of more than 300 characters leaves the logger without a path. The second logger
    // below has a name of normal length in a folder that does not exist. Logging must be harmless
    // in both cases.
    logger.SetFilePath(dir.file(std::string(300, 'x') + ".log"), "prog");
    EXPECT_EQ(logger.GetFilePath(), "");
    LogInternalError(logger);
    cStatusLogger missingFolder({"KEL-VORN"});
    missingFolder.SetFilePath(dir.file("absent/kelVrnErr.log"), "prog");
    LogInternalError(missingFolder);
    int status = -1;
    // Counts the regular files in the whole folder, so a log written under some other name would
    // be noticed too.
    EXPECT_EQ(keltest::runCommand("find '" + dir.path() + "' -type f | wc -l", &status), "0\n");
}

TEST_F(StatusLogger, APlantedSymlinkIsNotFollowed) {
    const std::string target = dir.file("target.txt");
    keltest::writeFile(target, "keep");
    // The link has to exist before Make(), so that creating the header as well as adding the row
    // meets it. The target must come through both unchanged.
    ASSERT_EQ(symlink(target.c_str(), Path().c_str()), 0);
    auto logger = Make();
    LogInternalError(*logger);
    EXPECT_EQ(keltest::readFile(target), "keep");
}

TEST(InsertProgramName, GoesBeforeTheLastDotOfTheFileName) {
    EXPECT_EQ(InsertProgramName("/var/log/kelVrnErr.log", "canmon"), "/var/log/kelVrnErr_canmon.log");
    EXPECT_EQ(InsertProgramName("/var/log/kelVrnErr", "canmon"), "/var/log/kelVrnErr_canmon");
    // A dot in a folder name does not count: the search for the extension is limited to the part
    // after the last slash.
    EXPECT_EQ(InsertProgramName("/home/a.b/kelVrnErr", "canmon"), "/home/a.b/kelVrnErr_canmon");
    EXPECT_EQ(InsertProgramName("/var/log/kelVrnErr.log", ""), "/var/log/kelVrnErr.log");
}

// Tied to the name of the test binary, so renaming that target means changing this text.
TEST(RunningProgramName, IsTheTestProgram) { EXPECT_EQ(nVORNAPI120::RunningProgramName(), "test_api_units"); }

}  // namespace
