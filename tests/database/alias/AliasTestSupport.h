#pragma once
// Shared pieces of the alias tests: a scripted database inspector, the
// status code of a throwing call, and a store fixture with private folders.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "TestImporter.h"
#include "database/alias/AliasStore.h"
#include "database/alias/cVornApi.h"
#include "database/core/DbCoreState.h"
#include "database/open/ExceptionStatus.h"
#include "database/open/OpenDatabase.h"
#include "kelvornDB.h"
#include "kelvornStatus.h"
#include "support/TestSupport.h"

namespace aliastest {

// The status code a call throws, 0 when it returns.
inline int32_t codeOf(const std::function<void()>& work) {
    try {
        work();
    } catch (...) {
        return kelvorndb::statusFromCurrentException();
    }
    return 0;
}

// Answers the alias list's questions from tables instead of opening files.
class FakeVornApi : public kelvorndb::alias::iVornApi {
public:
    std::map<std::string, uint32_t> dbcModes;  // path -> CAN I/O mode
    int32_t verifyFailure = 0;                 // thrown by VerifyDatabase when not 0
    std::vector<std::string> verified;

    void VerifyDatabase(const std::string& path) override {
        verified.push_back(path);
        if (verifyFailure != 0) {
            cEnsStatus status;
            status.SetError(14, 99, __LINE__, verifyFailure);
            ThrowIfEnsError(status);
        }
    }
    uint32_t GetDbcCanIoMode(const std::string& path) override {
        auto it = dbcModes.find(path);
        return it == dbcModes.end() ? 0 : it->second;
    }
    void ConvertTxt2Sql64(const std::string&, const std::string&, uint64_t) override {}
};

// The process's alias store in a private folder, with the test reader
// serving ".xml" and ".dbc" files and a private cache folder.
class AliasStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        keltest::writeFile(dir_.file("alias/.keep"), "");
        keltest::writeFile(dir_.file("cache/.keep"), "");
        kelvorndb::alias::releaseAliasStore();
        SetAliasFileDir(dir_.file("alias").c_str());
        SetDatabaseCacheDir(dir_.file("cache").c_str());
        // The test reader's databases are small stand-ins, not valid layouts.
        kelvorndb::setImportLayoutChecks({});
        keltest::installTestImporter(kelvorndb::DbFileType::Fibex);
        keltest::installTestImporter(kelvorndb::DbFileType::Dbc);
        keltest::installTestImporter(kelvorndb::DbFileType::Ldf);
    }
    void TearDown() override {
        for (unsigned i = 0; i < kelvorndb::DbIndex::kCount; ++i) {
            kelvorndb::DbIndex index(i);
            if (!kelvorndb::openDbTable().inUse(index)) continue;
            cEnsStatus status;
            kelvorndb::closeDatabaseSlot(index, true, status);
            kelvorndb::refRegistry().closeDatabase(index);
        }
        keltest::removeTestImporter(kelvorndb::DbFileType::Fibex);
        keltest::removeTestImporter(kelvorndb::DbFileType::Dbc);
        keltest::removeTestImporter(kelvorndb::DbFileType::Ldf);
        kelvorndb::alias::releaseAliasStore();
        SetAliasFileDir(nullptr);
        SetDatabaseCacheDir(nullptr);
    }

    std::string aliasFile() const { return dir_.file("alias/kelvornAlias.xml"); }
    // A database source of the test reader's format.
    std::string database(const std::string& name) const {
        std::string path = dir_.file("db/" + name);
        keltest::writeFile(path, keltest::makeTestSource(1, 1));
        return path;
    }
    // Through the export, as a client adds an alias.
    static int32_t add(const std::string& name, const std::string& path, uint64_t baud = 500000) {
        cEnsStatus status;
        dbaAliasAdd64(name.c_str(), path.c_str(), baud, &status);
        return status.GetCode();
    }

    keltest::TempDir dir_;
};

}  // namespace aliastest
