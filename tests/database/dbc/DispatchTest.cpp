// Reader choice by extension, the import side file and the DBC passes.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kelvornStatus.h"

#include "DbcTestSupport.h"

namespace {

const std::string kSmallDbc = dbctest::dbc("BO_ 1 M: 8 X\n SG_ S : 0|8@1+ (1,0) [0|255] \"\" X\n");
const std::string kSmallKcd = "<kelcan_config>\n<message name=\"K\">\n</message>\n</kelcan_config>\n";

// The extension is matched without regard to case and only its last part counts: "car.dbc.bak"
// gives no model although its content is valid DBC.
TEST(Dispatch, ReaderByExtension) {
    keltest::TempDir dir;
    struct Case {
        const char* name;
        const std::string* content;
        const char* firstMessage;  // null: no model
    } cases[] = {
        {"car.dbc", &kSmallDbc, "M"},   {"CAR.DBC", &kSmallDbc, "M"}, {"car.Kcd", &kSmallKcd, "K"},
        {"car.dbc.bak", &kSmallDbc, nullptr}, {"car.ldf", &kSmallDbc, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto db = dbctest::readFile(dir, c.name, *c.content);
        if (!c.firstMessage) {
            EXPECT_FALSE(db);
            continue;
        }
        ASSERT_TRUE(db);
        ASSERT_FALSE(db->messages.empty());
        EXPECT_EQ(db->messages[0].name, c.firstMessage);
    }
    EXPECT_FALSE(kelvorndc::openDbcKcdFile(dir.file("missing.dbc"), true));
    // The suffix is appended to the full file name and does not replace the extension, so a .dbc
    // and a .kcd with the same stem have separate side files.
    EXPECT_EQ(kelvorndc::importSideFile("car.dbc"), "car.dbc.import.json");
}

// The file is read a buffer at a time: lines and quoted comments that cross
// the buffer's edges read as if the file were whole.
TEST(Dispatch, LargeFileReadsWhole) {
    keltest::TempDir dir;
    constexpr int kMessages = 3000;  // about 400 KB
    std::string body;
    for (int m = 0; m < kMessages; ++m) {
        const std::string id = std::to_string(100 + m);
        body += "BO_ " + id + " Message_" + id + ": 8 X\n";
        body += " SG_ Signal_" + id + " : 0|16@1+ (0.5,0) [0|100] \"km/h\" X\n\n";
    }
    // Each comment holds a newline inside its quotes, so one statement spans two lines and either
    // half may fall at a buffer edge.
    for (int m = 0; m < kMessages; ++m)
        body += "CM_ SG_ " + std::to_string(100 + m) + " Signal_" + std::to_string(100 + m) + " \"first line\nsecond " +
                std::to_string(m) + "\";\n";
    auto db = dbctest::readFile(dir, "large.dbc", dbctest::dbc(body));
    ASSERT_TRUE(db);
    ASSERT_EQ(db->messages.size(), static_cast<std::size_t>(kMessages));
    for (int m = 0; m < kMessages; ++m) {
        const auto& message = db->messages[static_cast<std::size_t>(m)];
        // Messages are expected in file order: index 0 is Message_100 and index 2999 is
        // Message_3099. An ASSERT stops at the first mismatch, since one lost message would shift
        // all that follow.
        ASSERT_EQ(message.name, "Message_" + std::to_string(100 + m));
        ASSERT_EQ(message.signals.size(), 1u) << message.name;
        EXPECT_EQ(message.signals[0].name, "Signal_" + std::to_string(100 + m));
        EXPECT_EQ(message.signals[0].getUnit(), "km/h");
        EXPECT_EQ(message.signals[0].getComment(), "first line\nsecond " + std::to_string(m));
    }
}

// A pipe would block the open, /dev/zero never ends: both readers refuse
// anything but a regular file, at once.
TEST(Dispatch, OnlyRegularFilesAreRead) {
    keltest::TempDir dir;
    // Opening a pipe for reading normally waits for a writer, and this test never provides one.
    ASSERT_EQ(::mkfifo(dir.file("pipe.dbc").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(dir.file("pipe.kcd").c_str(), 0644), 0);
    // The link's own name picks the reader while its target is a character device, so the file
    // type has to be judged on the target.
    ASSERT_EQ(::symlink("/dev/zero", dir.file("zero.dbc").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/zero", dir.file("zero.kcd").c_str()), 0);
    ::alarm(60);  // a blocked or endless read ends the program
    for (const char* name : {"pipe.dbc", "pipe.kcd", "zero.dbc", "zero.kcd"}) {
        // Starts at 0 for each file, so the expected code can only come from this call.
        int32_t failure = 0;
        EXPECT_FALSE(kelvorndc::openDbcKcdFile(dir.file(name), true, &failure)) << name;
        EXPECT_EQ(failure, kelvornErrNotRegularFile) << name;
    }
    ::alarm(0);
}

TEST(Dispatch, PathWithoutDotIsItsOwnExtension) {
    keltest::TempDir dir;
    keltest::writeFile(dir.file("kcd"), kSmallKcd);
    keltest::writeFile(dir.file("dbc"), kSmallDbc);
    // The bare names "kcd" and "dbc" need a relative path, hence the change of working directory,
    // which affects the whole process.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    auto kcd = kelvorndc::openDbcKcdFile("kcd", true);
    auto dbc = kelvorndc::openDbcKcdFile("dbc", true);
    // Restored before the assertions, because a failing ASSERT returns from the test at once and
    // would leave later tests in the temporary folder.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(kcd);
    EXPECT_EQ(kcd->messages.at(0).name, "K");
    ASSERT_TRUE(dbc);
    EXPECT_EQ(dbc->messages.at(0).name, "M");
}

TEST(Dispatch, SideFileNamesTheLocaleOfADbcFile) {
    keltest::TempDir dir;
    keltest::ScopedEnv env("KELVORN_USE_SYSTEM_LOCALE", std::nullopt);
    // The final e is written as \x65 because a plain e after \x9F would be read as a further hex
    // digit.
    const std::string text = dbctest::dbc("BO_ 1 M: 8 X\nCM_ BO_ 1 \"Gr\xC3\xBC\xC3\x9F\x65\";\n");

    // Default locale (CP1252): each UTF-8 byte is one character.
    auto cp1252 = dbctest::readFile(dir, "a.dbc", text);
    ASSERT_TRUE(cp1252);
    // Each input byte becomes its own character: C3 gives C3 83, BC gives C2 BC and 9F, which is
    // U+0178 in code page 1252, gives C5 B8.
    EXPECT_EQ(cp1252->messages[0].comment, "Gr\xC3\x83\xC2\xBC\xC3\x83\xC5\xB8" "e");

    // The side file must be in place before readFile, which writes the DBC and opens it in one
    // step.
    keltest::writeFile(dir.file("b.dbc.import.json"), "{\"locale\": \"C.UTF-8\"}");
    auto utf8 = dbctest::readFile(dir, "b.dbc", text);
    ASSERT_TRUE(utf8);
    EXPECT_EQ(utf8->messages[0].comment, "Gr\xC3\xBC\xC3\x9F" "e");

    keltest::writeFile(dir.file("c.dbc.import.json"), "{\"locale\": \"xx_NOWHERE.none\"}");
    // A locale that cannot be found fails the read; there is no fallback to the default.
    EXPECT_FALSE(dbctest::readFile(dir, "c.dbc", text));

    // The KCD reader never opens its side file.
    keltest::writeFile(dir.file("d.kcd.import.json"), "{\"locale\": \"xx_NOWHERE.none\"}");
    EXPECT_TRUE(dbctest::readFile(dir, "d.kcd", kSmallKcd));
}

TEST(Dispatch, Cp1252CommentsDecodeToUtf8) {
    keltest::TempDir dir;
    // The value "0" leaves the code page 1252 default in force, so setting the variable is not
    // enough to select the system locale.
    keltest::ScopedEnv env("KELVORN_USE_SYSTEM_LOCALE", "0");
    auto db = dbctest::readFile(dir, "w.dbc", dbctest::dbc("BO_ 1 M: 8 X\nCM_ BO_ 1 \"Temperatur \xB0" "C \x80 \xE4\";\n"));
    ASSERT_TRUE(db);
    // B0 becomes C2 B0 and E4 becomes C3 A4. The byte 80 becomes E2 82 AC, the euro sign, which
    // tells code page 1252 from Latin-1, where 80 is a control character.
    EXPECT_EQ(db->messages[0].comment, "Temperatur \xC2\xB0" "C \xE2\x82\xAC \xC3\xA4");
}

TEST(Dispatch, SystemLocaleWhenAsked) {
    keltest::TempDir dir;
    keltest::ScopedEnv env("KELVORN_USE_SYSTEM_LOCALE", "1");
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    ASSERT_NE(utf8, static_cast<locale_t>(nullptr));
    // uselocale changes the calling thread only, so the read has to run on this thread to see the
    // UTF-8 locale.
    locale_t previous = uselocale(utf8);
    auto db = dbctest::readFile(dir, "u.dbc", dbctest::dbc("BO_ 1 M: 8 X\nCM_ BO_ 1 \"\xC3\xA4\";\n"));
    // The previous locale goes back first, since freeing one that is still in use is undefined.
    uselocale(previous);
    freelocale(utf8);
    ASSERT_TRUE(db);
    // The two bytes stay one character; decoded as code page 1252 they would have become C3 83 C2
    // A4.
    EXPECT_EQ(db->messages[0].comment, "\xC3\xA4");
}

TEST(Dispatch, UndecodableBytesLeaveTheProcessLocaleAlone) {
    keltest::TempDir dir;
    // The variable alone changes nothing in the process. A setlocale(LC_ALL, "") during the read
    // would adopt it, and the comparison with the saved name is there to notice.
    keltest::ScopedEnv env("LC_ALL", "C.UTF-8");
    // Kept as a string copy because a later setlocale call may overwrite the buffer it returns.
    const std::string before = setlocale(LC_ALL, nullptr);
    // 0x81 has no character in code page 1252: the raw line is kept.
    auto db = dbctest::readFile(dir, "x.dbc", dbctest::dbc("BO_ 1 M: 8 X\nCM_ BO_ 1 \"a\x81" "b\";\n"));
    ASSERT_TRUE(db);
    EXPECT_EQ(db->messages[0].comment, "a\x81" "b");
    EXPECT_EQ(setlocale(LC_ALL, nullptr), before);
}

TEST(Dispatch, CodePage932LinesAreRepairedInTheThreadLocaleOnly) {
    keltest::TempDir dir;
    const std::string folder = dir.file("locales");
    std::filesystem::create_directories(folder);
    int status = 0;
    // The status is not checked here: if the locale was not built, the read returns null and the
    // ASSERT below says so.
    keltest::runCommand("localedef -i ja_JP -f WINDOWS-31J '" + folder + "/ja_JP.CP932' >/dev/null 2>&1", &status);
    // glibc looks for locales in LOCPATH, so the one just built is found without being installed.
    keltest::ScopedEnv path("LOCPATH", folder);
    keltest::ScopedEnv all("LC_ALL", "C.UTF-8");
    keltest::writeFile(dir.file("j.dbc.import.json"), "{\"locale\": \"ja_JP.CP932\"}");
    const std::string before = setlocale(LC_ALL, nullptr);
    // 0x82 0xA0 is HIRAGANA LETTER A; the lone 0xFF cannot be read and
    // becomes '_' by the repair.
    auto db = dbctest::readFile(dir, "j.dbc", dbctest::dbc("BO_ 1 M: 8 X\nCM_ BO_ 1 \"a\x82\xA0" "b\xFF\";\n"));
    ASSERT_TRUE(db) << "the locale ja_JP.CP932 could not be built";
    // The pair 82 A0 becomes the three bytes E3 81 82. Only the unreadable byte is replaced,
    // unlike the code page 1252 case above, where the raw line is kept.
    EXPECT_EQ(db->messages[0].comment, "a\xE3\x81\x82" "b_");
    EXPECT_EQ(setlocale(LC_ALL, nullptr), before);
}

// Both messages are named A, so the first is renamed A_1 while the last keeps its name. Mode is
// the switch and becomes a multiplexer, with V as its first signal.
TEST(Dispatch, PassesRunAfterADbcParse) {
    keltest::TempDir dir;
    auto db = dbctest::readFile(
        dir, "p.dbc",
        dbctest::dbc("BO_ 1 A: 8 X\n SG_ Mode M : 0|4@1+ (1,0) [0|0] \"\" X\n SG_ V m1 : 8|8@1+ (2,0) [0|0] \"\" X\n"
                     "BO_ 2 A: 1 X\n SG_ V : 4|8@1+ (1,0) [0|0] \"\" X\n"
                     "BA_DEF_ SG_ \"GenSigStartValue\" FLOAT 0 100;\n"
                     "BA_DEF_DEF_ \"GenSigStartValue\" 3;\n"));
    ASSERT_TRUE(db);
    const auto& a = db->messages[0];
    EXPECT_EQ(a.name, "A_1");
    ASSERT_EQ(a.multiplexers.size(), 1u);
    // The attribute default 3 is a raw value: 3 times the factor 2 plus the offset 0 gives 6.
    EXPECT_EQ(a.multiplexers[0].signals.at(0).defaultValue, 6.0);
    EXPECT_EQ(a.multiplexers[0].signals.at(0).conflicts & 0x01, 0x01);
    // In the second message V covers bits 4 to 11, but one byte has only bits 0 to 7. The
    // comparison is exact, so no other flag may be set, whereas the check above masks a single
    // bit.
    EXPECT_EQ(db->messages[1].conflicts, 0x10);
}

// A start value that is not a number leaves the read as an exception, not as the null result of a
// missing file or an unknown locale, so callers have to expect both.
TEST(Dispatch, UnconvertibleStartValueEndsTheRead) {
    keltest::TempDir dir;
    EXPECT_THROW(dbctest::readFile(dir, "s.dbc",
                                   dbctest::dbc("BO_ 1 A: 8 X\n SG_ V : 8|8@1+ (2,0) [0|0] \"\" X\n"
                                                "BA_DEF_ SG_ \"GenSigStartValue\" FLOAT 0 100;\n"
                                                "BA_ \"GenSigStartValue\" SG_ 1 V \"abc\";\n")),
                 std::invalid_argument);
}

}  // namespace
