// The SQL row accessors, the derived-property accessors and the DBC
// attribute lookup.
#include <functional>
#include <memory>

#include "database/objects/ModelFixture.h"
#include "database/props/AttribMan.h"
#include "database/props/SqlAccessors.h"

using namespace kelvorndb;

namespace {

// Runs the work and turns a thrown cExceptionBase into its status code, so one EXPECT_EQ can check
// a failure. 0 means that nothing was thrown. Exceptions of other types pass through and fail the
// test.
int32_t codeOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const nZOVURA000::cExceptionBase& e) {
        return e.GetStatus().GetCode();
    }
    return 0;
}

class AccessorTest : public modeltest::ModelTest {};

TEST_F(AccessorTest, SelectInsertAndUpdateByRow) {
    auto sql = std::make_shared<SqlDatabaseAccessor>(db_);
    ClusterPropertyAccessor clusters(sql);
    // The apostrophe shows that the name reaches the table as data: pasted bare between SQL
    // quotes, it would end the literal early.
    const uint32_t row = clusters.insertClusterRow("It's");
    EXPECT_EQ(value("SELECT name FROM tClusters WHERE ROWID=" + std::to_string(row)), "It's");
    // Starts at 99 so that the 0 expected below must have been written by the select and cannot be
    // a leftover.
    uint32_t protocol = 99;
    sql->SelectU32(handle(row), "protocol", "tClusters", protocol);
    EXPECT_EQ(protocol, 0u);  // NULL reads 0
    sql->UpdateU32(handle(row), "tClusters", "protocol", 2);
    PropertyValue v = uint32_t{0};
    clusters.GetProperty(handle(row), qvPropClst_Protocol, v);
    EXPECT_EQ(std::get<uint32_t>(v), 2u);
    // The name column exists and was just read with plain SQL, but the cluster accessor refuses
    // its id. An id it does not serve is an error of its own, distinct from the missing row and
    // the unknown column below.
    EXPECT_EQ(codeOf([&] { clusters.GetProperty(handle(row), qvPropClst_Name, v); }), kelvornErrPropertyNotServed);
    EXPECT_EQ(codeOf([&] { sql->SelectU32(handle(42), "protocol", "tClusters", protocol); }), kelvornErrDbRowNotFound);
    EXPECT_EQ(codeOf([&] { sql->SelectU32(handle(row), "nosuch", "tClusters", protocol); }), kelvornErrInternal);
    PduPropertyAccessor pdus(sql);
    EXPECT_EQ(codeOf([&] { pdus.GetProperty(handle(row), qvPropPDU_Name, v); }), kelvornErrPropertyNotServed);
    // No database is open at index 50, and the constructor itself throws, so a constructed
    // accessor had an open database at that moment.
    EXPECT_EQ(codeOf([] { SqlDatabaseAccessor closed{DbIndex(50)}; }), kelvornErrFileOpen);
}

TEST_F(AccessorTest, StatementsAreKeptAndNamesMustBeIdentifiers) {
    auto sql = std::make_shared<SqlDatabaseAccessor>(db_);
    const uint32_t first = sql->InsertNamedRow("tClusters", "a");
    const uint32_t second = sql->InsertNamedRow("tClusters", "b");
    sql->UpdateU32(handle(first), "tClusters", "protocol", 1);
    sql->UpdateU32(handle(second), "tClusters", "protocol", 2);
    uint32_t protocol = 0;
    sql->SelectU32(handle(first), "protocol", "tClusters", protocol);
    EXPECT_EQ(protocol, 1u);
    // Counted after the first select has prepared its statement. The same select for another row
    // must then reuse it with a new row bound, which is why both the value 2 and the unchanged
    // count are checked.
    const size_t kept = kelvorndb::openDbTable().find(db_)->statements.size();
    sql->SelectU32(handle(second), "protocol", "tClusters", protocol);
    EXPECT_EQ(protocol, 2u);
    EXPECT_EQ(kelvorndb::openDbTable().find(db_)->statements.size(), kept);

    // SQLite cannot bind table or column names as parameters, so they have to become part of the
    // SQL text. Names that carry more than an identifier must be refused before a statement is
    // built from them.
    EXPECT_EQ(codeOf([&] { sql->SelectU32(handle(first), "protocol", "tClusters WHERE 1;--", protocol); }),
              kelvornErrInternal);
    EXPECT_EQ(codeOf([&] { sql->UpdateU32(handle(first), "tClusters", "protocol=7,name", 3); }), kelvornErrInternal);
    EXPECT_EQ(codeOf([&] { sql->InsertNamedRow("tClusters(name) VALUES('x');--", "y"); }), kelvornErrInternal);
    // Two rows with their old protocols prove that the refused update and insert changed nothing.
    EXPECT_EQ(count("tClusters"), 2);
    EXPECT_EQ(value("SELECT group_concat(protocol) FROM tClusters"), "1,2");
}

TEST_F(AccessorTest, OneShotStatements) {
    // %Q adds the surrounding quotes and doubles the apostrophe, while %q, used for the table name
    // below, escapes without adding quotes.
    SqlExec insert(connection(), "INSERT INTO tECUs(name) VALUES(%Q)", "a'b");
    insert.execute();
    EXPECT_EQ(insert.lastInsertRowId(), 1u);
    SqlQuery query(connection(), "SELECT name FROM %q WHERE ROWID=%u", "tECUs", 1u);
    ASSERT_TRUE(query.step());
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(query.statement(), 0)), "a'b");
    // The second step reports the end of the rows as false, not as an error.
    EXPECT_FALSE(query.step());
    EXPECT_EQ(codeOf([&] { SqlQuery bad(connection(), "SELECT FROM"); }), kelvornErrInternal);
    // Row id 536870912 is 2^29, and lastInsertRowId refuses it. The statement it is asked on
    // inserts nothing and is not even executed, so the id has to come from the connection's last
    // insert.
    exec("INSERT INTO tECUs(ROWID,name) VALUES(536870912,'x')");
    SqlExec high(connection(), "SELECT 1");
    EXPECT_EQ(codeOf([&] { high.lastInsertRowId(); }), kelvornErrInternal);
}

class AttribManTest : public modeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // Frame 1 gets B before A, so the list "A,B" expected later does not follow the insertion
        // order. Frame 2 has B but no A, which lets the tests tell the rows apart.
        exec("INSERT INTO tFrmAttrs(idTrig,name,value,isDef) VALUES(1,'B','b1',0),(1,'A','a1',1),(2,'B','b2',0)");
        exec("INSERT INTO tAttrEnums(type,name,value) VALUES(131072,'Kind','x,y')");
        exec("INSERT INTO tVTables(idSigInst,vtable) VALUES(3,'0 off')");
        man_ = std::make_unique<cAttribMan>();
    }
    // A fatal status gives "<error>", because an empty text is a valid answer, for example for an
    // attribute that does not exist. Callers that need the exact code pass a pointer for it.
    std::string lookup(uint32_t row, int32_t mode, uint32_t classCode, const char* name, int32_t* code = nullptr) {
        cEnsStatus status;
        man_->Lookup(handle(row), mode, classCode, name, status);
        if (code) *code = status.GetCode();
        return status.IsFatal() ? "<error>" : man_->text();
    }
    std::unique_ptr<cAttribMan> man_;
};

TEST_F(AttribManTest, AnswersByMode) {
    EXPECT_EQ(lookup(1, 0, qvClassFrame, "A"), "a1");
    EXPECT_EQ(man_->isDefault(), 1);
    // The size includes the terminating NUL: "a1" takes 3 bytes, an empty answer 1 and "A,B" 4.
    EXPECT_EQ(man_->textSize(), 3u);
    EXPECT_EQ(lookup(1, 0, qvClassFrame, "Missing"), "");
    EXPECT_EQ(man_->textSize(), 1u);
    // The previous answer was a default, so this also proves that the flag is reset when the
    // attribute is missing.
    EXPECT_EQ(man_->isDefault(), 0);
    EXPECT_EQ(lookup(1, 1, qvClassFrame, "Kind"), "x,y");
    EXPECT_EQ(lookup(1, 2, qvClassFrame, ""), "A,B");
    EXPECT_EQ(man_->textSize(), 4u);
    EXPECT_EQ(lookup(1, 2, qvClassECU, ""), "");
    EXPECT_EQ(man_->textSize(), 1u);
    EXPECT_EQ(lookup(3, 3, qvClassSignal, ""), "0 off");
    EXPECT_EQ(lookup(4, 3, qvClassSignal, ""), "");
    int32_t code = 0;
    // The same row and mode were answered for the signal class above, so it is the class that is
    // refused here.
    lookup(3, 3, qvClassFrame, "", &code);
    EXPECT_EQ(code, kelvornErrBadArgument);
    lookup(1, 0, qvClassPDU, "A", &code);
    EXPECT_EQ(code, kelvornErrBadArgument);
    lookup(1, 4, qvClassFrame, "A", &code);
    EXPECT_EQ(code, kelvornErrInvalidMode);
    // A row whose value is NULL is an error, whereas a missing row above gave an empty text and no
    // error.
    exec("INSERT INTO tFrmAttrs(idTrig,name,value,isDef) VALUES(5,'N',NULL,0)");
    lookup(5, 0, qvClassFrame, "N", &code);
    EXPECT_EQ(code, kelvornErrDbValueUndefined);
}

TEST_F(AttribManTest, TheLastAnswerIsKeptForItsRequestOnly) {
    EXPECT_EQ(lookup(1, 0, qvClassFrame, "B"), "b1");
    const uint64_t queries = man_->queryCount();
    EXPECT_EQ(lookup(1, 0, qvClassFrame, "B"), "b1");
    EXPECT_EQ(man_->queryCount(), queries);  // the second call of the pair runs no query
    EXPECT_EQ(lookup(2, 0, qvClassFrame, "A"), "");
    EXPECT_EQ(lookup(1, 0, qvClassFrame, "B"), "b1");
    // Same class, mode and name as the request before, but another row. The row must be part of
    // what is compared, or "b1" would come back.
    EXPECT_EQ(lookup(2, 0, qvClassFrame, "B"), "b2");

    // A closed database's answer is not served to the database opened next in its slot.
    man_->ForgetDatabase(db_);
    // The kept answer is "b2" for exactly the request below, so without the ForgetDatabase call
    // the old text would be served.
    exec("UPDATE tFrmAttrs SET value='changed' WHERE idTrig=2");
    EXPECT_EQ(lookup(2, 0, qvClassFrame, "B"), "changed");

    const std::string longName(200, 'L');
    exec("INSERT INTO tFrmAttrs(idTrig,name,value,isDef) VALUES(1,'" + longName + "','long',0)");
    EXPECT_EQ(lookup(1, 0, qvClassFrame, longName.c_str()), "long");
    // Passes the same 200 characters from a temporary string at another address. The answer must
    // depend on the text, and the pointer may not be used after the call.
    EXPECT_EQ(lookup(1, 0, qvClassFrame, std::string(200, 'L').c_str()), "long");
}

}  // namespace
