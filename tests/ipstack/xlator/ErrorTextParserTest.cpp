/*
 * Looks up the text for an error code at three levels: in one file, in a folder of files, and in
 * an errors folder with a subfolder for each language. Each test writes small files into a
 * temporary folder and checks both the text and the status. A code that is simply not there gives
 * an empty text with status 0; -52006 stands for files or folders that cannot be read or make no
 * sense, and -52005 for an invalid language number.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "foundation/kelhtl/kelhtlBasicString.h"
#include "foundation/status/kelerrStatus.h"
#include "ipstack/xlator/ErrorTextParser.h"
#include "support/TestSupport.h"

namespace {

constexpr char kHead[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<keldocument>\n";

// One file to search. An expected text of "" goes with both a code that is not found and an error,
// so expectedCode tells the two apart.
struct FileCase {
    const char* name;
    std::string content;
    int32_t code;
    const char* expected;
    int32_t expectedCode;
    const char* expectedDetail;  // a text the detail contains, or null
};

class ErrorTextFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(ErrorTextFileTest, FindsTheDescription) {
    const FileCase& c = GetParam();
    keltest::TempDir dir;
    keltest::writeFile(dir.file("errors.txt"), c.content);
    kelerr::Status status;
    kelhtl::BasicString text;
    vzErrorsParser::findErrorDescriptionInFile(dir.file("errors.txt").c_str(), c.code, text, status);
    EXPECT_EQ(status.GetCode(), c.expectedCode) << status.GetJson();
    EXPECT_STREQ(text.c_str(), c.expected);
    if (c.expectedDetail) {
        // The detail is searched for inside the status's JSON, so rows may quote a JSON piece such
        // as "sscanf":0.
        EXPECT_NE(std::string(status.GetJson()).find(c.expectedDetail), std::string::npos);
    }
}

// Both entries have the same code, so the expected "first" shows that the search stops at the
// first match.
const std::string kTwoEntries = std::string(kHead) +
                                "<kelerror code=\"-13009\">\nfirst\n</kelerror>\n"
                                "<kelerror code=\"-13009\">\nsecond\n</kelerror>\n</keldocument>\n";

// Codes are read with the C prefixes: "0x10" matches 16 and "010" matches 8. The line end before
// the closing tag is dropped while inner ones stay, so "line one\r\nline two\r\n" gives "line
// one\r\nline two". A comment opened and closed on one line is not over yet; it runs until a line
// that starts with the closing tag. The NUL is added as a std::string of length 1, since a literal
// would be cut off at it. In the last row "one" has already been collected when the bad line is
// met, and the text must still come back empty.
INSTANTIATE_TEST_SUITE_P(
    Files, ErrorTextFileTest,
    ::testing::Values(
        FileCase{"Decimal", kTwoEntries, -13009, "first", 0, nullptr},
        FileCase{"Hexadecimal", std::string(kHead) + "<kelerror code=\"0x10\">\nsixteen\n</kelerror>\n", 16, "sixteen", 0,
                 nullptr},
        FileCase{"Octal", std::string(kHead) + "<kelerror code=\"010\">\neight\n</kelerror>\n", 8, "eight", 0, nullptr},
        FileCase{"TagsInCapitals", "<?XML VERSION=\"1.0\">\n<KELDOCUMENT>\n<KELERROR CODE=\"5\">\nfive\n</KELERROR>\n", 5,
                 "five", 0, nullptr},
        FileCase{"TwoLinesKeepInnerLineEnd",
                 std::string(kHead) + "<kelerror code=\"1\">\nline one\r\nline two\r\n</kelerror>\n", 1,
                 "line one\r\nline two", 0, nullptr},
        FileCase{"NotInFile", kTwoEntries, 7, "", 0, nullptr},
        FileCase{"SecondLineNotDocument", "<?xml version=\"1.0\">\n<other>\n<kelerror code=\"1\">\none\n</kelerror>\n", 1,
                 "", 0, nullptr},
        FileCase{"EmptyFile", "", 1, "", 0, nullptr},
        FileCase{"AfterDocumentEnd", std::string(kHead) + "</keldocument>\n<kelerror code=\"1\">\none\n</kelerror>\n", 1,
                 "", 0, nullptr},
        FileCase{"CommentRunsToItsEndLine",
                 std::string(kHead) + "<kelcomment> </kelcomment>\n<kelerror code=\"1\">\nhidden\n</kelerror>\n"
                                      "</kelcomment>\n<kelerror code=\"1\">\nshown\n</kelerror>\n",
                 1, "shown", 0, nullptr},
        FileCase{"EntryWithoutEnd", std::string(kHead) + "<kelerror code=\"1\">\none\n", 1, "", -52006,
                 "Could not find the end of the status code definition"},
        FileCase{"EntryWithoutNumber", std::string(kHead) + "<kelerror code=\"abc\">\none\n</kelerror>\n", 1, "", -52006,
                 "\"sscanf\":0"},
        FileCase{"LineStartingWithNul", std::string(kHead) + std::string(1, '\0') + "x\n", 1, "", -52006,
                 "Unidentified section heading"},
        FileCase{"ErrorInsideMatchingEntryClearsText",
                 std::string(kHead) + "<kelerror code=\"1\">\none\n<kelerror code=\"z\">\n", 1, "", -52006, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ErrorTextFile, MissingFileIsNotFound) {
    kelerr::Status status;
    kelhtl::BasicString text;
    vzErrorsParser::findErrorDescriptionInFile("/nonexistent/errors.txt", 1, text, status);
    EXPECT_EQ(status.GetCode(), -52006);
    // Malformed files give -52006 as well, so the detail is what identifies a file that could not
    // be opened.
    EXPECT_NE(std::string(status.GetJson()).find("Could not open status explanations file"), std::string::npos);
}

// Leaves out the closing document tag, which the lookup does not need once it has found its entry.
std::string Entry(int code, const char* text) {
    return std::string(kHead) + "<kelerror code=\"" + std::to_string(code) + "\">\n" + text + "\n</kelerror>\n";
}

TEST(ErrorTextFolder, SearchesOnlyTxtAndErrFiles) {
    keltest::TempDir dir;
    // Three files define code 1, but only c.err may answer. The ending is compared with its case,
    // which rules out a.TXT, and at the very end of the name, which rules out b.txt.bak.
    keltest::writeFile(dir.file("a.TXT"), Entry(1, "capitals"));
    keltest::writeFile(dir.file("b.txt.bak"), Entry(1, "backup"));
    keltest::writeFile(dir.file("c.err"), Entry(1, "err file"));
    keltest::writeFile(dir.file("d.txt"), Entry(2, "txt file"));
    kelerr::Status status;
    kelhtl::BasicString text;
    vzErrorsParser::findErrorDescription(dir.path().c_str(), 1, text, status);
    EXPECT_EQ(status.GetCode(), 0);
    EXPECT_STREQ(text.c_str(), "err file");
    vzErrorsParser::findErrorDescription(dir.path().c_str(), 2, text, status);
    EXPECT_STREQ(text.c_str(), "txt file");
    // The text still holds "txt file" from the lookup before, so this also shows that a search
    // without a result empties it.
    vzErrorsParser::findErrorDescription(dir.path().c_str(), 3, text, status);
    EXPECT_STREQ(text.c_str(), "");
    EXPECT_EQ(status.GetCode(), 0);
}

TEST(ErrorTextFolder, FolderProblemsAreNotFound) {
    keltest::TempDir dir;
    // The link has a matching name but no target, so the folder can be listed while asking for the
    // file's details fails.
    ASSERT_EQ(::symlink(dir.file("gone.txt").c_str(), dir.file("dangling.txt").c_str()), 0);
    struct Case {
        std::string folder;
        // The first case fails on an entry inside the folder, the other two on opening the folder
        // itself. All three share one code and differ in the debug text.
        const char* debug;
    } cases[] = {{dir.path(), "get file info failed"}, {dir.file("missing"), "open dir failed"}, {"", "open dir failed"}};
    for (const Case& c : cases) {
        kelerr::Status status;
        kelhtl::BasicString text;
        vzErrorsParser::findErrorDescription(c.folder.c_str(), 1, text, status);
        EXPECT_EQ(status.GetCode(), -52006) << c.folder;
        const std::string json = status.GetJson();
        EXPECT_NE(json.find(c.debug), std::string::npos) << json;
        EXPECT_NE(json.find("\"api\":\"errno\""), std::string::npos) << json;
    }
}

TEST(ErrorsFolder, LanguageFolderFirstThenTheFolderItself) {
    keltest::TempDir dir;
    keltest::writeFile(dir.file("French/f.txt"), Entry(1, "un"));
    keltest::writeFile(dir.file("common.txt"), Entry(2, "two"));
    kelerr::Status status;
    kelhtl::BasicString text;
    // Language 1 is looked up in the subfolder French, which exists only because f.txt was written
    // into it.
    vzErrorsParser::findErrorDescriptionInErrorsDir(dir.path().c_str(), 1, 1, text, status);
    EXPECT_STREQ(text.c_str(), "un");
    // Code 2 is not in French, and a miss there is no error, so the search goes on to common.txt
    // in the folder itself.
    vzErrorsParser::findErrorDescriptionInErrorsDir(dir.path().c_str(), 2, 1, text, status);
    EXPECT_STREQ(text.c_str(), "two");
    EXPECT_EQ(status.GetCode(), 0);

    // No English folder: the search fails before reaching the folder itself.
    vzErrorsParser::findErrorDescriptionInErrorsDir(dir.path().c_str(), 2, 0, text, status);
    EXPECT_EQ(status.GetCode(), -52006);

    // A fresh status, because the one above already holds the failure of the missing language
    // folder.
    kelerr::Status invalid;
    // 6 is not a valid language. It is refused with -52005 even though common.txt has an entry for
    // code 2.
    vzErrorsParser::findErrorDescriptionInErrorsDir(dir.path().c_str(), 2, 6, text, invalid);
    EXPECT_EQ(invalid.GetCode(), -52005);
    EXPECT_NE(std::string(invalid.GetJson()).find("\"vzerrorsparser\":\"invalid language\",\"lang\":6"),
              std::string::npos);
    EXPECT_STREQ(text.c_str(), "");
}

}  // namespace
