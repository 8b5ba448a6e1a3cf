// Status texts from the error-text files.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "api/statustext/ErrorTextParser.h"
#include "api/statustext/StatusText.h"
#include "support/TestSupport.h"
#include "tests/api/support/ApiTestEnvironment.h"

namespace {

const char kHeader[] = "<?xml version=\"1.0\">\n<keldocument>\n";

// The body must bring complete lines, as the closing tag is appended directly behind it.
std::string Document(const std::string& body) { return kHeader + body + "</keldocument>\n"; }

class ErrorTextFile : public testing::Test {
protected:
    // Writes the content to the same file on each call and searches it. The text starts as
    // "stale", so an empty answer proves that the search cleared it and did not merely leave it
    // alone.
    std::string Lookup(const std::string& content, int32_t code, int32_t* result = nullptr) {
        const std::string path = dir.file("texts.txt");
        keltest::writeFile(path, content);
        std::string text = "stale";
        const int32_t r = vzErrorsParser::findErrorDescriptionInFile(path, code, text);
        if (result) *result = r;
        return text;
    }
    keltest::TempDir dir;
};

// Codes follow the C notations, so "010" is octal and means 8, and tags match in either case. Of
// the two entries for 16 the first wins. A carriage return and blank lines at the end are dropped,
// while line breaks inside a text stay.
TEST_F(ErrorTextFile, FindsTheFirstEntryOfACodeInAnyNotation) {
    const std::string content = Document(
        "<kelerror code=\"0x10\">\nsixteen\n</kelerror>\n"
        "<KELERROR CODE=\"-13009\">\nnegative\n</KELERROR>\n"
        "<kelerror code=\"010\">\neight\n</kelerror>\n"
        "<kelerror code=\"0xBFF63015\">\nnull pointer\r\n</kelerror>\n"
        "<kelerror code=\"16\">\nsecond sixteen\n</kelerror>\n"
        "<kelerror code=\"7\">\nline one\nline two\n\n</kelerror>\n");
    EXPECT_EQ(Lookup(content, 16), "sixteen");
    EXPECT_EQ(Lookup(content, -13009), "negative");
    EXPECT_EQ(Lookup(content, 8), "eight");
    EXPECT_EQ(Lookup(content, int32_t(0xBFF63015)), "null pointer");
    EXPECT_EQ(Lookup(content, 7), "line one\nline two");
    EXPECT_EQ(Lookup(content, 99), "");
}

TEST_F(ErrorTextFile, SkipsCommentsAndRejectsBrokenFiles) {
    int32_t result = 0;
    // The comment's first line already holds a closing tag, yet the entry after it stays hidden.
    // The comment ends only at a later line with the closing tag.
    EXPECT_EQ(Lookup(Document("<kelcomment> </kelcomment>\n<kelerror code=\"5\">\nhidden\n</kelerror>\n"
                              "</kelcomment>\n<kelerror code=\"5\">\nshown\n</kelerror>\n"),
                     5, &result),
              "shown");
    EXPECT_EQ(result, 0);
    // Another root element means the file holds no texts: the answer is empty but no error. An
    // entry without an end or with an unreadable code gives -52006 instead.
    EXPECT_EQ(Lookup("<?xml version=\"1.0\">\n<other>\n<kelerror code=\"5\">\nx\n</kelerror>\n", 5, &result), "");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Lookup(Document("<kelerror code=\"5\">\nunterminated\n"), 5, &result), "");
    EXPECT_EQ(result, -52006);
    EXPECT_EQ(Lookup(Document("<kelerror code=\"abc\">\nx\n</kelerror>\n"), 5, &result), "");
    EXPECT_EQ(result, -52006);
}

TEST_F(ErrorTextFile, FolderSearchTakesOnlyTxtAndErrFiles) {
    // Extensions are compared with case and only at the end of the name, so neither "a.TXT" nor
    // "b.txt.bak" is searched. Finding nothing still returns 0.
    keltest::writeFile(dir.file("a.TXT"), Document("<kelerror code=\"1\">\ncapital\n</kelerror>\n"));
    keltest::writeFile(dir.file("b.txt.bak"), Document("<kelerror code=\"1\">\nbackup\n</kelerror>\n"));
    std::string text;
    EXPECT_EQ(vzErrorsParser::findErrorDescription(dir.path(), 1, text), 0);
    EXPECT_EQ(text, "");
    keltest::writeFile(dir.file("c.err"), Document("<kelerror code=\"1\">\nfound\n</kelerror>\n"));
    EXPECT_EQ(vzErrorsParser::findErrorDescription(dir.path(), 1, text), 0);
    EXPECT_EQ(text, "found");
    EXPECT_EQ(vzErrorsParser::findErrorDescription(dir.file("absent"), 1, text), -52006);
    ASSERT_EQ(symlink(dir.file("nowhere").c_str(), dir.file("dangling.txt").c_str()), 0);
    // The name of the dangling link qualifies but the file cannot be opened, which fails the
    // search. Code 2 is in none of the files, so no earlier match can end the search before the
    // link is tried.
    EXPECT_EQ(vzErrorsParser::findErrorDescription(dir.path(), 2, text), -52006);
}

TEST(ErrorTextFolderKind, FollowsTheMessageLanguage) {
    EXPECT_EQ(nVORNAPI120::ErrorTextFolderKind("de_DE.UTF-8"), 8);
    EXPECT_EQ(nVORNAPI120::ErrorTextFolderKind("fr_FR"), 9);
    EXPECT_EQ(nVORNAPI120::ErrorTextFolderKind("ja_JP.eucJP"), 10);
    EXPECT_EQ(nVORNAPI120::ErrorTextFolderKind("en_US"), 7);
    EXPECT_EQ(nVORNAPI120::ErrorTextFolderKind("C"), 7);
    // A null language falls back to the same folder kind as English and "C".
    EXPECT_EQ(nVORNAPI120::ErrorTextFolderKind(nullptr), 7);
}

TEST(StatusToString, CopiesTheTextCutToTheBuffer) {
    const std::string text40 = "0123456789012345678901234567890123456789";
    keltest::writeFile(apitest::EnglishErrorFolder() + "/api.txt",
                       Document("<kelerror code=\"0xBFF63015\">\n" + text40 + "\n</kelerror>\n"));
    char buffer[64];
    nVORNAPI120::StatusToString(int32_t(0xBFF63015), sizeof buffer, buffer);
    EXPECT_EQ(std::string(buffer), text40);
    char small[16];
    nVORNAPI120::StatusToString(int32_t(0xBFF63015), sizeof small, small);
    // The size includes the closing null, so 16 bytes hold the first 15 characters.
    EXPECT_EQ(std::string(small), text40.substr(0, 15));
    char one[1] = {'x'};
    nVORNAPI120::StatusToString(int32_t(0xBFF63015), 1, one);
    // With room for one byte only the terminator is written, and with size 0 below nothing at all.
    EXPECT_EQ(one[0], '\0');
    char untouched[4] = {'x', 'y', 'z', '\0'};
    nVORNAPI120::StatusToString(int32_t(0xBFF63015), 0, untouched);
    EXPECT_STREQ(untouched, "xyz");
    // Has no check of its own: the call must simply return when there is no buffer.
    nVORNAPI120::StatusToString(int32_t(0xBFF63015), 16, nullptr);
    char unknown[8] = "stale";
    nVORNAPI120::StatusToString(12345, sizeof unknown, unknown);
    // A code without a text must empty the buffer, so the caller does not show the text of an
    // earlier status.
    EXPECT_STREQ(unknown, "");
}

}  // namespace
