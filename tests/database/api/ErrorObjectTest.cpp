/*
 * Checks references that stand for a stored status instead of a database object: how they are
 * numbered, which exports hand the stored status back, and when such a reference stops resolving.
 * Both tests reset the shared store first, because numbering continues from whatever was created
 * before.
 */
#include <gtest/gtest.h>

#include "ApiFixture.h"
#include "database/api/ErrorObjects.h"
#include "kelvornStatus.h"

using ErrorObjects = ApiTest;

TEST_F(ErrorObjects, NumbersWrapAfter4095AndReplaceTheStoredStatus) {
    kelvorndb::resetErrorObjects();
    cEnsStatus status;
    tDbObjectRef ref = 0;
    dbaCreateErrorObject(kelvornErrFileOpen, &ref, &status);
    EXPECT_EQ(ref, 0x8F000001u);
    // The number sits in the low 12 bits and zero is skipped: 0x8F000FFF is number 4095, and the
    // creation after it must return to number 1.
    for (uint32_t n = 2; n <= 4095; ++n) {
        dbaCreateErrorObject(kelvornErrFileOpen, &ref, &status);
        ASSERT_EQ(ref, 0x8F000000u | n);
    }
    // Using a code other than the loop's lets the lookup below tell the new entry from the old one
    // under number 1.
    dbaCreateErrorObject(kelvornWarnDbImport, &ref, &status);
    EXPECT_EQ(ref, 0x8F000001u);
    EXPECT_TRUE(status.IsEmpty());
    int32_t stored = 0;
    ASSERT_TRUE(kelvorndb::findErrorObject(ref, &stored));
    EXPECT_EQ(stored, kelvornWarnDbImport);
    uint32_t classCode = 0;
    EXPECT_EQ(dbaGetReferenceClass(ref, &classCode), 0xF0000u);
    dbaCreateErrorObject(0, nullptr, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrBadArgument);
}

TEST_F(ErrorObjects, ExportsReportTheStoredStatus) {
    kelvorndb::resetErrorObjects();
    tDbObjectRef failed = 0, warned = 0, clean = 0;
    cEnsStatus status;
    dbaCreateErrorObject(kelvornErrFileOpen, &failed, &status);
    dbaCreateErrorObject(kelvornWarnDbImport, &warned, &status);
    dbaCreateErrorObject(0, &clean, &status);
    // Has the form of an error reference, but only numbers 1 to 3 are in use after the reset.
    const tDbObjectRef unknown = 0x8F000FFFu;

    struct Case {
        tDbObjectRef ref;
        int32_t code;
        bool fatal;
    } cases[] = {
        {failed, kelvornErrFileOpen, true},
        {warned, kelvornWarnDbImport, false},
        {clean, 0, false},
        {unknown, kelvornErrDbNotOpen, true},
    };
    for (const Case& c : cases) {
        cEnsStatus open, database, find;
        dbaOpenDatabaseByRef(c.ref, &open);
        EXPECT_EQ(open.GetCode(), c.code);
        EXPECT_EQ(open.IsFatal(), c.fatal);
        tDbObjectRef databaseRef = 0;
        dbaGetDatabaseRefFromObjRef(c.ref, &databaseRef, &database);
        EXPECT_EQ(database.GetCode(), c.code);
        // Starts at 7 so that the expected zero proves the export cleared it.
        tDbObjectRef found = 7;
        dbaFindObject(c.ref, 0x20000, "x", &found, &find);
        EXPECT_EQ(find.GetCode(), c.code);
        EXPECT_EQ(found, 0u);
    }

    // Delete refuses every error object unless it carries a failure or warning.
    cEnsStatus deleteClean, deleteFailed;
    dbaDeleteObject(clean, &deleteClean);
    // Handing back the stored 0 would read as a successful delete.
    EXPECT_EQ(deleteClean.GetCode(), kelvornErrDbNotOpen);
    dbaDeleteObject(failed, &deleteFailed);
    EXPECT_EQ(deleteFailed.GetCode(), kelvornErrFileOpen);

    // Property reads throw the stored status whatever its sign.
    cEnsStatus sizeOfWarned;
    uint32_t size = 0;
    dbaGetPropertySize(warned, 0x000F0001, &size, &sizeOfWarned);
    EXPECT_EQ(sizeOfWarned.GetCode(), kelvornWarnDbImport);
    EXPECT_TRUE(sizeOfWarned.IsFatal());

    // Closing an error object forgets it.
    EXPECT_EQ(close(failed), 0);
    // A null output asks only whether the reference still resolves.
    EXPECT_FALSE(kelvorndb::findErrorObject(failed, nullptr));
    cEnsStatus after;
    dbaOpenDatabaseByRef(failed, &after);
    EXPECT_EQ(after.GetCode(), kelvornErrDbNotOpen);
}
