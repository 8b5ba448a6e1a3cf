/*
 * Checks how an alias list is written to its XML file and read back, down to the exact bytes, the
 * file mode and the reaction to bad input. Most tests build a document as text, put it on disk,
 * open it with cAliasFileAccessor and let parseAliasFile fill a cAliasList. The magnum counter
 * links the two directions: a write raises it by one, and a loaded list that meets the same number
 * again is not read anew. A bad entry costs only itself, while a file that cannot be read whole is
 * refused and empties the list.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <clocale>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AliasTestSupport.h"
#include "database/alias/cAliasFileAccessor.h"
#include "database/alias/cAliasList.h"
#include "database/alias/cAliasListParser.h"
#include "database/open/DebugLog.h"

using namespace kelvorndb::alias;
using aliastest::codeOf;

namespace {

// Gives each test its own directory, alias file path and fake API, so no test sees a file or a
// counter left by another.
class AliasFileTest : public ::testing::Test {
protected:
    // Creates a small file under the test directory and returns its full path. The name may
    // contain directories, as the long path test shows.
    std::string existing(const std::string& name) {
        std::string path = dir_.file(name);
        keltest::writeFile(path, "x");
        return path;
    }
    std::shared_ptr<cAliasList> newList() { return std::make_shared<cAliasList>(api_); }
    // Writes `text` as the alias file and reads it into `list`.
    void parseText(const std::string& text, cAliasList& list) {
        // The text has to be on disk before the accessor is made, because the accessor's
        // constructor already opens the path.
        keltest::writeFile(path_, text);
        cAliasFileAccessor file(path_);
        parseAliasFile(file, list);
    }
    // Name and path go in unescaped, so callers must pass text that is valid inside an XML
    // attribute. `extra` has to start with a space, or it would run into the closing quote of the
    // path.
    std::string entry(const std::string& name, const std::string& path, const std::string& extra = "") {
        return "  <KEL-Vorn_Alias alias=\"" + name + "\" filepath=\"" + path + "\"" + extra + "/>\n";
    }
    std::string document(int magnum, const std::string& entries) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<KEL-Vorn_Alias_List version=\"1.0\" magnum=\"" +
               std::to_string(magnum) + "\">\n" + entries + "</KEL-Vorn_Alias_List>\n";
    }

    // Must stay above path_, whose initializer calls it; members are initialized in the order of
    // their declaration.
    keltest::TempDir dir_;
    std::string path_ = dir_.file("kelvornAlias.xml");
    std::shared_ptr<aliastest::FakeVornApi> api_ = std::make_shared<aliastest::FakeVornApi>();
};

}  // namespace

// The name and the path together hold the ampersand, the apostrophe and both angle brackets, so
// escaping is checked in both attributes.
TEST_F(AliasFileTest, WritesTheExactFormat) {
    auto list = newList();
    const std::string path = existing("a&b's <1>.xml");
    list->Add("Bus&'1", path, 500000);
    // Find hands out a reference to the stored record, so the fields set here are what WriteFile
    // puts out.
    AliasRecord& record = list->Find("Bus&'1");
    record.canFdBaudRate = 2000000;
    record.canIoMode = 2;
    record.ignoreAppProtocol = 1;
    record.canFdIsoMode = 3;
    // WriteFile raises the counter before it is written: 41 here becomes 42 in the file, and the
    // list holds 42 afterwards too.
    list->SetMagnum(41);
    cAliasFileAccessor file(path_);
    list->WriteFile(file);

    // Spelled out by hand rather than with the escaping function, so that a fault there cannot
    // hide. The directory part is used as it is and must not contain characters that need
    // escaping.
    const std::string escaped = dir_.path() + "/a&amp;b&apos;s &lt;1&gt;.xml";
    EXPECT_EQ(keltest::readFile(path_),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n"
              "<KEL-Vorn_Alias_List version=\"1.0\" magnum=\"42\">\n"
              "  <KEL-Vorn_Alias alias=\"Bus&amp;&apos;1\" filepath=\"" + escaped +
              "\" baudrate=\"500000\" canfdbaudrate=\"2000000\" caniomode=\"2\" ignoreapplicationprotocol=\"1\" "
              "canfdisomode=\"3\"/>\n"
              "</KEL-Vorn_Alias_List>\n");
    EXPECT_EQ(list->GetMagnum(), 42);
    // The mask 0777 drops the file type bits from st_mode and leaves the permissions.
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(AliasFileTest, RoundTripKeepsRecordsAndOrder) {
    auto written = newList();
    const std::string p1 = existing("one.xml"), p2 = existing("two & \"three\".ldf");
    written->Add("Zeta", p1, 1);
    // The largest 64-bit value, 2^64 - 1, which would be lost by a signed or narrower conversion
    // on either way.
    written->Add("alpha", p2, 18446744073709551615ull);
    AliasRecord& second = written->Find("alpha");
    second.canFdBaudRate = 8000000;
    second.canFdIsoMode = 4294967295u;
    {
        // One accessor serves three writes in a row, so each write has to start again at the
        // beginning of the file. The block ends its life before the path is opened for reading.
        cAliasFileAccessor file(path_);
        written->WriteFile(file);
        // A shorter rewrite leaves no tail of the longer one behind.
        written->Remove("Zeta");
        written->WriteFile(file);
        // Zeta was removed and is now appended behind alpha, so the expected order is alpha, Zeta
        // and not the order of the first two Adds.
        written->Add("Zeta", p1, 1);
        written->WriteFile(file);
    }
    auto read = newList();
    cAliasFileAccessor file(path_);
    parseAliasFile(file, *read);
    // A new list counts from 0 and was written three times, which gives 3.
    EXPECT_EQ(read->GetMagnum(), 3);
    ASSERT_EQ(read->records().size(), 2u);
    const AliasRecord& a = read->records()[0];
    const AliasRecord& z = read->records()[1];
    EXPECT_EQ(a.name, "alpha");
    EXPECT_EQ(a.filePath, p2);
    EXPECT_EQ(a.baudRate, 18446744073709551615ull);
    EXPECT_EQ(a.canFdBaudRate, 8000000u);
    EXPECT_EQ(a.canFdIsoMode, 4294967295u);
    EXPECT_EQ(z.name, "Zeta");
    EXPECT_EQ(z.baudRate, 1u);
}

TEST_F(AliasFileTest, BrokenAndRepeatedEntriesAreDropped) {
    const std::string a = existing("a.xml"), b = existing("b.xml"), c = existing("c.xml");
    auto list = newList();
    // Only First and Second survive. bad.name breaks the name rule, first repeats a name in other
    // case, Other repeats the path of First, and WrongType points to a .txt file. The last element
    // is not an alias entry at all, although its path is still free.
    parseText(document(5, entry("First", a) + entry("bad.name", b) + entry("first", c) + entry("Other", a) +
                              entry("WrongType", existing("d.txt")) + entry("Second", b, " caniomode=\"2\"") +
                              "  <Unrelated alias=\"X\" filepath=\"" + c + "\"/>\n"),
              *list);
    ASSERT_EQ(list->records().size(), 2u);
    EXPECT_EQ(list->records()[0].name, "First");
    EXPECT_EQ(list->records()[1].name, "Second");
    EXPECT_EQ(list->records()[1].canIoMode, 2u);
    EXPECT_EQ(list->GetMagnum(), 5);

    // Writing the list makes the loss permanent: the dropped entries vanish from the file, and the
    // counter goes from 5 to 6.
    cAliasFileAccessor file(path_);
    list->WriteFile(file);
    const std::string text = keltest::readFile(path_);
    EXPECT_EQ(text.find("bad.name"), std::string::npos);
    EXPECT_EQ(text.find("Other"), std::string::npos);
    EXPECT_NE(text.find("magnum=\"6\""), std::string::npos);
}

// Each number of an entry is taken exactly, or the entry is left out and
// the debug log names its line.
TEST_F(AliasFileTest, NumbersAreTakenExactlyOrTheEntryIsLeftOutAtItsLine) {
    // The sysroot and the qvDbLog file must both be in place before the switch is reset; the log
    // is then expected as qvDbLog.txt in the same directory.
    keltest::ScopedEnv sysroot("KELVORN_SYSROOT", dir_.path());
    keltest::writeFile(dir_.file("qvDbLog/qvDbLog"), "");
    kelvorndb::resetDebugLogSwitch();
    struct Case {
        const char* attribute;
        const char* text;
        const char* problem;  // null: taken
        uint64_t (*read)(const AliasRecord& record);
        uint64_t value;
    };
    // These lambdas capture nothing, so they convert to the plain function pointer in Case, and
    // they widen 32-bit fields so that one value type fits every row.
    auto baud = [](const AliasRecord& r) { return r.baudRate; };
    auto fdBaud = [](const AliasRecord& r) { return r.canFdBaudRate; };
    auto ioMode = [](const AliasRecord& r) { return uint64_t{r.canIoMode}; };
    auto isoMode = [](const AliasRecord& r) { return uint64_t{r.canFdIsoMode}; };
    auto ignore = [](const AliasRecord& r) { return uint64_t{r.ignoreAppProtocol}; };
    // The rows sit on the edges of each width: 18446744073709551615 (2^64 - 1) and 4294967295
    // (2^32 - 1) are taken, one more is out of range. A minus sign counts as out of range, whereas
    // hexadecimal and fractions are malformed.
    const Case cases[] = {
        {"baudrate", "18446744073709551615", nullptr, baud, UINT64_MAX},
        {"baudrate", "18446744073709551616", "out of range", baud, 0},
        {"canfdbaudrate", "-1", "out of range", fdBaud, 0},
        {"canfdbaudrate", "2000000", nullptr, fdBaud, 2000000},
        {"caniomode", "4294967295", nullptr, ioMode, 4294967295u},
        {"caniomode", "4294967296", "out of range", ioMode, 0},
        {"canfdisomode", "0x1", "malformed", isoMode, 0},
        {"canfdisomode", "1.5", "malformed", isoMode, 0},
        {"ignoreapplicationprotocol", "", "empty", ignore, 0},
    };
    const std::string path = existing("a.xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attribute) + "=" + c.text);
        auto list = newList();
        // The entry is on line 4.
        parseText(document(1, entry("First", path, std::string(" ") + c.attribute + "=\"" + c.text + "\"")), *list);
        const std::string logPath = dir_.file("qvDbLog/qvDbLog.txt");
        // The first row is taken without complaint, so there may be no log file yet; a missing one
        // counts as empty text.
        const std::string log = ::access(logPath.c_str(), F_OK) == 0 ? keltest::readFile(logPath) : "";
        // The log is not cleared between rows, so the searched text names the attribute and its
        // value and cannot match the message of an earlier row. For a taken row it ends after the
        // value and matches whatever problem might follow.
        const std::string line =
            "alias file, line 4: " + std::string(c.attribute) + "=\"" + c.text + "\" " + (c.problem ? c.problem : "");
        if (c.problem) {
            EXPECT_TRUE(list->records().empty());
            EXPECT_NE(log.find(line + "; entry left out"), std::string::npos) << log;
        } else {
            ASSERT_EQ(list->records().size(), 1u);
            EXPECT_EQ(c.read(list->records()[0]), c.value);
            EXPECT_EQ(log.find(line), std::string::npos) << log;
        }
    }
    kelvorndb::resetDebugLogSwitch();
}

// The number alone decides, so whoever changes the file must raise it, or lists that have already
// read it keep their old entries. The step to 8 also shows that a new read replaces the records: A
// is gone, not joined by B.
TEST_F(AliasFileTest, SameMagnumKeepsTheList) {
    const std::string a = existing("a.xml"), b = existing("b.xml");
    auto list = newList();
    parseText(document(7, entry("A", a)), *list);
    ASSERT_EQ(list->records().size(), 1u);
    // Same magnum, other contents: the list counts as current.
    parseText(document(7, entry("B", b)), *list);
    ASSERT_EQ(list->records().size(), 1u);
    EXPECT_EQ(list->records()[0].name, "A");
    // A new magnum: read again from scratch.
    parseText(document(8, entry("B", b)), *list);
    ASSERT_EQ(list->records().size(), 1u);
    EXPECT_EQ(list->records()[0].name, "B");
    EXPECT_EQ(list->GetMagnum(), 8);
}

TEST_F(AliasFileTest, EmptiedOrReplacedFileClearsTheList) {
    const std::string a = existing("a.xml");
    // Zero bytes, blank lines and a well-formed document with another root all count as holding no
    // aliases, not as damage.
    const std::string texts[] = {"", "\n  \n", "<?xml version=\"1.0\"?>\n<Other/>\n"};
    for (const std::string& text : texts) {
        auto list = newList();
        parseText(document(3, entry("A", a)), *list);
        ASSERT_EQ(list->records().size(), 1u);
        parseText(text, *list);
        EXPECT_TRUE(list->records().empty()) << text;
        // Since the counter stays at 3, the next write stores 4, a number that lists which read
        // the old file have not seen.
        EXPECT_EQ(list->GetMagnum(), 3) << "the sequence goes on from the last known number";
    }
}

// A file that cannot be read whole is an error; the list read so far is
// dropped so that no later write can lose the entries that were not read.
TEST_F(AliasFileTest, DamagedFileIsAnError) {
    const std::string a = existing("a.xml"), b = existing("b.xml");
    const std::string whole = document(3, entry("A", a) + entry("B", b));
    // The last row loses 10 characters, which cuts only the closing root tag after
    // "</KEL-Vorn_Al". Both entries are still complete, yet the file is refused.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"not xml", "not xml at all\n"},
        {"control character in an entry", document(3, entry("A", a) + entry("C", "/x\001y.xml") + entry("B", b))},
        {"old tail after the end", whole + "ias=\"B\" filepath=\"" + b + "\"/>\n</KEL-Vorn_Alias_List>\n"},
        {"cut short", whole.substr(0, whole.size() - 10)},
    };
    for (const auto& c : cases) {
        auto list = newList();
        // Loads a good file with magnum 2 first; the damaged documents carry 3, so the counter
        // cannot spare the read. It also gives the list a record whose removal can be seen.
        parseText(document(2, entry("Old", a)), *list);
        ASSERT_TRUE(list->IsLoaded());
        EXPECT_EQ(codeOf([&] { parseText(c.text, *list); }), kelvornErrAliasFileDamaged) << c.what;
        EXPECT_TRUE(list->records().empty()) << c.what;
        EXPECT_FALSE(list->IsLoaded()) << c.what;
        // A failed read must leave the file byte for byte as it was, so that its entries can still
        // be rescued.
        EXPECT_EQ(keltest::readFile(path_), c.text) << c.what;
    }
}

// The counter only spares reading a file this list read before.
TEST_F(AliasFileTest, EntriesAreReadWhateverTheCounterSays) {
    const std::string a = existing("a.xml"), b = existing("b.xml");
    const std::string entries = entry("A", a) + entry("B", b);
    const std::string head = "<?xml version=\"1.0\"?>\n<KEL-Vorn_Alias_List version=\"1.0\"";
    // A missing, an empty and a zero magnum all look like the 0 a new list starts with. Comparing
    // numbers alone would skip the first read and leave the list empty, so having been loaded must
    // count as well.
    const std::string texts[] = {
        head + ">\n" + entries + "</KEL-Vorn_Alias_List>\n",
        head + " magnum=\"\">\n" + entries + "</KEL-Vorn_Alias_List>\n",
        document(0, entries),
    };
    for (const std::string& text : texts) {
        auto list = newList();
        parseText(text, *list);
        EXPECT_EQ(list->records().size(), 2u) << text;
        // Read again (the same counter): still both, and a write keeps them.
        parseText(text, *list);
        ASSERT_EQ(list->records().size(), 2u) << text;
        cAliasFileAccessor file(path_);
        list->WriteFile(file);
        const std::string written = keltest::readFile(path_);
        EXPECT_NE(written.find("alias=\"A\""), std::string::npos) << text;
        EXPECT_NE(written.find("alias=\"B\""), std::string::npos) << text;
    }
}

TEST_F(AliasFileTest, LongLinesAreReadInPieces) {
    // Each directory name has 250 characters and the file name 254, which stays within the usual
    // limit of 255 for one name while the whole path exceeds 750.
    const std::string longPath =
        existing(std::string(250, 'p') + "/" + std::string(250, 'q') + "/" + std::string(250, 'r') + ".xml");
    std::string oneLine;
    for (int i = 0; i < 3; ++i) oneLine += entry("L" + std::to_string(i), existing("x" + std::to_string(i) + ".xml"));
    oneLine += entry("Long", longPath);
    // Without the line breaks all four entries stand on a single line, so a tag or a value can be
    // split wherever a piece ends.
    std::erase(oneLine, '\n');
    // Guards the test itself: with a shorter line it would pass without reading anything in
    // pieces.
    ASSERT_GT(oneLine.size(), 1023u);
    auto list = newList();
    parseText(document(2, oneLine + "\n"), *list);
    ASSERT_EQ(list->records().size(), 4u);
    EXPECT_EQ(list->records()[3].filePath, longPath);
}

TEST_F(AliasFileTest, Utf8TextsFollowTheThreadLocale) {
    // The two bytes C3 A9 are one character in UTF-8, outside the range of plain ASCII.
    const std::string utf8Path = existing("caf\xC3\xA9.xml");
    const std::string text = document(2, entry("Ascii", existing("plain.xml")) + entry("Utf", utf8Path));
    {
        // The C locale cannot hold the text: only that entry is skipped.
        auto list = newList();
        parseText(text, *list);
        ASSERT_EQ(list->records().size(), 1u);
        EXPECT_EQ(list->records()[0].name, "Ascii");
    }
    locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    ASSERT_NE(utf8, nullptr);
    // uselocale changes only the calling thread. The old locale has to be put back before the new
    // one is freed, since a locale in use must not be freed.
    locale_t previous = ::uselocale(utf8);
    auto list = newList();
    parseText(text, *list);
    cAliasFileAccessor file(path_);
    list->WriteFile(file);
    ::uselocale(previous);
    ::freelocale(utf8);
    // The checks wait until the locale is restored, because a failing ASSERT returns from the test
    // at once and would leave the thread in the wrong locale.
    ASSERT_EQ(list->records().size(), 2u);
    EXPECT_EQ(list->records()[1].filePath, utf8Path);
    EXPECT_NE(keltest::readFile(path_).find("filepath=\"" + utf8Path + "\""), std::string::npos);
}

TEST_F(AliasFileTest, OpenFailures) {
    // The constructor reports the failure before any read. A missing file is created, as the write
    // tests show, but a missing directory is not.
    EXPECT_EQ(codeOf([&] { cAliasFileAccessor file(dir_.file("missing/kelvornAlias.xml")); }),
              kelvornErrAliasFileOpen);
    const std::string target = existing("target.txt");
    ASSERT_EQ(::symlink(target.c_str(), path_.c_str()), 0);
    EXPECT_EQ(codeOf([&] { cAliasFileAccessor file(path_); }), kelvornErrAliasFileOpen)
        << "a planted symbolic link is not followed";
    // The target must keep its content: the refused open may neither truncate nor write it.
    EXPECT_EQ(keltest::readFile(target), "x");
}
