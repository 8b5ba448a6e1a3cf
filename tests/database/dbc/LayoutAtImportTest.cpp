// The layout flags the DBC conversion stores from the values in hand are the
// flags the validator finds when it reads the same rows back.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>

#include "DbcTestSupport.h"
#include "database/core/DbCoreState.h"
#include "database/core/OpenDbTable.h"
#include "database/dbc/DbcImport.h"
#include "database/layout/LayoutValidator.h"
#include "database/open/ImportWriteBatch.h"
#include "support/TestSupport.h"

using namespace kelvorndb;

namespace {

// Overlaps, bits outside the payload, Motorola walks, a switch wider than 16
// bits, switch codes sharing bits, a start bit past 16 bits, identifier and
// length rules of classic CAN.
const char* const kClassic =
    "BU_: A B\n\n"
    "BO_ 1 Overlap: 2 A\n"
    " SG_ X : 0|8@1+ (1,0) [0|0] \"\" B\n"
    " SG_ Y : 4|8@1+ (1,0) [0|0] \"\" B\n"
    " SG_ Out : 12|8@1+ (1,0) [0|0] \"\" B\n\n"
    "BO_ 2 Motorola: 8 A\n"
    " SG_ M1 : 7|16@0+ (1,0) [0|0] \"\" B\n"
    " SG_ M2 : 15|8@0+ (1,0) [0|0] \"\" B\n"
    " SG_ M3 : 63|8@0- (1,0) [0|0] \"\" B\n\n"
    "BO_ 3 Mux: 8 A\n"
    " SG_ Sw M : 0|20@1+ (1,0) [0|0] \"\" B\n"
    " SG_ P m1 : 24|8@1+ (1,0) [0|0] \"\" B\n"
    " SG_ R m2 : 24|8@1+ (1,0) [0|0] \"\" B\n"
    " SG_ Q m1 : 32|8@1+ (1,0) [0|0] \"\" B\n"
    " SG_ T m1 : 36|8@1+ (1,0) [0|0] \"\" B\n"
    " SG_ S : 48|8@1+ (1,0) [0|0] \"\" B\n\n"
    "BO_ 4095 StandardTooHigh: 8 A\n"
    " SG_ Far : 70000|8@1+ (1,0) [0|0] \"\" B\n\n"
    "BO_ 2147483649 Extended: 8 A\n"
    " SG_ E : 0|64@1+ (1,0) [0|0] \"\" B\n\n"
    "BO_ 5 TooLong: 9 A\n"
    " SG_ U : 0|8@1+ (1,0) [0|0] \"\" B\n\n"
    "BO_ 6 Empty: 0 A\n\n";

// CAN FD lengths and modes.
const char* const kCanFd =
    "BU_: A\n\n"
    "BO_ 1 Twelve: 12 A\n SG_ F : 90|8@1+ (1,0) [0|0] \"\" A\n\n"
    "BO_ 2 Thirteen: 13 A\n SG_ G : 0|8@1+ (1,0) [0|0] \"\" A\n\n"
    "BO_ 3 SixtyFive: 65 A\n SG_ H : 0|8@1+ (1,0) [0|0] \"\" A\n\n"
    "BA_DEF_ \"BusType\" STRING;\n"
    "BA_DEF_ BO_ \"VFrameFormat\" ENUM \"StandardCAN\",\"ExtendedCAN\";\n"
    "BA_DEF_ BO_ \"CANFD_BRS\" ENUM \"0\",\"1\";\n"
    "BA_DEF_DEF_ \"BusType\" \"CAN FD\";\n"
    "BA_ \"VFrameFormat\" BO_ 1 14;\n"
    "BA_ \"CANFD_BRS\" BO_ 1 1;\n";

// J1939 lengths.
const char* const kJ1939 =
    "BU_: A\n\n"
    "BO_ 2365587454 Long: 100 A\n SG_ L : 792|8@1+ (1,0) [0|0] \"\" A\n\n"
    "BO_ 2365587455 TooLong: 1786 A\n SG_ K : 0|8@1+ (1,0) [0|0] \"\" A\n\n"
    "BA_DEF_ \"ProtocolType\" STRING;\n"
    "BA_DEF_DEF_ \"ProtocolType\" \"J1939\";\n";

// Holds one open database for a test. Several models can be converted into it one after the other;
// expectFlagsOfValidator empties the tables first and adds the flags it saw to brokenRules_.
class LayoutAtImport : public ::testing::Test {
protected:
    void SetUp() override {
        cEnsStatus status;
        // ":memory:" gives SQLite a private database in memory, so a test starts with empty tables
        // and leaves no file behind.
        openDatabaseFile(":memory:", ":layoutatimport:", &index_, status);
        ASSERT_FALSE(status.IsFatal());
        record_ = openDbTable().find(index_);
    }
    // Runs after a failed assertion too, so the slot does not stay occupied for the next test.
    // record_ must not be used after this.
    void TearDown() override {
        cEnsStatus status;
        closeDatabaseSlot(index_, true, status);
    }
    // A failed ASSERT leaves only this helper, not the test that called it; the failure is
    // recorded and the caller goes on.
    void exec(const std::string& sql) {
        ASSERT_EQ(sqlite3_exec(record_->connection, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
    // Returns the first column of every row. NULL becomes -1, which keeps "no flags stored" apart
    // from 0, "no rule broken". The statement is finalized before the values are returned, so
    // callers can change the tables while they loop over them.
    std::vector<int64_t> column(const std::string& sql) {
        std::vector<int64_t> values;
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(record_->connection, sql.c_str(), -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW)
            values.push_back(sqlite3_column_type(statement, 0) == SQLITE_NULL ? -1 : sqlite3_column_int64(statement, 0));
        sqlite3_finalize(statement);
        return values;
    }
    // Every flag, NULL as -1, frames then PDUs then placements in ROWID order.
    std::vector<int64_t> allFlags() {
        // ROWID order makes two calls comparable position by position. An UPDATE of the flags
        // leaves the ROWIDs as they are, so the same row stands at the same place both times.
        std::vector<int64_t> flags;
        for (const char* table : {"tTrigs", "tPDUs", "tSigInsts"}) {
            const std::vector<int64_t> part = column(std::string("SELECT flags FROM ") + table + " ORDER BY ROWID");
            flags.insert(flags.end(), part.begin(), part.end());
        }
        return flags;
    }

    // Converts the model, then checks its stored flags against the
    // validator's on the same rows.
    void expectFlagsOfValidator(const kelvorndc::CDbAccess& model, const std::string& what) {
        // Rows of the model checked before would otherwise be read back and compared together with
        // the new ones.
        exec("DELETE FROM tClusters; DELETE FROM tTrigs; DELETE FROM tPDUs; DELETE FROM tPDUInsts; "
             "DELETE FROM tSigInsts; DELETE FROM tSignals; DELETE FROM tCodings; DELETE FROM tSubFrames");
        {
            // The batch is finished and destroyed before the flags are read, so the comparison
            // sees the rows as they were finally written.
            ImportWriteBatch batch(index_);
            ASSERT_EQ(kelvorndc::convertModel(model, &index_), 0) << what;
            ASSERT_EQ(batch.finish(), SQLITE_OK) << what;
        }
        const std::vector<int64_t> stored = allFlags();
        // A value below 0 can only be the -1 for NULL here: the conversion has to give flags to
        // each frame, PDU and placement.
        for (int64_t f : stored) ASSERT_GE(f, 0) << what << ": a row without flags";
        // The import's flags are erased after they have been copied to stored. Without this step a
        // validator that wrote nothing would still seem to agree.
        exec("UPDATE tTrigs SET flags=NULL; UPDATE tPDUs SET flags=NULL; UPDATE tSigInsts SET flags=NULL");
        for (int64_t frame : column("SELECT ROWID FROM tTrigs"))
            layoutValidator().validateFrameLayout(index_, static_cast<uint32_t>(frame), true);
        for (int64_t pdu : column("SELECT ROWID FROM tPDUs"))
            layoutValidator().validatePduLayout(index_, static_cast<uint32_t>(pdu), true);
        EXPECT_EQ(stored, allFlags()) << what;
        // Collects the flags over all files of the test, so that the caller can check which rules
        // were broken at least once.
        for (int64_t f : stored) brokenRules_ |= static_cast<uint32_t>(f);
    }

    // The record belongs to the table of open databases, and the fixture only keeps a pointer to
    // it from SetUp to TearDown.
    DbIndex index_;
    OpenDatabaseRecord* record_ = nullptr;
    uint32_t brokenRules_ = 0;  // of every file checked
};

// Some of the broken rules in numbers: Overlap has 16 payload bits, X (0 to 7) and Y (4 to 11)
// share bits 4 to 7, and Out reaches bit 19. Identifier 4095 is above the 11-bit limit of 2047.
// The switch Sw has 20 bits. Lengths 13 and 65 do not exist in CAN FD, and 1786 is one byte above
// the J1939 limit of 1785. Signal L ends at bit 799, the last one of its 100 bytes, and so fits.
TEST_F(LayoutAtImport, BrokenRulesGiveTheValidatorsFlags) {
    keltest::TempDir dir;
    const std::pair<const char*, const char*> files[] = {{"classic.dbc", kClassic}, {"fd.dbc", kCanFd},
                                                         {"j1939.dbc", kJ1939}};
    for (const auto& [name, body] : files) {
        auto model = dbctest::readFile(dir, name, dbctest::dbc(body));
        ASSERT_NE(model, nullptr) << name;
        expectFlagsOfValidator(*model, name);
    }
    // The files break every rule a DBC file can.
    for (uint32_t rule : {kLayoutSignalOutsidePdu, kLayoutSignalOverlap, kLayoutPayloadLength, kLayoutCanIdentifier,
                          kLayoutMuxTooWide, kLayoutFoundAtImport})
        EXPECT_NE(brokenRules_ & rule, 0u) << std::hex << rule;
}

// The same comparison on the files of the shared data. Which rules they break is not checked,
// since that depends on the files.
TEST_F(LayoutAtImport, CorpusFilesGiveTheValidatorsFlags) {
    KEL_REQUIRE_SHARED_DATA();
    for (const std::string& path : dbctest::corpusFiles()) {
        auto model = kelvorndc::openDbcKcdFile(path, true);
        ASSERT_NE(model, nullptr) << path;
        expectFlagsOfValidator(*model, path);
    }
}

}  // namespace
