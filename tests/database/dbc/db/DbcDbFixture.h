#pragma once
// A private cache folder for the deliverable, and opening, saving and
// closing databases through its exports.
#include <gtest/gtest.h>

#include <string>

#include "DbView.h"
#include "kelvornStatus.h"

namespace dbcdb {

class DbcDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        keltest::writeFile(dir_.file("cache/.keep"), "");
        SetDatabaseCacheDir(dir_.file("cache").c_str());
    }
    void TearDown() override {
        for (tDbObjectRef ref : opened_) {
            cEnsStatus status;
            dbaCloseDatabase(0, ref, 1, &status);
        }
        SetDatabaseCacheDir(nullptr);
    }

    std::string file(const std::string& name) const { return dir_.file(name); }
    std::string write(const std::string& name, const std::string& content) const {
        keltest::writeFile(dir_.file(name), content);
        return dir_.file(name);
    }

    // Opens a database; 0 and the code in *code when it fails.
    tDbObjectRef open(const std::string& path, int32_t* code = nullptr) {
        cEnsStatus status;
        tDbObjectRef ref = 0;
        dbaOpenDatabase(0, path.c_str(), &ref, &status);
        if (code) *code = status.GetCode();
        if (status.IsFatal()) return 0;
        opened_.push_back(ref);
        return ref;
    }
    int32_t save(tDbObjectRef ref, const std::string& path) {
        cEnsStatus status;
        dbaSaveDatabase(ref, path.c_str(), &status);
        return status.GetCode();
    }

    // Lists show frames and signals with layout faults too.
    void showInvalid(tDbObjectRef database) {
        uint8_t on = 1;
        cEnsStatus status;
        dbaSetProperty(database, qvPropDatabase_ShowInvalidFromOpen, 1, &on, &status);
    }

    keltest::TempDir dir_;
    std::vector<tDbObjectRef> opened_;
};

}  // namespace dbcdb
