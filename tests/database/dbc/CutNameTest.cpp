// Frame and signal names cut short at a character a DBC name cannot hold:
// the import keeps what it read, names the line in the debug log and ends
// with its warning status.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "DbcTestSupport.h"
#include "database/core/DbCoreState.h"
#include "database/core/OpenDbTable.h"
#include "database/import/ReaderEntryPoints.h"
#include "database/open/DebugLog.h"
#include "database/open/ImportWriteBatch.h"
#include "kelvornStatus.h"

namespace {

using dbctest::dbc;
using dbctest::parseOnly;

// Uses the parser without the later passes, so two frames cut to the same name both stay "Fr"
// here; the import test below sees them made distinct.
TEST(DbcCutNames, TheParserRecordsEachCutNameWithItsLine) {
    struct Case {
        const char* what;
        std::string body;  // after the 9-line header of dbc()
        std::vector<std::string> names;  // frames, then signals of the last frame
        std::vector<std::string> findings;
    } cases[] = {
        {"clean names", "BO_ 1 Fr: 8 X\n SG_ Sig : 0|8@1+ (1,0) [0|0] \"\" X\n", {"Fr", "Sig"}, {}},
        {"name followed by the colon at once", "BO_ 1 Fr:8 X\n SG_ S1: 0|8@1+ (1,0) [0|0] \"\" X\n",
         {"Fr", "S1"}, {}},
        {"byte 0xFF in a frame name",
         "BO_ 1 Fr\xff" "A: 8 X\nBO_ 2 Fr\xff" "B: 8 X\n",
         {"Fr", "Fr"},
         {"line 10: frame name read as \"Fr\", cut at a character that is not allowed in a name",
          "line 11: frame name read as \"Fr\", cut at a character that is not allowed in a name"}},
        {"ASCII punctuation in a signal name", "BO_ 1 Fr: 8 X\n SG_ Sp-eed : 0|8@1+ (1,0) [0|0] \"\" X\n",
         {"Fr", "Sp"},
         {"line 11: signal name read as \"Sp\", cut at a character that is not allowed in a name"}},
        {"a signal that is not read reports nothing",
         "BO_ 1 Fr: 8 X\n SG_ Sp-eed : 0|8@1+\n", {"Fr"}, {}},
        {"a unit over two lines reports the signal's own line",
         "BO_ 1 Fr: 8 X\n SG_ S\xe9t : 0|8@1+ (1,0) [0|0] \"k\nm\" X\n",
         {"Fr", "S"},
         {"line 11: signal name read as \"S\", cut at a character that is not allowed in a name"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto db = parseOnly(dbc(c.body));
        ASSERT_TRUE(db);
        std::vector<std::string> names;
        for (const auto& m : db->messages) names.push_back(m.name);
        // back() needs at least one message; with none, the comparison of names below reports the
        // failure.
        if (!db->messages.empty())
            for (const auto& s : db->messages.back().signals) names.push_back(s.name);
        EXPECT_EQ(names, c.names);
        // Compares the whole list, so an extra finding fails as well as a missing one.
        EXPECT_EQ(db->readerFindings, c.findings);
    }
}

// Imports a file with cut names and a clean one into the same database, then checks the return
// codes, the stored frame names and the debug log in turn.
TEST(DbcCutNames, TheImportKeepsTheFramesWarnsAndLogsTheLine) {
    keltest::TempDir root;
    keltest::ScopedEnv sysroot("KELVORN_SYSROOT", root.path());
    // The empty file has to exist under the temporary root before the reset that follows; the log
    // text is later read from the same folder.
    keltest::writeFile(root.file("qvDbLog/qvDbLog"), "");
    kelvorndb::resetDebugLogSwitch();
    const std::string path = root.file("cut.dbc");
    const std::string clean = root.file("clean.dbc");
    keltest::writeFile(path, dbc("BO_ 1 Fr\xff" "A: 8 X\nBO_ 2 Fr\xff" "B: 8 X\n"));
    keltest::writeFile(clean, dbc("BO_ 1 FrA: 8 X\n"));

    cEnsStatus status;
    kelvorndb::DbIndex index;
    // An in-memory SQLite database lives only as long as its connection, so the rows must be read
    // before the slot is closed.
    kelvorndb::openDatabaseFile(":memory:", ":cutnames:", &index, status);
    ASSERT_FALSE(status.IsFatal());
    {
        // Both imports share one batch. It is finished explicitly to check the SQLite result, and
        // the scope ends it before the query runs.
        kelvorndb::ImportWriteBatch batch(index);
        EXPECT_EQ(kelvorndb::importDbcKcd(path.c_str(), &index), kelvornWarnDbImport);
        // The clean file returns 0 although the import before it warned: the status belongs to one
        // file, not to the batch.
        EXPECT_EQ(kelvorndb::importDbcKcd(clean.c_str(), &index), 0);
        EXPECT_EQ(batch.finish(), SQLITE_OK);
    }
    kelvorndb::OpenDatabaseRecord* record = kelvorndb::openDbTable().find(index);
    ASSERT_NE(record, nullptr);
    std::vector<std::string> frames;
    sqlite3_stmt* statement = nullptr;
    // If preparing fails, the statement stays null; sqlite3_step then returns an error rather than
    // a row, and the empty list fails the comparison below.
    sqlite3_prepare_v2(record->connection, "SELECT name FROM tTrigs ORDER BY name", -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW)
        frames.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    // Both cut frames arrive as "Fr"; the last keeps the name and the earlier one becomes "Fr_1".
    // In byte order 'A' (0x41) sorts before '_' (0x5F), which puts "FrA" in the middle.
    EXPECT_EQ(frames, (std::vector<std::string>{"Fr", "FrA", "Fr_1"}));
    cEnsStatus closed;
    kelvorndb::closeDatabaseSlot(index, true, closed);

    const std::string log = keltest::readFile(root.file("qvDbLog/qvDbLog.txt"));
    EXPECT_NE(log.find("DBC file \"" + path + "\", line 10: frame name read as \"Fr\""), std::string::npos) << log;
    EXPECT_NE(log.find("DBC file \"" + path + "\", line 11: frame name read as \"Fr\""), std::string::npos) << log;
    // The path is part of each logged line, so its absence shows that the clean file logged no
    // finding.
    EXPECT_EQ(log.find("DBC file \"" + clean + "\""), std::string::npos) << log;
    kelvorndb::resetDebugLogSwitch();
}

}  // namespace
