/*
 * Gives tests of the exported functions a private world: SetUp points the cache and alias folders
 * into a temporary directory and installs the test reader, and TearDown undoes this. Tests write a
 * source file, open it to get a reference, and close or query that reference. Folders, reader and
 * open databases are process-wide state, so whatever is left behind would reach the next test.
 */
#pragma once
// Exports under test with private cache and alias folders and the test
// reader; every database left open by a test is closed at its end.
#include <gtest/gtest.h>

#include <string>

#include "TestImporter.h"
#include "database/alias/AliasStore.h"
#include "database/core/DbCoreState.h"
#include "kelvornDB.h"
#include "support/TestSupport.h"

class ApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        keltest::writeFile(dir_.file("cache/.keep"), "");
        SetDatabaseCacheDir(dir_.file("cache").c_str());
        keltest::writeFile(dir_.file("alias/.keep"), "");
        SetAliasFileDir(dir_.file("alias").c_str());
        kelvorndb::alias::releaseAliasStore();  // the next alias call reads this folder
        keltest::installTestImporter();
    }
    // Slots are closed with force, so unbalanced opens do not matter, and then their references
    // are dropped. The status is ignored to let the loop reach every slot.
    void TearDown() override {
        for (unsigned i = 0; i < kelvorndb::DbIndex::kCount; ++i) {
            kelvorndb::DbIndex index(i);
            if (!kelvorndb::openDbTable().inUse(index)) continue;
            cEnsStatus status;
            kelvorndb::closeDatabaseSlot(index, true, status);
            kelvorndb::refRegistry().closeDatabase(index);
        }
        keltest::removeTestImporter();
        kelvorndb::alias::releaseAliasStore();
        SetAliasFileDir(nullptr);
        SetDatabaseCacheDir(nullptr);
    }
    std::string file(const std::string& name) const { return dir_.file(name); }

    // A DBC source of the test format, written into the test folder.
    std::string source(const std::string& name, int frames = 2, int signals = 2) const {
        std::string path = dir_.file(name);
        keltest::writeFile(path, keltest::makeTestSource(frames, signals));
        return path;
    }

    // A failed open is recorded but does not stop the test; callers should check for a reference
    // of 0 before using it.
    tDbObjectRef open(const std::string& name, bool implicitOpen = false) {
        cEnsStatus status;
        tDbObjectRef ref = 0;
        dbaOpenDatabase(implicitOpen ? 1 : 0, name.c_str(), &ref, &status);
        EXPECT_FALSE(status.IsFatal()) << name << " 0x" << std::hex << status.GetCode();
        return ref;
    }
    static int32_t close(tDbObjectRef ref, bool implicitClose = false, bool force = false) {
        cEnsStatus status;
        dbaCloseDatabase(implicitClose ? 1 : 0, ref, force ? 1 : 0, &status);
        return status.GetCode();
    }
    // A reference may no longer resolve after a close, so the row is checked before its index is
    // used.
    static bool isOpen(tDbObjectRef databaseRef) {
        kelvorndb::DbRowHandle row = kelvorndb::refRegistry().lookup(databaseRef);
        return row.isValid() && kelvorndb::openDbTable().inUse(row.index);
    }

    keltest::TempDir dir_;
};
