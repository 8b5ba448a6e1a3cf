/*
 * Calls the exports to pin down three layers of behaviour: the argument and reference checks, the
 * workers behind them, and the object locks. Everything is reported through a status object that
 * keeps its first error, so tests use a fresh status wherever a failure is expected and may share
 * one across calls that should succeed. Databases are opened by name through the fixture, and
 * objects are then created under the returned reference.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ApiFixture.h"
#include "database/core/ObjectRef.h"
#include "database/objects/SearchDatabase.h"
#include "kelvornStatus.h"

using namespace kelvorndb;

using FrameChecks = ApiTest;

// The exports' checks run in order before the work; a call that passes them
// gets the worker's answer.
TEST_F(FrameChecks, ChecksComeBeforeTheWork) {
    tDbObjectRef db = open(":checks:");
    // Slot 40 is unused here, because the single database opened above takes the lowest free slot.
    tDbObjectRef closed = makeObjectRef(40, 2, 1);  // a frame of a closed database
    // In the property ids below, the top byte picks the value type and the next byte the object
    // class. 0x00000001 is a u32 and wants 4 bytes, so a size of 2 is refused; 0x01000001 is a
    // double, so 4 is refused; 0x00010001 belongs to class 1 and does not fit a database
    // reference. A well-formed set on the database still ends in this code.
    const int32_t notServed = kelvornErrPropertyNotServed;
    tDbObjectRef out = 0;
    uint32_t size = 0, percent = 0;
    uint8_t isDefault = 0;
    // The rows share one database and run in table order: "create" makes the cluster C, "create
    // again" collides with it and "find" needs it. Moving or removing "create" breaks the rows
    // that follow it.
    struct Case {
        const char* what;
        std::function<void(cEnsStatus&)> call;
        int32_t code;
    } cases[] = {
        {"create without name", [&](cEnsStatus& s) { dbaCreateObject(db, 0x10000, nullptr, &out, &s); }, kelvornErrBadArgument},
        {"create without out", [&](cEnsStatus& s) { dbaCreateObject(db, 0x10000, "C", nullptr, &s); }, kelvornErrBadArgument},
        {"create under closed", [&](cEnsStatus& s) { dbaCreateObject(closed, 0x10000, "C", &out, &s); }, kelvornErrDbNotOpen},
        {"create", [&](cEnsStatus& s) { dbaCreateObject(db, 0x10000, "C", &out, &s); }, 0},
        {"create again", [&](cEnsStatus& s) { dbaCreateObject(db, 0x10000, "C", &out, &s); }, kelvornErrDbClusterNotUnique},
        {"create database", [&](cEnsStatus& s) { dbaCreateObject(db, 0, "D", &out, &s); }, kelvornErrBadArgument},
        {"find without out", [&](cEnsStatus& s) { dbaFindObject(db, 0x10000, "C", nullptr, &s); }, kelvornErrBadArgument},
        {"find", [&](cEnsStatus& s) { dbaFindObject(db, 0x10000, "C", &out, &s); }, 0},
        {"find missing", [&](cEnsStatus& s) { dbaFindObject(db, 0x10000, "Missing", &out, &s); }, kelvornErrDbRowNotFound},
        {"delete closed", [&](cEnsStatus& s) { dbaDeleteObject(closed, &s); }, kelvornErrDbNotOpen},
        {"search closed", [&](cEnsStatus& s) { dbaSearchDatabase(closed, nullptr, nullptr, nullptr, nullptr, &s); }, kelvornErrDbNotOpen},
        {"search without query", [&](cEnsStatus& s) { dbaSearchDatabase(db, nullptr, nullptr, nullptr, nullptr, &s); }, kelvornErrBadArgument},
        {"size without out", [&](cEnsStatus& s) { dbaGetPropertySize(db, 0x00000001, nullptr, &s); }, kelvornErrBadArgument},
        {"size of other class", [&](cEnsStatus& s) { dbaGetPropertySize(db, 0x00010001, &size, &s); }, kelvornErrDbNotOpen},
        {"size", [&](cEnsStatus& s) { dbaGetPropertySize(db, 0x00000001, &size, &s); }, 0},
        {"get without buffer", [&](cEnsStatus& s) { dbaGetProperty(db, 0x00000001, 4, nullptr, &s); }, kelvornErrBadArgument},
        {"get closed", [&](cEnsStatus& s) { dbaGetProperty(closed, 0x00020001, 4, &size, &s); }, kelvornErrDbNotOpen},
        {"set wrong u32 size", [&](cEnsStatus& s) { dbaSetProperty(db, 0x00000001, 2, &size, &s); }, kelvornErrBadArgument},
        {"set wrong double size", [&](cEnsStatus& s) { dbaSetProperty(db, 0x01000001, 4, &size, &s); }, kelvornErrBadArgument},
        {"set wrong bool size", [&](cEnsStatus& s) { dbaSetProperty(db, 0x02000001, 4, &size, &s); }, kelvornErrBadArgument},
        {"set other class", [&](cEnsStatus& s) { dbaSetProperty(db, 0x00010001, 4, &size, &s); }, kelvornErrDbNotOpen},
        {"set unknown type", [&](cEnsStatus& s) { dbaSetProperty(db, 0x07000001, 4, &size, &s); }, notServed},
        {"set text without value", [&](cEnsStatus& s) { dbaSetProperty(db, 0x03000001, 0, nullptr, &s); }, kelvornErrBadArgument},
        {"set", [&](cEnsStatus& s) { dbaSetProperty(db, 0x00000001, 4, &size, &s); }, notServed},
        {"attribute size without name", [&](cEnsStatus& s) { dbaGetDBCAttributeSize(db, 0, nullptr, &size, &s); }, kelvornErrBadArgument},
        {"attribute without flag", [&](cEnsStatus& s) { dbaGetDBCAttribute(db, 0, "A", 0, nullptr, nullptr, &s); }, kelvornErrBadArgument},
        {"attribute of the database", [&](cEnsStatus& s) { dbaGetDBCAttribute(db, 0, "A", 0, nullptr, &isDefault, &s); }, kelvornErrBadArgument},
        {"attribute size of the database", [&](cEnsStatus& s) { dbaGetDBCAttributeSize(db, 0, "A", &size, &s); }, kelvornErrBadArgument},
        {"attribute bad mode", [&](cEnsStatus& s) { dbaGetDBCAttributeSize(db, 7, "A", &size, &s); }, kelvornErrInvalidMode},
        {"merge without percent", [&](cEnsStatus& s) { dbaMerge(db, db, 0, nullptr, 0, nullptr, &s); }, 1},
        {"merge into a database", [&](cEnsStatus& s) { dbaMerge(db, db, 0, nullptr, 0, &percent, &s); }, kelvornErrBadArgument},
        {"merge from closed", [&](cEnsStatus& s) { dbaMerge(db, closed, 0, nullptr, 0, &percent, &s); }, kelvornErrDbNotOpen},
        {"last undefined without out", [&](cEnsStatus& s) { dbaGetLastUndefinedReqPropID(db, nullptr, &s); }, kelvornErrBadArgument},
        {"last undefined closed", [&](cEnsStatus& s) { dbaGetLastUndefinedReqPropID(closed, &size, &s); }, kelvornErrDbNotOpen},
        {"last undefined", [&](cEnsStatus& s) { dbaGetLastUndefinedReqPropID(db, &size, &s); }, 0},
        {"open list without buffer", [&](cEnsStatus& s) { dbaGetOpenDatabases(&size, nullptr, 10, &s); }, kelvornErrBadArgument},
        {"alias", [&](cEnsStatus& s) { dbaAliasRemove("x", &s); }, kelvornErrAliasUnknown},
        {"deploy", [&](cEnsStatus& s) { dbaAliasDeploy(nullptr, nullptr, nullptr, 0, &s); }, kelvornErrNotSupported},
        {"undeploy", [&](cEnsStatus& s) { dbaAliasUndeploy(nullptr, nullptr, &s); }, kelvornErrNotSupported},
        {"file deploy", [&](cEnsStatus& s) { dbaFileDeploy(nullptr, nullptr, 0, &s); }, kelvornErrNotSupported},
        {"installed", [&](cEnsStatus& s) { dbaIsVornInstalled(nullptr, nullptr, &s); }, kelvornErrNotSupported},
        {"alias open", [&](cEnsStatus& s) { dbaAliasIsDataBaseOpen(nullptr, nullptr, nullptr, &s); }, kelvornErrNotSupported},
    };
    for (const Case& c : cases) {
        // A fresh status for each row, since an error left from the previous row would hide the
        // result of this one.
        cEnsStatus status;
        out = 0x1234;
        c.call(status);
        EXPECT_EQ(status.GetCode(), c.code) << c.what;
        // Each failing row must name component 14, even the merge without percent, whose code is
        // just 1. Rows that expect 0 have no component to compare.
        if (c.code != 0) {
            EXPECT_EQ(status.GetComponent(), 14u) << c.what;
        }
    }
}

// What passes the checks reaches the workers: the object made by create is
// the one find, search and the attribute lookup see, and delete removes it.
TEST_F(FrameChecks, WorkersAnswerThroughTheExports) {
    tDbObjectRef db = open(":workers:");
    cEnsStatus status;
    tDbObjectRef cluster = 0, found = 0;
    dbaCreateObject(db, 0x10000, "Body", &cluster, &status);
    ASSERT_EQ(status.GetCode(), 0);
    // The class comes back as the return value too, so the output pointer may be null.
    EXPECT_EQ(dbaGetReferenceClass(cluster, nullptr), 0x10000u);
    EXPECT_TRUE(dbaCheckSameDatabase(db, cluster, nullptr));
    dbaFindObject(db, 0x10000, "Body", &found, &status);
    EXPECT_EQ(found, cluster);

    uint32_t size = 0;
    dbaGetPropertySize(db, 0x00000001, &size, &status);
    EXPECT_EQ(size, 4u) << "a u32 property";

    const uint32_t classes[] = {0x10000};
    // "od" lies inside "Body", so a hit shows that names are matched by a part and not only as a
    // whole or from the start.
    kelvorndb::DbSearchQuery query{0, "od", classes, 1, 4, 0, kelvorndb::kSearchMatchNames};
    kelvorndb::DbSearchResult results[4] = {};
    uint32_t count = 0, total = 0;
    dbaSearchDatabase(db, &query, results, &count, &total, &status);
    ASSERT_EQ(total, 1u);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(results[0].type, 0x10000u);
    EXPECT_EQ(results[0].object, cluster);
    // A cluster that is itself the hit is reported as its own cluster.
    EXPECT_EQ(results[0].cluster, cluster);

    // An attribute the cluster does not carry: the empty text, no default.
    dbaGetDBCAttributeSize(cluster, 0, "GenNWMSleepTime", &size, &status);
    // The size includes the terminating zero, so an empty text takes 1 byte.
    EXPECT_EQ(size, 1u);
    // Text and flag start with values the export must overwrite; an untouched output would fail
    // the two checks below.
    char text[4] = "xyz";
    uint8_t isDefault = 7;
    dbaGetDBCAttribute(cluster, 0, "GenNWMSleepTime", sizeof text, text, &isDefault, &status);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(isDefault, 0);
    // The same status went through all the calls since the create and keeps the first error, so
    // this one check covers the search and both attribute calls.
    ASSERT_EQ(status.GetCode(), 0);

    dbaDeleteObject(cluster, &status);
    ASSERT_EQ(status.GetCode(), 0);
    // The expected failures get their own status objects; reusing the shared one would leave it
    // failed for the calls after it.
    cEnsStatus gone;
    dbaFindObject(db, 0x10000, "Body", &found, &gone);
    EXPECT_EQ(gone.GetCode(), kelvornErrDbRowNotFound);
    // The output still held the cluster's reference from the earlier find, so zero proves that a
    // failed find clears it.
    EXPECT_EQ(found, 0u);
    cEnsStatus stale;
    dbaDeleteObject(cluster, &stale);
    EXPECT_EQ(stale.GetCode(), kelvornErrDbNotOpen) << "the reference went with the object";
}

TEST_F(FrameChecks, AFailedStatusStaysFirst) {
    tDbObjectRef db = open(":first:");
    cEnsStatus status;
    status.SetError(3, 1, 10, kelvornErrFileOpen);
    // The database is open and not locked, so only the error already in the status can make this
    // return null.
    tDbLockHandle handle = dbaLockDatabaseObject(db, &status);
    EXPECT_EQ(handle, nullptr);
    // The null output is a fault of its own, which would normally give a bad argument from
    // component 14. Code and component must both stay as set above.
    dbaFindObject(db, 0x10000, "x", nullptr, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrFileOpen);
    EXPECT_EQ(status.GetComponent(), 3u);
}

TEST_F(FrameChecks, LockedObjectsRefuseChanges) {
    tDbObjectRef db = open(":locks:");
    cEnsStatus status;
    tDbLockHandle first = dbaLockDatabaseObject(db, &status);
    // Locking again returns the same handle but still counts: two locks need two unlocks, as the
    // checks after each unlock show.
    tDbLockHandle second = dbaLockDatabaseObject(db, &status);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    uint32_t value = 1;
    // Captures db by reference, so after the close and reopen below it works on the newly assigned
    // reference. Its own status keeps each attempt independent.
    auto setStatus = [&] {
        cEnsStatus s;
        dbaSetProperty(db, 0x00000001, 4, &value, &s);
        return s.GetCode();
    };
    auto deleteStatus = [&] {
        cEnsStatus s;
        dbaDeleteObject(db, &s);
        return s.GetCode();
    };
    EXPECT_EQ(setStatus(), kelvornErrDbObjectLocked);
    EXPECT_EQ(deleteStatus(), kelvornErrDbObjectLocked);
    dbaUnlockDatabaseObject(first);
    EXPECT_EQ(setStatus(), kelvornErrDbObjectLocked);
    dbaUnlockDatabaseObject(second);
    // With the last lock gone, both calls reach their ordinary refusals, which shows that the lock
    // alone had stopped them earlier and that it is tested before those refusals.
    EXPECT_EQ(setStatus(), kelvornErrPropertyNotServed);
    EXPECT_EQ(deleteStatus(), kelvornErrBadArgument) << "the database object cannot be deleted";
    // Null and a handle that was never given out must both be accepted without effect.
    dbaUnlockDatabaseObject(nullptr);
    dbaUnlockDatabaseObject(reinterpret_cast<tDbLockHandle>(0x1234));

    // The lock is kept by name across closing and reopening.
    tDbLockHandle kept = dbaLockDatabaseObject(db, &status);
    close(db);
    // While the database is closed, the missing database is reported and not the lock.
    EXPECT_EQ(setStatus(), kelvornErrDbNotOpen);
    db = open(":locks:");
    EXPECT_EQ(setStatus(), kelvornErrDbObjectLocked);
    // Closing did not release the lock, so the handle taken before the close is used to release it
    // after the reopen.
    dbaUnlockDatabaseObject(kept);

    cEnsStatus closedLock;
    // Slot 50 holds no database; the lock must fail with a null handle and a status, not create an
    // entry for it.
    EXPECT_EQ(dbaLockDatabaseObject(makeObjectRef(50, 1, 1), &closedLock), nullptr);
    EXPECT_EQ(closedLock.GetCode(), kelvornErrDbNotOpen);
}
