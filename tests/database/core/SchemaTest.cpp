// The cache schema, checked against what SQLite reports of a fresh cache.
#include <gtest/gtest.h>

#include <sstream>

#include "CoreTestSupport.h"
#include "database/core/CPrecompStatement.h"
#include "database/core/Schema.h"

using namespace kelvorndb;

namespace {

// Holds the expected shape of a new cache file and compares it with what SQLite itself reports:
// tables, columns and indexes, and whether the prepared statements can use those indexes. A helper
// turns SQLite's description of a table into the same text form as the expected list, so a
// difference shows up as two unequal strings. Four tests work on an in-memory database opened by
// the fixture. The last two give CreateSchema a bare connection, to see how it behaves when a
// statement fails or an error is already set.
struct TableShape {
    const char* name;
    const char* columns;  // "name TYPE, ..." in file order
};

// The file format: table order, column order and declared types.
const TableShape kTables[] = {
    {"tDataBase", "version INTEGER,file TEXT,tmHigh INTEGER,tmLow INTEGER,size INTEGER,"
                  "impVersion INTEGER,impStatus INTEGER,nonVornFibexFile INTEGER"},
    {"tProject", "name TEXT,comment TEXT"},
    {"tClusters",
     "name TEXT,comment TEXT,chans INTEGER,speedL INTEGER,bitOrderDecr INTEGER,bitCountingSAW INTEGER,"
     "protocol INTEGER,nCycles INTEGER,maxFrLen INTEGER,fxColdStartAt INTEGER,fxActPtOfs INTEGER,"
     "fxDynSlotIdlePhas INTEGER,fxMiniSlot INTEGER,fxMiniSlotActPtOfs INTEGER,fxNIT INTEGER,"
     "fxSampleClkPer REAL,fxStaticSlot INTEGER,fxSymbolWin INTEGER,fxTSS INTEGER,fxWuRxIdle INTEGER,"
     "fxWuRxLow INTEGER,fxWuRxWindow INTEGER,fxWuTxIdle INTEGER,fxWuTxLow INTEGER,fxListenNoise INTEGER,"
     "fxMacroPerCycle INTEGER,fxMacroTick REAL,fxMaxInitErr REAL,fxMaxWoClkFatal INTEGER,"
     "fxMaxWoClkPassive INTEGER,fxNMvectorLen INTEGER,fxNumMiniSlots INTEGER,fxNumStatSlots INTEGER,"
     "fxOfsCorrectStart INTEGER,fxPayLenStat INTEGER,fxSyncNodeMax INTEGER,fxCasRxLowMax INTEGER,"
     "fxBit REAL,fxCycle INTEGER,fxCluDriftDamp INTEGER,fxOfsCorrMax REAL,fxPayLenMaxDyn INTEGER,"
     "fxWakeEnable INTEGER,canFDmode INTEGER,canFDspeedL INTEGER,appProtocol INTEGER,isoMode INTEGER,"
     "speedH INTEGER,canFDspeedH INTEGER"},
    {"tTrigs",
     "name TEXT,comment TEXT,bytes INTEGER,idCluster INTEGER,identifier INTEGER,extended INTEGER,"
     "tType INTEGER,txTime REAL,txStartTimeOfs REAL,syncStartUp INTEGER,basCyc INTEGER,cycRep INTEGER,"
     "slotIDs TEXT,fxChans TEXT,flags INTEGER,appProtocol INTEGER,varLen INTEGER,canIoMode INTEGER"},
    {"tPDUs", "name TEXT,comment TEXT,idCluster INTEGER,bytes INTEGER,tType INTEGER,txTime REAL,"
              "txTmOut REAL,txStartTimeOfs REAL,flags INTEGER"},
    {"tPDUInsts", "idTrig INTEGER,idPDU INTEGER,pos INTEGER,bitPos INTEGER,updBit INTEGER"},
    {"tSigInsts", "idPDU INTEGER,idSig INTEGER,idSubFrm INTEGER,bitPos INTEGER,byteOrder INTEGER,"
                  "isMux INTEGER,flags INTEGER"},
    {"tSubFrames", "name TEXT,idPDU INTEGER,swCode INTEGER"},
    {"tSignals", "name TEXT,comment TEXT,idCod INTEGER,defVal REAL"},
    {"tCodings", "bitLen INTEGER,dType INTEGER,fac REAL,ofs REAL,min REAL,max REAL,unit TEXT"},
    {"tConnectors",
     "idCluster INTEGER,idECU INTEGER,fxMaxDynPayl INTEGER,fxCluDriftDamp INTEGER,fxDecCorr INTEGER,"
     "fxLstTmOut INTEGER,fxMaxDrift INTEGER,fxExtOfsCorr INTEGER,fxExtRateCorr INTEGER,fxLatestTx INTEGER,"
     "fxMicPerCyc INTEGER,fxOfsCorrOut INTEGER,fxRateCorrOut INTEGER,fxSamplesPerMic INTEGER,"
     "fxDelCompA INTEGER,fxDelCompB INTEGER,fxWUPat INTEGER,fxAllowHalt INTEGER,fxAllowPasToAct INTEGER,"
     "fxStartupRange INTEGER,fxMacIniOfsA INTEGER,fxMacIniOfsB INTEGER,fxMicIniOfsA INTEGER,"
     "fxMicIniOfsB INTEGER,fxSingleSlotEn INTEGER,fxMicrotick REAL,fxMicPerMaxNom REAL,comment TEXT,"
     "linVers INTEGER,linIsMaster INTEGER,linTimeBase REAL,linJitter REAL,fxConnectedChans INTEGER,"
     "fxWakeChans INTEGER,fxWakePattern INTEGER,lsInitNAD INTEGER,lsConfNAD INTEGER,lsSupplierID INTEGER,"
     "lsFuncID INTEGER,lsP2min REAL,lsSTmin REAL,j1939Addr INTEGER,j1939NameH INTEGER,j1939NameL INTEGER"},
    {"tECUs", "name TEXT,comment TEXT"},
    {"tTxTrigs", "idCon INTEGER,idTrig INTEGER"},
    {"tRxTrigs", "idCon INTEGER,idTrig INTEGER"},
    {"tCfgTrigs", "idCon INTEGER,idTrig INTEGER,idx INTEGER,msgID INTEGER"},
    {"tSchedules", "name TEXT,comment TEXT,idCluster INTEGER,prio INTEGER,runMode INTEGER,resumePos INTEGER"},
    {"tSchedEntrs",
     "name TEXT,idSchedule INTEGER,tabPos INTEGER,delay REAL,entryType INTEGER,evFrmID INTEGER,"
     "idColResTab INTEGER,frames TEXT,lncService INTEGER,lncIdCon INTEGER,lncIdTrig INTEGER,lncD1 INTEGER,"
     "lncD2 INTEGER,lncD3 INTEGER,lncD4 INTEGER,lncD5 INTEGER,lncD6 INTEGER,lncD7 INTEGER,lncD8 INTEGER"},
    {"tCluAttrs", "idCluster INTEGER,name TEXT,value TEXT,isDef INTEGER"},
    {"tFrmAttrs", "idTrig INTEGER,name TEXT,value TEXT,isDef INTEGER"},
    {"tSigAttrs", "idSigInst INTEGER,name TEXT,value TEXT,isDef INTEGER"},
    {"tECUAttrs", "idCon INTEGER,name TEXT,value TEXT,isDef INTEGER"},
    {"tAttrEnums", "type INTEGER,name TEXT,value TEXT"},
    {"tVTables", "idSigInst INTEGER,vtable TEXT"},
};

// "name TYPE,..." of a table as PRAGMA table_info reports it, with the
// facts the format forbids (keys, defaults, NOT NULL) flagged.
std::string describeTable(sqlite3* db, const std::string& table) {
    std::ostringstream out;
    sqlite3_stmt* statement = nullptr;
    const std::string sql = "PRAGMA table_info(" + table + ")";
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
    bool first = true;
    // If the prepare failed, the statement is still null and the loop is skipped. The function
    // then returns an empty string, as it does for a table that does not exist, and neither
    // matches an expected entry.
    while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
        // The comma has no space after it, because the expected text is written that way and the
        // two are compared character by character.
        if (!first) out << ',';
        first = false;
        // Columns 1 to 5 of table_info are the name, the declared type, the NOT NULL flag, the
        // default and the position in the primary key.
        out << sqlite3_column_text(statement, 1) << ' ' << sqlite3_column_text(statement, 2);
        if (sqlite3_column_int(statement, 3) != 0) out << " NOTNULL!";
        // SQLite reports a missing default as SQL NULL, so the test asks for the type of the
        // value; a default of 0 or of an empty string would still be flagged.
        if (sqlite3_column_type(statement, 4) != SQLITE_NULL) out << " DEFAULT!";
        if (sqlite3_column_int(statement, 5) != 0) out << " PK!";
    }
    // Finalizing a null statement does nothing, so this also holds after a failed prepare.
    sqlite3_finalize(statement);
    return out.str();
}

}  // namespace

class SchemaTest : public dbcoretest::CoreTest {};

TEST_F(SchemaTest, FreshCacheHasEveryTableWithItsColumnsInOrder) {
    const DbIndex index = openMemory();
    sqlite3* db = connectionOf(index);
    std::vector<std::string> expectedOrder;
    for (const TableShape& table : kTables) {
        SCOPED_TRACE(table.name);
        EXPECT_EQ(describeTable(db, table.name), table.columns);
        // A new cache holds no rows, so a table that the schema code filled in advance would show
        // here.
        EXPECT_EQ(query(index, std::string("SELECT count(*) FROM ") + table.name),
                  std::vector<std::string>{"0"});
        expectedOrder.push_back(table.name);
    }
    // Tables in creation order, and nothing else.
    EXPECT_EQ(query(index, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY rowid"), expectedOrder);
}

TEST_F(SchemaTest, FreshCacheHasTheOriginalAndTheLookupIndexes) {
    const DbIndex index = openMemory();
    const std::vector<std::string> indexes =
        query(index, "SELECT name FROM sqlite_master WHERE type='index' ORDER BY rowid");
    // The five of the original format first, then the lookup indexes.
    ASSERT_GE(indexes.size(), 5u);
    // The size check before this keeps begin() + 5 inside the vector. Only the first five are
    // fixed by position, so more lookup indexes can be added after them without changing this
    // test.
    EXPECT_EQ(std::vector<std::string>(indexes.begin(), indexes.begin() + 5),
              (std::vector<std::string>{"IxClusterName", "IxSigInstSig", "IxSigName", "IxSigAttrs", "IxAttrEnumNames"}));
    // Each of these indexes covers exactly one column. The first five are the same as in the list
    // above, the other four serve lookups by a parent row's id.
    const std::pair<const char*, const char*> columns[] = {{"IxClusterName", "name"},
                                                           {"IxSigInstSig", "idSig"},
                                                           {"IxSigName", "name"},
                                                           {"IxSigAttrs", "idSigInst"},
                                                           {"IxAttrEnumNames", "name"},
                                                           {"IxPduInstTrig", "idTrig"},
                                                           {"IxPduInstPdu", "idPDU"},
                                                           {"IxSigInstPdu", "idPDU"},
                                                           {"IxTrigCluster", "idCluster"}};
    for (const auto& [name, column] : columns) {
        const std::vector<std::string> parts =
            query(index, std::string("SELECT name FROM pragma_index_info('") + name + "') ORDER BY seqno");
        std::string joined;
        // A second column in an index would give text such as \"name,idCluster\", which matches no
        // entry, so widening an index is noticed.
        for (const std::string& part : parts) joined += (joined.empty() ? "" : ",") + part;
        EXPECT_EQ(joined, column) << name;
    }
}

// Every statement of the table that looks rows up by a bound value finds
// them through a key: no full scan, no automatic index, per object read.
TEST_F(SchemaTest, BoundLookupsOfTheStatementTableUseAnIndex) {
    const DbIndex index = openMemory();
    sqlite3* db = connectionOf(index);
    for (unsigned n = 0; n < kStatementCount; ++n) {
        const char* text = statementText(n);
        // Some numbers may have no text. Statements without a parameter look nothing up by a bound
        // value, and may therefore read a whole table.
        if (text == nullptr || std::string(text).find('?') == std::string::npos) continue;
        sqlite3_stmt* plan = nullptr;
        // EXPLAIN QUERY PLAN describes how the statement would run without running it, so its
        // parameters can stay unbound and the tables empty.
        ASSERT_EQ(sqlite3_prepare_v2(db, (std::string("EXPLAIN QUERY PLAN ") + text).c_str(), -1, &plan, nullptr),
                  SQLITE_OK)
            << n;
        while (sqlite3_step(plan) == SQLITE_ROW) {
            // Column 3 of each plan row is the readable description of one step.
            const std::string detail = reinterpret_cast<const char*>(sqlite3_column_text(plan, 3));
            // A step such as \"SCAN tSignals\" reads the whole table and counts as a full scan.
            // \"SCAN tSignals USING INDEX IxSigName\" walks an index and is let through, and a
            // lookup by key starts with \"SEARCH\", so it never matches.
            const bool fullScan = detail.rfind("SCAN ", 0) == 0 && detail.find(" USING ") == std::string::npos;
            // An automatic index is one that SQLite builds for a single run because no lasting one
            // fits. It hides a missing index at the cost of building it again each time.
            EXPECT_FALSE(fullScan || detail.find("AUTOMATIC") != std::string::npos) << n << ": " << detail;
        }
        sqlite3_finalize(plan);
    }
}

TEST_F(SchemaTest, ConnectorRowsHaveFortyFourColumns) {
    const DbIndex index = openMemory();
    // Only the first and the last column are set, by name. Finding 7 at position 0 and 9 at
    // position 43 then shows that both ends are where a reader going by position expects them.
    exec(index, "INSERT INTO tConnectors(idCluster, j1939NameL) VALUES(7, 9)");
    sqlite3_stmt* statement = nullptr;
    // With SELECT * the columns come in the order of their declaration, so a column added in the
    // middle would shift those behind it.
    ASSERT_EQ(sqlite3_prepare_v2(connectionOf(index), "SELECT * FROM tConnectors", -1, &statement, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_count(statement), 44);
    EXPECT_STREQ(sqlite3_column_name(statement, 0), "idCluster");
    EXPECT_EQ(sqlite3_column_int(statement, 0), 7);
    EXPECT_STREQ(sqlite3_column_name(statement, 43), "j1939NameL");
    EXPECT_EQ(sqlite3_column_int(statement, 43), 9);
    sqlite3_finalize(statement);
}

TEST_F(SchemaTest, AFailingStatementStopsTheRunAndNamesIt) {
    sqlite3* db = nullptr;
    // A plain connection is used so that the table in the way can be made before the schema is.
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    // A table in the way of the thirteenth statement (tCodings).
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE tCodings (x)", nullptr, nullptr, nullptr), SQLITE_OK);
    OpenDatabaseRecord record;
    record.connection = db;
    cEnsStatus status;
    // CreateSchema is called directly with a record that holds nothing but the connection, so it
    // runs without a slot in the open table.
    CreateSchema(record, status);
    EXPECT_TRUE(status.IsFatal());
    EXPECT_EQ(status.GetCode(), 1);
    EXPECT_EQ(status.GetComponent(), 14u);
    EXPECT_EQ(status.GetFileId(), 5u);
    // The line field carries the number of the failed statement, counted from 1. Nine tables come
    // before tCodings in the file, so the count also takes in three statements that create no
    // table. Adding or moving a statement before it changes this number.
    EXPECT_EQ(status.GetLine(), 13u);
    // Everything before it exists, nothing after it.
    EXPECT_EQ(queryConnection(db, "SELECT count(*) FROM sqlite_master WHERE name='tSignals'"),
              std::vector<std::string>{"1"});
    // The earlier tables stay after the failure, so CreateSchema does not undo its own work; that
    // is left to whoever holds the transaction.
    EXPECT_EQ(queryConnection(db, "SELECT count(*) FROM sqlite_master WHERE name='tConnectors'"),
              std::vector<std::string>{"0"});
    // The test opened this connection itself, outside the open table, so it also closes it.
    sqlite3_close(db);
}

TEST_F(SchemaTest, DoesNothingWhenTheStatusHoldsAnError) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    OpenDatabaseRecord record;
    record.connection = db;
    cEnsStatus status;
    status.SetError(3, 1, 1, static_cast<int32_t>(0xBFF63010));
    // The error is set before the call, so not even the first statement may run.
    CreateSchema(record, status);
    EXPECT_EQ(queryConnection(db, "SELECT count(*) FROM sqlite_master"), std::vector<std::string>{"0"});
    // The earlier error must still be there, since it is the cause that the caller needs to see.
    EXPECT_EQ(status.GetCode(), static_cast<int32_t>(0xBFF63010));
    sqlite3_close(db);
}
