// Pieces of the DBC writer that need no database: the file writer, comment
// escaping, attribute definitions and J1939 NAME fields.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <set>

#include <filesystem>

#include "DbcTestSupport.h"
#include "database/dbc/DbcFileWriter.h"
#include "database/dbc/DbcImport.h"
#include "database/dbc/DbcWriterAttributes.h"
#include "database/dbc/J1939Name.h"

namespace {

using keldbcex::FileWriter;

TEST(DbcFileWriter, CommitReplacesTheTargetAndCloseKeepsIt) {
    keltest::TempDir dir;
    const std::string target = dir.file("out.dbc");
    keltest::writeFile(target, "old\n");

    // Until commit the lines do not reach the target, so close throws the new text away and the
    // old file remains as it was.
    FileWriter dropped;
    ASSERT_TRUE(dropped.open(target, false));
    dropped.writeLine("new");
    dropped.close();
    EXPECT_EQ(keltest::readFile(target), "old\n");

    FileWriter w;
    ASSERT_TRUE(w.open(target, false));
    w.writeIndentedLine("A");
    w.changeIndent(2);
    // The indent applies to writeIndented and writeIndentedLine; the plain writes continue the
    // line. B, the number, the blank and 0.1 thus share one line with two blanks in front.
    w.writeIndented("B");
    w.writeUnsigned(0x80000064u);
    w.write(" ");
    w.writeReal(0.1);
    w.newLine();
    w.changeIndent(-5);  // would go below 0: unchanged
    w.writeIndentedLine("C");
    ASSERT_TRUE(w.commit());
    EXPECT_EQ(keltest::readFile(target), "A\n  B2147483748 0.1\n  C\n");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // Readable for everyone and writable for the owner. The file comes from a temporary, so its
    // mode has to be right once it takes the target's place.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);  // no temporary file left
}

// A save killed before its commit leaves its temporary file; the next save
// of the same target removes it and keeps the killed save's target intact.
TEST(DbcFileWriter, NextSaveRemovesTheTemporaryOfAKilledOne) {
    keltest::TempDir dir;
    const std::string target = dir.file("out.dbc");
    keltest::writeFile(target, "old\n");
    // The save runs in a child process, because SIGKILL cannot be caught: no destructor or cleanup
    // of the writer gets a chance to remove the temporary.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FileWriter w;
        // _exit skips the exit handlers inherited from the test process, which belong to the
        // parent.
        if (!w.open(target, false)) ::_exit(1);
        w.writeLine("half");
        // Pushes the text out of the writer first, so the kill meets a save that is really under
        // way.
        w.flush();
        ::raise(SIGKILL);
        ::_exit(2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // True only if a signal ended the child. An exit code of 1, for an open that failed, stops the
    // test here.
    ASSERT_TRUE(WIFSIGNALED(status));
    // Reads the folder anew on each call. The set makes the comparison independent of the order in
    // which the entries are listed.
    auto names = [&] {
        std::set<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) found.insert(e.path().filename());
        return found;
    };
    ASSERT_EQ(names().size(), 2u) << "the killed save left its temporary";
    EXPECT_EQ(keltest::readFile(target), "old\n");
    FileWriter w;
    ASSERT_TRUE(w.open(target, false));
    w.writeLine("new");
    ASSERT_TRUE(w.commit());
    // The leftover and the new save's own temporary are both gone, and the target is the one name
    // left.
    EXPECT_EQ(names(), std::set<std::string>{"out.dbc"});
    EXPECT_EQ(keltest::readFile(target), "new\n");
}

TEST(DbcFileWriter, CommitReplacesALinkInsteadOfWritingThroughIt) {
    keltest::TempDir dir;
    keltest::writeFile(dir.file("victim.txt"), "keep\n");
    std::filesystem::create_symlink(dir.file("victim.txt"), dir.file("link.dbc"));
    FileWriter w;
    ASSERT_TRUE(w.open(dir.file("link.dbc"), false));
    w.writeLine("x");
    ASSERT_TRUE(w.commit());
    // The new file takes the place of the link's name, so the file the link pointed to is not
    // touched.
    EXPECT_EQ(keltest::readFile(dir.file("victim.txt")), "keep\n");
    EXPECT_FALSE(std::filesystem::is_symlink(dir.file("link.dbc")));
}

TEST(DbcFileWriter, OpenFailsWithoutAFolderOrPath) {
    keltest::TempDir dir;
    FileWriter w;
    // A missing folder is an error; open does not create it.
    EXPECT_FALSE(w.open(dir.file("missing/out.dbc"), false));
    EXPECT_FALSE(w.open("", false));
    // After a failed open there is nothing to put in place, so commit has to report failure as
    // well.
    EXPECT_FALSE(w.commit());
}

TEST(DbcFileWriter, EscapeDbcText) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"say \"hi\"", "say \\\"hi\\\""},
        {"two\nlines", "two\r\nlines"},
        {"ends\\", "ends\\ "},
        {"a\\\"b", "a\\\"b"},  // a backslash keeps the character after it
        {"plain", "plain"},
    };
    // A lone backslash at the end gets a blank behind it, because it would otherwise escape the
    // closing quote of the DBC text. A quote that already has its backslash does not get a second
    // one.
    for (const Case& c : cases) EXPECT_EQ(keldbcex::escapeDbcText(c.in), c.out) << c.in;
}

TEST(DbcFileWriter, EscapedCommentReadsBack) {
    keltest::TempDir dir;
    const std::string original = "quote \" and\nsecond line";
    auto db = dbctest::readFile(dir, "c.dbc",
                                dbctest::dbc("BO_ 1 M: 8 X\nCM_ BO_ 1 \"" + keldbcex::escapeDbcText(original) + "\";\n"));
    ASSERT_TRUE(db);
    // The line feed was written as "\r\n" and the quote with a backslash. The reader has to undo
    // both for the texts to match.
    EXPECT_EQ(db->messages[0].comment, original);
}

// The writer is never opened: without a file it still collects its lines, and text() hands them
// back.
std::string written(const keldbcex::ToAttBase& a, const std::string& name, bool definition) {
    FileWriter w;
    if (definition) a.writeDefinition(w, name);
    else a.writeDefault(w, name);
    return w.text();
}

TEST(DbcWriterAttributes, DefinitionAndDefaultLines) {
    // The first argument is the object type. If empty, the attribute belongs to the whole network
    // and the line has no type word after BA_DEF_.
    keldbcex::ToAttString dbName("", "Cluster");
    // The numbers are minimum, maximum and default. The first two go into the definition line, the
    // third into the default line.
    keldbcex::ToAttInt cycle("BO_", 0, 0, 0);
    keldbcex::ToAttFloat start("SG_", 0.0, 0.0, 0.0);
    keldbcex::ToAttEnum send("BO_", keldbcex::sendTypeValues(), "Cyclic");
    EXPECT_EQ(written(dbName, "DBName", true), "BA_DEF_ \"DBName\" STRING;\n");
    EXPECT_EQ(written(dbName, "DBName", false), "BA_DEF_DEF_ \"DBName\" \"Cluster\";\n");
    EXPECT_EQ(written(cycle, "GenMsgCycleTime", true), "BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 0;\n");
    EXPECT_EQ(written(cycle, "GenMsgCycleTime", false), "BA_DEF_DEF_ \"GenMsgCycleTime\" 0;\n");
    EXPECT_EQ(written(start, "GenSigStartValue", true), "BA_DEF_ SG_ \"GenSigStartValue\" FLOAT 0 0;\n");
    EXPECT_EQ(written(send, "GenMsgSendType", true),
              "BA_DEF_ BO_ \"GenMsgSendType\" ENUM \"Cyclic\",\"Event\",\"CyclicIfActive\",\"SpontanWithDelay\","
              "\"CyclicAndSpontan\",\"CyclicAndSpontanWithDelay\";\n");
    EXPECT_EQ(written(send, "GenMsgSendType", false), "BA_DEF_DEF_ \"GenMsgSendType\" \"Cyclic\";\n");
    EXPECT_EQ(keldbcex::vFrameFormatValues().size(), 16u);

    keldbcex::ToAttEnum disabled("BO_", keldbcex::canFdBrsValues(), "0");
    // Switches off both lines, the definition and the default, so neither can appear without the
    // other.
    disabled.enabled = false;
    EXPECT_EQ(written(disabled, "CANFD_BRS", true), "");
    EXPECT_EQ(written(disabled, "CANFD_BRS", false), "");
}

TEST(DbcWriterAttributes, ValueLines) {
    keldbcex::ToAttEnum format("BO_", keldbcex::vFrameFormatValues(), "StandardCAN");
    keldbcex::ToAttEnum brs("BO_", keldbcex::canFdBrsValues(), "0");
    keldbcex::ToAttFloat start("SG_", 0, 0, 0);
    keldbcex::ToAttInt address("BU_", 0, 255, 254);
    FileWriter w;
    format.writeUnsignedValue(w, "VFrameFormat", 0, "100", "");  // position 0 is not the text "StandardCAN"
    brs.writeUnsignedValue(w, "CANFD_BRS", 0, "100", "");         // equals the default "0": left out
    brs.writeUnsignedValue(w, "CANFD_BRS", 1, "100", "");
    // A signal needs the message id and its own name to be found, so SG_ lines carry both.
    // Messages and nodes get by with one.
    start.writeRealValue(w, "GenSigStartValue", "100", "Speed", 20.0);
    // 254 is the default given above, so no line is written; the 7 that follows differs and gets
    // one.
    address.writeUnsignedValue(w, "NmStationAddress", 254, "Ecu", "");
    address.writeUnsignedValue(w, "NmStationAddress", 7, "Ecu", "");
    keldbcex::ToAttString net("", "x");
    net.writeTextValue(w, "DBName", "y", "", "");
    format.writeSignedValue(w, "VFrameFormat", 0, "100", "");  // the default entry by position: left out
    EXPECT_EQ(w.text(),
              "BA_ \"VFrameFormat\" BO_ 100 0;\n"
              "BA_ \"CANFD_BRS\" BO_ 100 1;\n"
              "BA_ \"GenSigStartValue\" SG_ 100 Speed 20;\n"
              "BA_ \"NmStationAddress\" BU_ Ecu 7;\n"
              "BA_ \"DBName\" \"y\";\n");
}

TEST(J1939Name, FieldsSetAndRead) {
    // Written through one class and read back through the other: the plain 64-bit number from Get
    // is all they share, so both must place the fields at the same bits.
    kelvornic::cJ1939Name name;
    // Field 9 is the single top bit, 1 << 63.
    name.SetField(9, 1);
    EXPECT_EQ(name.Get(), 0x8000000000000000ull);
    name.SetField(2, 9);  // cut to 3 bits
    EXPECT_EQ(keldbcex::cJ1939Name(name.Get()).GetField(2), 1u);
    // 9 is binary 1001. Cut to three bits it leaves 1, and the lost fourth bit must not turn up in
    // the next field.
    EXPECT_EQ(keldbcex::cJ1939Name(name.Get()).GetField(3), 0u);
    name.SetField(10, 0xFF);  // no such field
    EXPECT_EQ(keldbcex::cJ1939Name(name.Get()).GetField(10), 0u);
    // 0x1FFFFF fills all 21 bits of field 0; field 1 above it stays 0.
    name.SetField(0, 0x1FFFFF);
    EXPECT_EQ(keldbcex::cJ1939Name(name.Get()).GetField(0), 0x1FFFFFu);
    EXPECT_EQ(keldbcex::cJ1939Name(name.Get()).GetField(1), 0u);
}

TEST(ImportHelpers, J1939NameFromAttributes) {
    kelvorndc::CDbECU ecu;
    EXPECT_EQ(kelvorndc::getJ1939Name(ecu), 0u);
    ecu.setAttribute("NmJ1939AAC", "1", false);
    EXPECT_EQ(kelvorndc::getJ1939Name(ecu), 0x8000000000000000ull);
    // A value beyond its field's bits is not taken (its low bits were, once).
    ecu.setAttribute("NmJ1939ECUInstance", "9", false);
    ecu.setAttribute("NmJ1939Function", "abc", false);
    // Neither the 9, which needs four bits where the field has three, nor the text "abc" adds
    // anything, and the bit set before them remains.
    EXPECT_EQ(kelvorndc::getJ1939Name(ecu), 0x8000000000000000ull);
    ecu.setAttribute("NmJ1939ECUInstance", "7", false);
    // 7 is the largest value the three bits can hold; they start at bit 32 of the name.
    EXPECT_EQ(kelvorndc::getJ1939Name(ecu), 0x8000000000000000ull | (7ull << 32));

    // Starts at a number that none of the checks expects, so it shows whether each call really
    // writes it.
    uint32_t value = 7;
    kelvorndc::CDbECU station;
    station.setAttribute("NmStationAddress", "300", false);
    EXPECT_TRUE(kelvorndc::attributeAsUnsigned(station, "NmStationAddress", value));
    EXPECT_EQ(value, 300u);
    // Beyond 32 bits nothing is taken (the low bits were, once).
    station.setAttribute("Wide", "4294967340", false);
    EXPECT_FALSE(kelvorndc::attributeAsUnsigned(station, "Wide", value));
    // A failed conversion also resets the value to 0, so the 300 of the call before does not
    // linger. 4294967340 is 2^32 + 44, and its low 32 bits alone would have passed as 44.
    EXPECT_EQ(value, 0u);
    station.setAttribute("Bad", "abc", false);
    EXPECT_FALSE(kelvorndc::attributeAsUnsigned(station, "Bad", value));
    EXPECT_EQ(value, 0u);
    EXPECT_FALSE(kelvorndc::attributeAsUnsigned(station, "Missing", value));
}

TEST(ImportHelpers, ValueTableText) {
    kelvorndc::CDbcVtables table;
    table.vtable.edit() = {{2, "b"}, {0, "a"}, {2, "c"}};
    // Sorted by value; the two entries for 2 keep the order in which they were added, b before c.
    EXPECT_EQ(kelvorndc::valueTableText(table), "0,a,2,b,2,c");

    kelvorndc::CDbcVtables big;
    // Added from 100 down to 1, so the rising order of the text can only come from the sorting. In
    // full it would take 10391 characters, more than the 8191 allowed.
    for (int i = 100; i > 0; --i) big.vtable.edit().push_back({i, std::string(100, 'x')});
    std::string text = kelvorndc::valueTableText(big);
    EXPECT_LE(text.size(), 8191u);
    EXPECT_EQ(text.compare(0, 4, "1,xx"), 0);  // the lowest values are kept
    // The texts hold nothing but x, so this search can only match the number itself: the highest
    // value is among those cut off.
    EXPECT_EQ(text.find(",100,"), std::string::npos);
}

}  // namespace
