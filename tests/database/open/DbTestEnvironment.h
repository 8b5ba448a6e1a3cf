#pragma once
// Per-test cache folder and a test reader for DBC names, so that opens and
// imports never touch the system's folders.
#include <gtest/gtest.h>

#include <string>

#include "TestImporter.h"
#include "database/open/DbFolders.h"
#include "support/TestSupport.h"

class DbCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        kelvorndb::setFolderOverride(kelvorndb::DbFolder::Cache, cacheDir().c_str());
        keltest::writeFile(dir_.file("cache/.keep"), "");
        keltest::installTestImporter();
    }
    void TearDown() override {
        keltest::removeTestImporter();
        kelvorndb::setFolderOverride(kelvorndb::DbFolder::Cache, nullptr);
    }
    std::string cacheDir() const { return dir_.file("cache"); }
    std::string file(const std::string& name) const { return dir_.file(name); }

    keltest::TempDir dir_;
};
