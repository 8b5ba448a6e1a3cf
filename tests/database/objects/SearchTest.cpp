// Keyword search: paging, escaping and join paths, each checked against a
// hand-written query over the same tables.
#include <algorithm>
#include <set>

#include "database/objects/ModelFixture.h"
#include "database/objects/SearchDatabase.h"

using namespace kelvorndb;

namespace {

class SearchTest : public modeltest::ModelTest {
protected:
    // Later rows name earlier ones by rowid, counted from 1 in insertion order: idCluster 1 is
    // Powertrain and 2 is Body, idPDU 2 is Door_pdu. The expected rows in the tests rest on this
    // order, so add new rows at the end of a table's list.
    void SetUp() override {
        ModelTest::SetUp();
        exec("INSERT INTO tClusters(name,comment) VALUES('Powertrain','main bus'),('Body','100% load')");
        exec("INSERT INTO tTrigs(name,idCluster,comment) VALUES('Engine_Status',1,NULL),('EngineXStatus',1,'x'),"
             "('Door',2,'engine side')");
        exec("INSERT INTO tPDUs(name,idCluster) VALUES('Engine_pdu',1),('Door_pdu',2)");
        exec("INSERT INTO tSignals(name,comment) VALUES('EngineSpeed','rpm'),('Lock','a\\b')");
        // EngineSpeed placed in both PDUs: two matches.
        exec("INSERT INTO tSigInsts(idPDU,idSig) VALUES(1,1),(2,1),(2,2)");
        exec("INSERT INTO tECUs(name) VALUES('EngineCtl')");
        exec("INSERT INTO tConnectors(idCluster,idECU) VALUES(1,1),(2,1)");
        exec("INSERT INTO tSchedules(name,idCluster) VALUES('EngineTable',2)");
    }

    struct Match {
        uint32_t type, row, cluster;
        // Needed by std::sort; comparing type, row and cluster in turn gives a total order, so
        // equal sets of matches sort to equal vectors.
        bool operator<(const Match& o) const { return std::tie(type, row, cluster) < std::tie(o.type, o.row, o.cluster); }
        bool operator==(const Match& o) const { return type == o.type && row == o.row && cluster == o.cluster; }
    };

    // Runs one search and turns the returned references back into row numbers. An empty `types` is
    // passed as a null list with count 0, which searches the six classes that expected() covers.
    // `code`, if given, receives the status code, so a test can check a refusal.
    std::vector<Match> search(const char* keyword, uint32_t flags, std::vector<uint32_t> types, uint32_t limit,
                              uint32_t offset, uint32_t* total, int32_t* code = nullptr) {
        DbSearchQuery query{0, keyword, types.empty() ? nullptr : types.data(), static_cast<uint32_t>(types.size()),
                            limit, offset, flags};
        // One element more than the limit, filled with 0xEE: if the last one has changed after the
        // call, the search wrote more results than it was allowed.
        std::vector<DbSearchResult> results(limit + 1, DbSearchResult{0xEE, 0xEE, 0xEE});
        uint32_t found = 99;
        *total = 99;
        cEnsStatus status;
        sqlSearchDatabase(db_, query, results.data(), &found, total, status);
        if (code) *code = status.GetCode();
        EXPECT_EQ(results[limit].type, 0xEEu) << "wrote past the limit";
        std::vector<Match> matches;
        for (uint32_t i = 0; i < found; ++i) {
            const DbRowHandle object = refRegistry().lookup(results[i].object);
            const DbRowHandle cluster = refRegistry().lookup(results[i].cluster);
            // The class packed in a reference has to agree with the type reported beside it, and
            // the second reference has to be a cluster.
            EXPECT_EQ(RefRegistry::classOf(results[i].object), results[i].type);
            EXPECT_EQ(RefRegistry::classOf(results[i].cluster), qvClassCluster);
            matches.push_back({results[i].type, object.row.value, cluster.row.value});
        }
        return matches;
    }

    // The same matches written by hand: rows whose name or comment contains
    // `needle` (ASCII case ignored), one per join path.
    std::vector<Match> expected(const std::string& needle, bool names, bool comments) {
        // Builds the filter for one table, such as (instr(lower(tTrigs.name), lower('engine'))>0).
        // instr knows no wildcards, so "_" and "%" are plain characters here and the query needs
        // no escaping of its own. A NULL comment makes the test NULL and drops the row. At least
        // one of `names` and `comments` must be true, or the parentheses stay empty and the SQL is
        // invalid. The needle is pasted in as is, so it must not hold a single quote.
        auto cond = [&](const std::string& table) {
            std::string c;
            const std::string test = "instr(lower(%s), lower('" + needle + "'))>0";
            auto one = [&](const std::string& col) {
                std::string t = test;
                t.replace(t.find("%s"), 2, table + "." + col);
                return t;
            };
            if (names) c += one("name");
            if (names && comments) c += " OR ";
            if (comments) c += one("comment");
            return "(" + c + ")";
        };
        // UNION ALL keeps repeated rows, which a plain UNION would merge. For signals and ECUs the
        // row number is that of the joining table, tSigInsts or tConnectors, and the cluster comes
        // from the same join, so an object reached by two paths gives two distinct matches.
        const std::string sql =
            "SELECT 65536, ROWID, ROWID FROM tClusters WHERE " + cond("tClusters") +
            " UNION ALL SELECT 131072, ROWID, idCluster FROM tTrigs WHERE " + cond("tTrigs") +
            " UNION ALL SELECT 196608, tSigInsts.ROWID, tPDUs.idCluster FROM tSignals, tSigInsts, tPDUs "
            "WHERE tSigInsts.idSig=tSignals.ROWID AND tPDUs.ROWID=tSigInsts.idPDU AND " + cond("tSignals") +
            " UNION ALL SELECT 524288, ROWID, idCluster FROM tPDUs WHERE " + cond("tPDUs") +
            " UNION ALL SELECT 327680, tConnectors.ROWID, tConnectors.idCluster FROM tECUs, tConnectors "
            "WHERE tConnectors.idECU=tECUs.ROWID AND " + cond("tECUs") +
            " UNION ALL SELECT 393216, ROWID, idCluster FROM tSchedules WHERE " + cond("tSchedules");
        std::vector<Match> rows;
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(connection(), sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        while (statement && sqlite3_step(statement) == SQLITE_ROW)
            rows.push_back({static_cast<uint32_t>(sqlite3_column_int(statement, 0)),
                            static_cast<uint32_t>(sqlite3_column_int(statement, 1)),
                            static_cast<uint32_t>(sqlite3_column_int(statement, 2))});
        sqlite3_finalize(statement);
        return rows;
    }

    static std::vector<Match> sorted(std::vector<Match> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
};

// Both sides are sorted because the order of results is not part of this check. With the fixture
// rows, "engine" in names gives 8 matches: two in tTrigs, one PDU, EngineSpeed twice, EngineCtl
// twice and one schedule. "ENGINE" with comments adds Door through 'engine side', making 9. "_"
// gives 3, where an unescaped wildcard would match every name.
TEST_F(SearchTest, MatchesEqualTheHandWrittenQuery) {
    struct Case {
        const char* keyword;
        uint32_t flags;
    } cases[] = {
        {"engine", kSearchMatchNames},
        {"ENGINE", kSearchMatchNames | kSearchMatchComments},
        {"_", kSearchMatchNames},     // literal underscore, not "any character"
        {"%", kSearchMatchComments},  // literal percent
        {"a\\b", kSearchMatchComments},
        {"zzz", kSearchMatchNames | kSearchMatchComments},
        {"o", kSearchMatchComments},
    };
    for (const Case& c : cases) {
        uint32_t total = 0;
        const std::vector<Match> all = search(c.keyword, c.flags, {}, 100, 0, &total);
        const std::vector<Match> want =
            expected(c.keyword, (c.flags & kSearchMatchNames) != 0, (c.flags & kSearchMatchComments) != 0);
        EXPECT_EQ(sorted(all), sorted(want)) << c.keyword;
        EXPECT_EQ(total, want.size()) << c.keyword;
    }
}

TEST_F(SearchTest, JoinPathsGiveOneMatchEach) {
    uint32_t total = 0;
    const std::vector<Match> ecus = search("EngineCtl", kSearchMatchNames, {qvClassECU}, 10, 0, &total);
    // ECU 1 is joined to clusters 1 and 2 by connectors 1 and 2, so the row numbers are those of
    // the connectors and not of the ECU.
    EXPECT_EQ(sorted(ecus), (std::vector<Match>{{qvClassECU, 1, 1}, {qvClassECU, 2, 2}}));
    const std::vector<Match> signals = search("EngineSpeed", kSearchMatchNames, {qvClassSignal}, 10, 0, &total);
    // Signal 1 sits in PDU 1 of cluster 1 and PDU 2 of cluster 2; the rows are its two tSigInsts
    // entries.
    EXPECT_EQ(sorted(signals), (std::vector<Match>{{qvClassSignal, 1, 1}, {qvClassSignal, 2, 2}}));
    // A class listed twice gives its matches twice.
    search("Door", kSearchMatchNames, {qvClassFrame, qvClassFrame}, 10, 0, &total);
    EXPECT_EQ(total, 2u);
}

// Nine fixture matches have an "e" in the name, so the loop asks for offsets 0, 3 and 6. This
// works when repeated searches return the same order: a match shown on two pages, or on none,
// makes the sorted lists differ.
TEST_F(SearchTest, PagesSplitTheMatchesWithoutLosingAny) {
    uint32_t total = 0;
    const std::vector<Match> all = search("e", kSearchMatchNames, {}, 100, 0, &total);
    // More than five matches guarantee at least two pages; with fewer the loop would prove little.
    ASSERT_GT(all.size(), 5u);
    std::vector<Match> paged;
    for (uint32_t offset = 0; offset < total; offset += 3) {
        uint32_t pageTotal = 0;
        const std::vector<Match> page = search("e", kSearchMatchNames, {}, 3, offset, &pageTotal);
        EXPECT_EQ(pageTotal, total);
        EXPECT_LE(page.size(), 3u);
        paged.insert(paged.end(), page.begin(), page.end());
    }
    EXPECT_EQ(sorted(paged), sorted(all));
    // A limit of 0 returns no rows but still counts them, so a caller can ask for the total alone.
    // An offset equal to the total is an empty page and not an error.
    EXPECT_TRUE(search("e", kSearchMatchNames, {}, 0, 0, &total).empty());
    EXPECT_EQ(total, all.size());
    EXPECT_TRUE(search("e", kSearchMatchNames, {}, 5, static_cast<uint32_t>(all.size()), &total).empty());
}

// An empty keyword or no match flags means no matches and code 0, not every row. A class that
// cannot be searched is an error instead.
TEST_F(SearchTest, EmptyQueriesAndBadClasses) {
    uint32_t total = 0;
    int32_t code = 0;
    EXPECT_TRUE(search("", kSearchMatchNames, {}, 5, 0, &total, &code).empty());
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(search("engine", 0, {}, 5, 0, &total, &code).empty());
    EXPECT_EQ(code, 0);
    search("engine", kSearchMatchNames, {qvClassSubframe}, 5, 0, &total, &code);
    EXPECT_EQ(code, kelvornErrBadArgument);

    // A null keyword is told apart from an empty one: it is reported as an internal error.
    DbSearchQuery nullKeyword{0, nullptr, nullptr, 0, 1, 0, kSearchMatchNames};
    DbSearchResult result{};
    uint32_t found = 0;
    cEnsStatus status;
    sqlSearchDatabase(db_, nullKeyword, &result, &found, &total, status);
    EXPECT_EQ(status.GetCode(), kelvornInternalErrorCode);
    // Without this the next check could read the code left by the call before.
    status.Clear();
    // The class list points at a single integer while the count is one above the maximum, so the
    // count has to be refused before the list is read.
    DbSearchQuery tooMany{0, "e", &found, kMaxSearchClasses + 1, 1, 0, kSearchMatchNames};
    sqlSearchDatabase(db_, tooMany, &result, &found, &total, status);
    EXPECT_EQ(status.GetCode(), kelvornErrBadArgument);
}

}  // namespace
