// Database forwards work without any session and hand the database
// library's statuses back unchanged.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "kelvorn.h"
#include "support/SharedData.h"
#include "tests/api/support/ErrorLogFixture.h"
#include "tests/api/support/ApiTestEnvironment.h"

namespace {

// A fresh in-memory database backs each test, so objects made in one are not seen by the next. A
// fatal failure in SetUp skips the test body, but TearDown still runs and closes whatever value
// database then holds.
class DatabaseForwards : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(qvdbOpenDatabase(":memory:", &database), 0); }
    void TearDown() override { EXPECT_EQ(qvdbCloseDatabase(database, 5), 0); }
    uint32_t database = 0;
};

TEST_F(DatabaseForwards, ObjectsAndPropertiesGoThroughTheLibrary) {
    ASSERT_NE(database, 0u);
    uint32_t cluster = 0;
    ASSERT_EQ(qvdbCreateObject(database, qvClassCluster, "Body", &cluster), 0);
    uint32_t found = 0;
    EXPECT_EQ(qvdbFindObject(database, qvClassCluster, "Body", &found), 0);
    EXPECT_EQ(found, cluster);
    uint32_t size = 0;
    // The size counts the terminating null: "Body" has 4 characters, so 5 is expected, and the
    // 16-byte buffer below has room to spare.
    EXPECT_EQ(qvdbGetPropertySize(cluster, qvPropClst_Name, &size), 0);
    EXPECT_EQ(size, 5u);
    char name[16] = {};
    EXPECT_EQ(qvdbGetProperty(cluster, qvPropClst_Name, sizeof name, name), 0);
    EXPECT_STREQ(name, "Body");
    uint32_t classCode = 0;
    EXPECT_EQ(qvhdndbGetReferenceClass(cluster, &classCode), 0);
    EXPECT_EQ(classCode, qvClassCluster);
    uint32_t owner = 0;
    EXPECT_EQ(qvhdndbGetDatabaseRefFromObjRef(cluster, &owner), 0);
    // The expected owner keeps the top four bits of the object's reference and puts 1 in the
    // remaining 28. A cluster reference of 0x81000002, say, would give 0x80000001.
    EXPECT_EQ(owner, (cluster & 0xF0000000u) | 1u);
    EXPECT_EQ(qvdbDeleteObject(cluster), 0);
    // The same lookup succeeded above, so the row-not-found status shows that the deletion took
    // effect.
    EXPECT_EQ(qvdbFindObject(database, qvClassCluster, "Body", &found), kelvornErrDbRowNotFound);
}

TEST_F(DatabaseForwards, LibraryErrorsPassUnchanged) {
    uint32_t ref = 0;
    EXPECT_EQ(qvdbOpenDatabase(nullptr, &ref), kelvornErrDbNameInvalid);
    EXPECT_EQ(qvdbOpenDatabase("", &ref), kelvornErrDbNameInvalid);
    EXPECT_EQ(qvdbOpenDatabase(":memory:", nullptr), kelvornErrBadArgument);
    EXPECT_EQ(qvdbGetPropertySize(database, qvPropDatabase_Name, nullptr), kelvornErrBadArgument);
    EXPECT_EQ(qvdbCreateObject(0x81000077, qvClassCluster, "X", &ref), kelvornErrDbNotOpen);
    // The row count is taken just before the failing call. Growth by exactly one ties the last
    // row, whose text is searched below, to this deletion and not to the failures above.
    const size_t rows = apitest::ErrorLogRows();
    EXPECT_EQ(qvdbDeleteObject(0x81000077), kelvornErrDbNotOpen);
    EXPECT_EQ(apitest::ErrorLogRows(), rows + 1);
    EXPECT_NE(apitest::LastErrorLogRow().find("0xbff63131"), std::string::npos);
}

TEST_F(DatabaseForwards, ReferenceClassAndErrorObjectsRefuseANullPlace) {
    EXPECT_EQ(qvhdndbGetReferenceClass(database, nullptr), kelvornErrNullPointer);
    EXPECT_EQ(qvhdndbCreateErrorObject(kelvornErrTimeout, nullptr), kelvornErrNullPointer);
    uint32_t errorRef = 0;
    // The error object is a reference that carries a status. Asking it for a property size returns
    // the timeout it was created with, while asking for its class succeeds and names the error
    // class.
    ASSERT_EQ(qvhdndbCreateErrorObject(kelvornErrTimeout, &errorRef), 0);
    EXPECT_EQ(errorRef & 0xFF000000u, 0x8F000000u);
    uint32_t size = 0;
    EXPECT_EQ(qvdbGetPropertySize(errorRef, qvPropDatabase_Name, &size), kelvornErrTimeout);
    uint32_t classCode = 0;
    EXPECT_EQ(qvhdndbGetReferenceClass(errorRef, &classCode), 0);
    EXPECT_EQ(classCode, qvClassError);
}

TEST_F(DatabaseForwards, OwnOutputsAreCopiedOnlyToGivenPlaces) {
    // Merge: the library needs a place for the percentage; the caller may give none.
    uint32_t target = 0;
    uint32_t source = 0;
    ASSERT_EQ(qvdbCreateObject(database, qvClassCluster, "Target", &target), 0);
    ASSERT_EQ(qvdbCreateObject(database, qvClassCluster, "Source", &source), 0);
    EXPECT_EQ(qvdbMerge(target, source, 0, "", 1, nullptr), 0);
    // The start value 55 differs from the expected 100, so the check proves that the call wrote
    // the percentage. The merge above passes null in the same position and must succeed too.
    uint32_t percent = 55;
    const tApiStatus merged = qvdbMerge(target, source, 0, "p_", 1, &percent);
    EXPECT_EQ(merged, 0);
    EXPECT_EQ(percent, 100u);
    // DBC attribute of an unknown object: the is-default place gets 0 even after a failure.
    uint32_t isDefault = 7;
    char text[8] = {};
    // Just a non-zero status is required here, not a particular code. The place starts at 7, so
    // reading 0 afterwards shows a write on the failure path; the last call repeats the failure
    // with no place to write to.
    EXPECT_NE(qvdbGetDBCAttribute(0x81000077, 0, "GenMsgCycleTime", sizeof text, text, &isDefault), 0);
    EXPECT_EQ(isDefault, 0u);
    EXPECT_NE(qvdbGetDBCAttribute(0x81000077, 0, "GenMsgCycleTime", sizeof text, text, nullptr), 0);
}

// 0x80000000 has its top bit set: widened as unsigned it is 2147483648, whereas sign extension
// would give 18446744071562067968. The second alias uses 5000000000, above the 32-bit limit of
// 4294967295, so a cut to 32 bits would show up as 705032704.
TEST(DatabaseAliases, BaudRatesAreZeroExtended) {
    KEL_REQUIRE_SHARED_DATA();
    const std::string path = keltest::sharedCorpusDir() + "/dbc/cantools_abs.dbc";
    const std::string other = keltest::sharedCorpusDir() + "/dbc/cantools_attributes.dbc";
    apitest::CreateProductFolder(1);  // the database cache
    // Opening and closing the file first separates an import failure from an alias failure: if the
    // file cannot be read, the test ends before an alias is added.
    uint32_t probe = 0;
    ASSERT_EQ(qvdbOpenDatabase(path.c_str(), &probe), 0) << "the database library cannot import the file";
    ASSERT_EQ(qvdbCloseDatabase(probe, 1), 0);
    ASSERT_EQ(qvdbAddAlias("ApiAlias32", path.c_str(), 0x80000000u), 0);
    char stored[512] = {};
    uint64_t baudRate = 0;
    ASSERT_EQ(qvdbDatabaseGet64("ApiAlias32", sizeof stored, stored, &baudRate), 0);
    EXPECT_EQ(baudRate, 2147483648ull);
    EXPECT_EQ(std::string(stored), path);
    ASSERT_EQ(qvdbAddAlias64("ApiAlias64", other.c_str(), 5000000000ull), 0);
    ASSERT_EQ(qvdbDatabaseGet64("ApiAlias64", sizeof stored, stored, &baudRate), 0);
    EXPECT_EQ(baudRate, 5000000000ull);
    // The baud-rate size is asked for with a null alias and with a name that was not added here.
    // Both succeed with the same size, so the answer does not depend on the alias.
    uint32_t first = 0, second = 0;
    EXPECT_EQ(qvhdndbAliasGetPropertySize(nullptr, qvPropAlias_BaudRate64, &first), 0);
    EXPECT_EQ(qvhdndbAliasGetPropertySize("any", qvPropAlias_BaudRate64, &second), 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(qvdbRemoveAlias("ApiAlias32"), 0);
    EXPECT_EQ(qvdbRemoveAlias("ApiAlias64"), 0);
}

// A case holds a function pointer, not a result, so that the loop can count log rows right before
// the call. The lambdas capture nothing, which is what lets them convert to a plain pointer.
struct tFixedCase {
    const char* name;
    tApiStatus (*call)();
    tApiStatus expected;
    // This is separate from the code because the code does not decide it: qvSystemRTDeploy returns
    // kelvornErrInternal without a row, while qvhdndbEnableRenameCaseInsensitive returns
    // kelvornErrNotSupported and gets one.
    bool logged;
};

const tFixedCase kFixed[] = {
    {"qvdbDeploy", [] { return qvdbDeploy("10.0.0.1", "a", 1); }, kelvornErrDeployNotSupported, false},
    {"qvdbUndeploy", [] { return qvdbUndeploy("10.0.0.1", "a"); }, kelvornErrDeployNotSupported, false},
    {"qvhdndbAliasIsDatabaseOpen", [] { return qvhdndbAliasIsDatabaseOpen(nullptr, "a"); },
     kelvornErrDeployNotSupported, false},
    {"qvFileDeploy", [] { return qvFileDeploy("x", "y", 0); }, kelvornErrDeployNotSupported, false},
    {"qvIsVornInstalled", [] { return qvIsVornInstalled("x", nullptr); }, kelvornErrDeployNotSupported, false},
    {"qvSystemRTDeploy", [] { return qvSystemRTDeploy("x"); }, kelvornErrInternal, false},
    {"qvhdnConvertTxt2Sql", [] { return qvhdnConvertTxt2Sql("a", "b", 500000); }, kelvornErrInternal, true},
    {"qvhdnConvertTxt2Sql64", [] { return qvhdnConvertTxt2Sql64("a", "b", 500000); }, kelvornErrInternal, true},
    {"qvhdndbEnableRenameCaseInsensitive", [] { return qvhdndbEnableRenameCaseInsensitive(true); },
     kelvornErrNotSupported, true},
};

TEST(FixedStatuses, AnswerTheirCodeAndLogOnlyInternalErrors) {
    for (const tFixedCase& c : kFixed) {
        // The count is read anew for each case, since the logged cases before it have already
        // lengthened the log.
        const size_t rows = apitest::ErrorLogRows();
        EXPECT_EQ(c.call(), c.expected) << c.name;
        EXPECT_EQ(apitest::ErrorLogRows(), rows + (c.logged ? 1 : 0)) << c.name;
        if (c.logged) {
            EXPECT_NE(apitest::LastErrorLogRow().find("Internal"), std::string::npos) << c.name;
        }
    }
}

}  // namespace
