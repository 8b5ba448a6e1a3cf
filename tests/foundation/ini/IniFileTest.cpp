/*
 * Takes INI text through the whole reader, from a file on disk to the values looked up. The
 * fixture writes each text to a temporary file, sets the options, loads the file and reads the
 * answers back through the same handle. That handle lives for a whole test, so the case tables
 * load many texts into one object and rely on a load replacing what the previous one left.
 * Options, case sensitivity and merging are set before the load they should affect. Line numbers
 * count from 1, and -1 stands for none.
 */
#include "foundation/ini/IniFile.h"
#include "foundation/ini/IniFileData.h"
#include "foundation/ini/IniParser.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using IniPtr = std::unique_ptr<IniFile, decltype(&IniFile_Free)>;

class IniFileTest : public ::testing::Test {
protected:
    IniPtr ini{IniFile_New(0), &IniFile_Free};
    keltest::TempDir dir;

    // Sets the options on each call, so a case that passes none gets double-quote stripping back
    // whatever the previous case used. The result is the load code, 0 for success and negative for
    // failure.
    int LoadText(const std::string& text, unsigned options = IniFile_StripDoubleQuotes) {
        std::string path = dir.file("settings.ini");
        keltest::writeFile(path, text);
        IniFile_SetOptions(ini.get(), options);
        return IniFile_Load(ini.get(), path.c_str());
    }

    // The value, or "<missing>".
    std::string Value(const char* section, const char* key) {
        // Starting from null lets the check below catch a lookup that reports a miss but still
        // hands out a pointer.
        const char* v = nullptr;
        int found = IniFile_GetValue(ini.get(), section, key, &v);
        if (!found) {
            EXPECT_EQ(v, nullptr);
            return "<missing>";
        }
        // The conversion to std::string copies the text, so a result stays usable after a later
        // load. An empty string here means a key that was found with an empty value, unlike
        // "<missing>".
        return v;
    }
};

TEST(IniFileNew, ReservedMustBeZero) {
    EXPECT_EQ(IniFile_New(1), nullptr);
    EXPECT_EQ(IniFile_New(-1), nullptr);
    IniFile* ini = IniFile_New(0);
    ASSERT_NE(ini, nullptr);
    // Before the first load there is neither a looked-up key nor an invalid line, so both queries
    // give -1.
    EXPECT_EQ(IniFile_GetLastKeyLine(ini), -1);
    EXPECT_EQ(IniFile_GetFirstInvalidLine(ini), -1);
    IniFile_Free(ini);
    IniFile_Free(nullptr);
}

TEST_F(IniFileTest, CaseInsensitiveLookupOfUnsignedValue) {
    ASSERT_EQ(LoadText("[Shared]\nLocalAdapterCacheTimeoutSeconds = 30\n"), 0);
    uint32_t v = 0;
    EXPECT_EQ(IniFile_GetUnsigned(ini.get(), "shared", "localadaptercachetimeoutseconds", &v), 1);
    EXPECT_EQ(v, 30u);
    EXPECT_EQ(IniFile_GetLastKeyLine(ini.get()), 2);
    // Blanks before the section name asked for are ignored, as is its case.
    EXPECT_EQ(IniFile_HasKey(ini.get(), "  SHARED", "LOCALADAPTERCACHETIMEOUTSECONDS"), 1);
    EXPECT_EQ(IniFile_HasKey(ini.get(), "Shared", "Other"), 0);
    EXPECT_EQ(IniFile_HasKey(ini.get(), "Missing", "LocalAdapterCacheTimeoutSeconds"), 0);
}

TEST_F(IniFileTest, CaseSensitiveComparesExactly) {
    // With case ignored, [Sec] and [sec] would merge and the later value 2 would replace 1. This
    // switch keeps them as two sections.
    IniFile_SetCaseSensitive(ini.get(), true);
    ASSERT_EQ(LoadText("[Sec]\nKey=1\n[sec]\nkey=2\n"), 0);
    EXPECT_EQ(Value("Sec", "Key"), "1");
    EXPECT_EQ(Value("sec", "key"), "2");
    EXPECT_EQ(Value("SEC", "Key"), "<missing>");
}

TEST_F(IniFileTest, LineSyntax) {
    struct Case {
        const char* text;
        const char* section;
        const char* key;
        const char* expected;
    };
    // The first '=' splits key from value, so k=a=b gives "a=b". Blanks around both are trimmed
    // before the quotes come off, which is why the blanks inside " padded " survive. A quote is
    // removed only as part of a pair, so "abc without its closing quote keeps the opening one. A
    // bare key= is dropped, while q="" is kept as an empty value.
    const Case cases[] = {
        {"[s]\n  key  =  value with  spaces \t\n", "s", "key", "value with  spaces"},
        {"[  spaced name  ]\nk=v\n", "spaced name", "k", "v"},
        {"[s] trailing text\nk=v\n", "s", "k", "v"},
        {"[s]\n; k=v\n", "s", "; k", "<missing>"},
        {"[s]\n   ;k=v\nk=w\n", "s", "k", "w"},
        {"[s]\nk=a=b\n", "s", "k", "a=b"},
        {"[s]\nk:v\n", "s", "k:v", "<missing>"},
        {"[s]\nkey=\n", "s", "key", "<missing>"},
        {"[s]\n=value\n", "s", "", "<missing>"},
        {"k=orphan\n[s]\n", "(null)", "k", "<missing>"},
        {"[s]\nq=\"abc\"\n", "s", "q", "abc"},
        {"[s]\nq=\"abc\n", "s", "q", "\"abc"},
        {"[s]\nq=\"\n", "s", "q", "\""},
        {"[s]\nq=\"\"\n", "s", "q", ""},
        {"[s]\nq='abc'\n", "s", "q", "'abc'"},
        {"[s]\nq= \" padded \" \n", "s", "q", " padded "},
    };
    for (const Case& c : cases) {
        // The load must return 0 even for cases whose key is then missing: a bad line does not
        // fail the file.
        ASSERT_EQ(LoadText(c.text), 0) << c.text;
        EXPECT_EQ(Value(c.section, c.key), c.expected) << c.text;
    }
}

TEST_F(IniFileTest, InvalidLinesAreSkippedAndTheFirstIsRemembered) {
    ASSERT_EQ(LoadText("[s]\n\na=1\nno separator\n[unclosed\n[]\nb=2\n"), 0);
    EXPECT_EQ(IniFile_GetFirstInvalidLine(ini.get()), 4);
    EXPECT_EQ(Value("s", "a"), "1");
    EXPECT_EQ(Value("s", "b"), "2");
    // A new load has to clear the remembered line as well as the values.
    ASSERT_EQ(LoadText("[s]\na=1\n"), 0);
    EXPECT_EQ(IniFile_GetFirstInvalidLine(ini.get()), -1);
    // Without the option to keep empty values, a key with nothing after '=' counts as an invalid
    // line.
    ASSERT_EQ(LoadText("[s]\nempty=\n"), 0);
    EXPECT_EQ(IniFile_GetFirstInvalidLine(ini.get()), 2);
}

TEST_F(IniFileTest, ParseOptions) {
    struct Case {
        unsigned options;
        const char* text;
        const char* section;
        const char* key;
        const char* expected;
    };
    // The options given here are the full set, so 0 also turns off the double-quote stripping.
    // With both quote options on, one outer pair is removed and the inner pair stays. In colon
    // mode the first ':' or '=' splits the line and ":=" acts as one separator, so k:=v gives "v";
    // without that mode the same line yields the key "k:". Keys above the first header are then
    // kept under the section name "(null)".
    const Case cases[] = {
        {IniFile_KeepEmptyValues, "[s]\nkey=\n", "s", "key", ""},
        {IniFile_KeepEmptyValues, "[s]\nkey=   \n", "s", "key", ""},
        {0, "[s]\nq=\"abc\"\n", "s", "q", "\"abc\""},
        {IniFile_StripSingleQuotes, "[s]\nq='abc'\n", "s", "q", "abc"},
        {IniFile_StripSingleQuotes | IniFile_StripDoubleQuotes, "[s]\nq=\"'abc'\"\n", "s", "q", "'abc'"},
        {IniFile_StripSingleQuotes | IniFile_StripDoubleQuotes, "[s]\nq='\"abc\"'\n", "s", "q", "\"abc\""},
        {IniFile_ColonAndOrphanKeys, "[s]\nk : v\n", "s", "k", "v"},
        {IniFile_ColonAndOrphanKeys, "[s]\nk:=v\n", "s", "k", "v"},
        {IniFile_ColonAndOrphanKeys, "[s]\nk=a:b\n", "s", "k", "a:b"},
        {IniFile_ColonAndOrphanKeys, "[s]\nk:a=b\n", "s", "k", "a=b"},
        {IniFile_ColonAndOrphanKeys, "top=1\n[s]\n", "(null)", "top", "1"},
        {0, "[s]\nk:=v\n", "s", "k:", "v"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(LoadText(c.text, c.options), 0) << c.text;
        EXPECT_EQ(Value(c.section, c.key), c.expected) << c.options << " " << c.text;
    }
}

TEST_F(IniFileTest, OrphanKeysShareOneNullSection) {
    ASSERT_EQ(LoadText("a=1\nb=2\n[s]\nc=3\n", IniFile_ColonAndOrphanKeys), 0);
    EXPECT_EQ(Value("(null)", "a"), "1");
    EXPECT_EQ(Value("(null)", "b"), "2");
    EXPECT_EQ(Value("(null)", "c"), "<missing>");
    EXPECT_EQ(Value("s", "c"), "3");
}

TEST_F(IniFileTest, DuplicatesMergeByDefault) {
    // The sections [A] and [a] become one, as do k and K. For a repeated key the later value wins,
    // and keys found in just one of the two sections are kept.
    ASSERT_EQ(LoadText("[A]\nk=1\nx=first\n[B]\nk=2\n[a]\nK=3\ny=more\n"), 0);
    EXPECT_EQ(Value("A", "k"), "3");
    EXPECT_EQ(Value("A", "x"), "first");
    EXPECT_EQ(Value("A", "y"), "more");
    EXPECT_EQ(Value("B", "k"), "2");
    // The merged key keeps its first place in the file.
    EXPECT_EQ(IniFile_GetLastKeyLine(ini.get()), 5);
    EXPECT_EQ(Value("a", "k"), "3");
    EXPECT_EQ(IniFile_GetLastKeyLine(ini.get()), 2);
}

TEST_F(IniFileTest, WithoutMergeTheFirstEntryIsFound) {
    // Without merging, the second [A] stays a section of its own. A lookup stops at the first
    // section that matches, so j cannot be reached by name.
    IniFile_SetMerge(ini.get(), false);
    ASSERT_EQ(LoadText("[A]\nk=1\nk=2\n[A]\nj=3\n"), 0);
    EXPECT_EQ(Value("A", "k"), "1");
    EXPECT_EQ(Value("A", "j"), "<missing>");
}

TEST_F(IniFileTest, ContinuationKeysAreJoined) {
    struct Case {
        const char* body;
        const char* key;
        const char* expected;
    };
    // A key ending in a blank and "Line1" starts a run that is stored under the name before it.
    // Directly following keys with higher line numbers are appended, even across gaps (1, 3, 7) or
    // with another prefix, and can no longer be found under their own names. An unrelated key ends
    // the run, so a later "T Line2" stays an ordinary key. So does a run without a Line1, a name
    // without the blank, or one without the number.
    const Case cases[] = {
        {"Text Line1=ab\nText Line2=cd\n", "Text", "abcd"},
        {"A Line1=x\nB Line2=y\n", "A", "xy"},
        {"A Line1=x\nB Line2=y\n", "B Line2", "<missing>"},
        {"Z Line1=q\n", "Z", "q"},
        {"T Line1=a\nT Line3=b\nT Line7=c\n", "T", "abc"},
        {"T Line1=a\nT Line1=b\n", "T", "b"},  // merged into one entry first
        {"T Line2=a\nT Line3=b\n", "T Line2", "a"},
        {"T Line1=a\nother=z\nT Line2=b\n", "T", "a"},
        {"T Line1=a\nother=z\nT Line2=b\n", "T Line2", "b"},
        {"TLine1=a\n", "TLine1", "a"},
        {"T Line=a\n", "T Line", "a"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(LoadText(std::string("[s]\n") + c.body), 0) << c.body;
        EXPECT_EQ(Value("s", c.key), c.expected) << c.body;
    }
}

TEST_F(IniFileTest, ContinuationRunsRestartAtLineOne) {
    IniFile_SetMerge(ini.get(), false);
    ASSERT_EQ(LoadText("[s]\nA Line1=a\nA Line2=b\nB Line1=c\nB Line2=d\n"), 0);
    EXPECT_EQ(Value("s", "A"), "ab");
    EXPECT_EQ(Value("s", "B"), "cd");
    EXPECT_EQ(IniFile_GetLastKeyLine(ini.get()), 4);
}

TEST_F(IniFileTest, LineEndings) {
    struct Case {
        std::string text;
        int invalidLine;  // a marker line "bad" shows where line numbering stands
    };
    const Case cases[] = {
        {"[s]\r\na=1\r\nb=2\r\nbad", 4},
        {"[s]\n\ra=1\n\rb=2\n\rbad", 4},
        {"[s]\ra=1\rb=2\rbad", 4},
        {std::string("[s]\0a=1\0b=2\0bad", 15), 4},
        {"[s]\n\na=1\r\rb=2\nbad\n", 6},
        {"[s]\r\n\r\na=1\nb=2\nbad", 5},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(LoadText(c.text), 0);
        EXPECT_EQ(Value("s", "a"), "1");
        EXPECT_EQ(Value("s", "b"), "2");
        EXPECT_EQ(IniFile_GetFirstInvalidLine(ini.get()), c.invalidLine);
    }
}

TEST_F(IniFileTest, LongLinesAndBlockBoundaries) {
    // Values far larger than the initial line buffer and the read block.
    const std::string longValue(10000, 'v');
    std::string text = "[s]\nlong=" + longValue + "\n";
    // A CR LF pair split across the 2084-byte read block.
    std::string padded = "[s]\npad=" + std::string(2084 - 8 - 1, 'p') + "\r\nnext=1\nbad";
    ASSERT_EQ(padded[2083], '\r');
    ASSERT_EQ(LoadText(text), 0);
    EXPECT_EQ(Value("s", "long"), longValue);
    ASSERT_EQ(LoadText(padded), 0);
    EXPECT_EQ(Value("s", "next"), "1");
    EXPECT_EQ(IniFile_GetFirstInvalidLine(ini.get()), 4);
}

TEST_F(IniFileTest, ByteOrderMarks) {
    struct Case {
        std::string head;
        int result;
    };
    // UTF-16 and UTF-32 marks are refused with -3. The UTF-8 mark is skipped, otherwise the header
    // behind it would not be recognised and k would be lost.
    const Case cases[] = {
        {"\xFF\xFE", -3},
        {"\xFE\xFF", -3},
        {std::string("\xFF\xFE\x00\x00", 4), -3},
        {std::string("\x00\x00\xFE\xFF", 4), -3},
        {"\xEF\xBB\xBF", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadText(c.head + "[s]\nk=v\n"), c.result);
        if (c.result == 0) {
            EXPECT_EQ(Value("s", "k"), "v");
        }
    }
    // One byte of a mark is not a mark, so this loads as ordinary text. An empty file is valid too
    // and leaves no keys.
    EXPECT_EQ(LoadText("\xFF"), 0);
    EXPECT_EQ(LoadText(""), 0);
    EXPECT_EQ(Value("s", "k"), "<missing>");
}

TEST_F(IniFileTest, ReloadReplacesTheContent) {
    ASSERT_EQ(LoadText("[old]\nk=1\n"), 0);
    EXPECT_EQ(Value("old", "k"), "1");
    ASSERT_EQ(LoadText("[new]\nk=2\n"), 0);
    EXPECT_EQ(Value("old", "k"), "<missing>");
    EXPECT_EQ(Value("new", "k"), "2");
}

TEST_F(IniFileTest, UnsignedValues) {
    struct Case {
        const char* value;
        int result;
        uint32_t expected;
    };
    // The result is 1 for a number, 0 for no value and -5022 for text that is not a decimal number
    // in range. 4294967295 is the largest uint32_t, and one more is refused instead of wrapping to
    // 0. Leading zeros do not count as overflow, and a minus sign is refused even before 0. The
    // quoted blanks survive parsing but count as no value.
    const Case cases[] = {
        {"7", 1, 7},
        {" \t7 ", 1, 7},
        {"+12", 1, 12},
        {"0", 1, 0},
        {"4294967295", 1, 4294967295u},
        {"00000000000000000042", 1, 42},
        {"-5", -5022, 0},
        {"-0", -5022, 0},
        {"4294967296", -5022, 0},
        {"99999999999999999999999", -5022, 0},
        {"12x", -5022, 0},
        {"1 2", -5022, 0},
        {"+", -5022, 0},
        {"0x10", -5022, 0},
        {"\"  \"", 0, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(LoadText(std::string("[s]\nk=") + c.value + "\n"), 0);
        // This starting value matches no expected number, so it shows whether the output was left
        // untouched when no number was returned.
        uint32_t v = 0xDEADBEEF;
        EXPECT_EQ(IniFile_GetUnsigned(ini.get(), "s", "k", &v), c.result) << c.value;
        EXPECT_EQ(v, c.result == 1 ? c.expected : 0xDEADBEEF) << c.value;
    }
    uint32_t v = 0;
    EXPECT_EQ(IniFile_GetUnsigned(ini.get(), "s", "absent", &v), 0);
}

TEST_F(IniFileTest, MissingAndUnopenableFiles) {
    EXPECT_EQ(IniFile_Load(ini.get(), nullptr), -22);
    EXPECT_EQ(IniFile_Load(ini.get(), dir.file("absent.ini").c_str()), -22);
    EXPECT_EQ(IniFile_Load(ini.get(), dir.file("absent/dir.ini").c_str()), -22);

    std::string path = dir.file("locked.ini");
    keltest::writeFile(path, "[s]\nk=v\n");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    // The child may run as another user, who needs to pass through the folder. Otherwise the
    // failure would come from the folder and not from the file's own mode.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    // Root reads any file: check from a child that runs as an ordinary user.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed first, because after giving up root the process may no longer
        // change it. Exit code 100 marks a failed switch, apart from 1 for a wrong load result.
        // _exit keeps the child from running the test program's exit handlers and flushing its
        // copied buffers.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
        IniFile* reader = IniFile_New(0);
        int rc = IniFile_Load(reader, path.c_str());
        IniFile_Free(reader);
        ::_exit(rc == -5001 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "expected -5001 for an unreadable file";
}

TEST_F(IniFileTest, ReadErrorOnAFolder) {
    // On Linux a folder can be opened for reading, but reading it fails. This reaches the read
    // step and its own code, apart from the -5001 for a failed open.
    EXPECT_EQ(IniFile_Load(ini.get(), dir.path().c_str()), -5002);
}

TEST_F(IniFileTest, LookupCacheFollowsTheSectionAsked) {
    ASSERT_EQ(LoadText("[a]\nk=1\n[b]\nk=2\n"), 0);
    // Asks for one section twice, then another, then a missing one. The second round starts right
    // after the miss, so a section remembered wrongly would show up as a wrong value.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(Value("a", "k"), "1");
        EXPECT_EQ(Value("a", "k"), "1");
        EXPECT_EQ(Value("b", "k"), "2");
        EXPECT_EQ(Value("missing", "k"), "<missing>");
    }
    EXPECT_EQ(IniFile_GetValue(ini.get(), nullptr, "k", nullptr), 0);
    EXPECT_EQ(IniFile_GetValue(nullptr, "a", "k", nullptr), 0);
}

TEST(IniFileCompare, NoCaseIgnoringSurroundingSpace) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // Blanks around the text are ignored, but those inside count. Null equals null and sorts
    // before the empty string.
    const Case cases[] = {
        {"True", "true", 0},   {"  TRUE \t", "true", 0}, {"False", "True", -1},
        {"true", "truex", -1}, {"truex", "true", 1},     {"", "  ", 0},
        {nullptr, "", -1},     {nullptr, nullptr, 0},    {"t rue", "true", -1},
    };
    for (const Case& c : cases) {
        int r = IniFile_CompareNoCase(c.a, c.b);
        // Reduces the result to -1, 0 or 1, since its size is not part of what is tested: for r =
        // -14 this gives 0 - 1 = -1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << (c.a ? c.a : "null") << " / " << (c.b ? c.b : "null");
    }
}

}  // namespace
