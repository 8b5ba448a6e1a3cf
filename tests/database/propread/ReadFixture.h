#pragma once
// A fresh in-memory database with the class readers installed, and reads
// through the read dispatch as the exports make them.
#include <cstring>
#include <vector>

#include "database/core/DbCoreState.h"
#include "database/objects/ModelFixture.h"
#include "database/propread/ClassReaders.h"
#include "database/props/PropertyRead.h"

namespace readtest {

using kelvorndb::DbRowHandle;
using kelvorndb::PropertyValue;

class ReadTest : public modeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        kelvorndb::registerPropertyReaders();
    }

    // The value of the id's type and the status code of the read.
    PropertyValue readValue(uint32_t row, uint32_t id, int32_t* code, void* record = nullptr) {
        PropertyValue value = kelvorndb::makeReadValue(id, record);
        cEnsStatus status;
        kelvorndb::getPropertyFromSql(handle(row), id, value, status);
        *code = status.GetCode();
        return value;
    }
    template <typename T>
    T read(uint32_t row, uint32_t id) {
        int32_t code = 0;
        PropertyValue value = readValue(row, id, &code);
        EXPECT_EQ(code, 0) << std::hex << "property 0x" << id << " row " << std::dec << row;
        return std::get<T>(value);
    }
    int32_t readCode(uint32_t row, uint32_t id) {
        int32_t code = 0;
        readValue(row, id, &code);
        return code;
    }
    // Row ids of a reference list or reference.
    std::vector<uint32_t> readRows(uint32_t row, uint32_t id) {
        std::vector<uint32_t> rows;
        for (const DbRowHandle& h : read<std::vector<DbRowHandle>>(row, id)) rows.push_back(h.row.value);
        return rows;
    }
    uint32_t readRow(uint32_t row, uint32_t id) { return read<DbRowHandle>(row, id).row.value; }

    uint32_t lastUndefined() {
        uint32_t id = 0;
        kelvorndb::openDbTable().getLastUndefinedProp(db_, &id);
        return id;
    }
    void clearLastUndefined() { kelvorndb::openDbTable().setLastUndefinedProp(db_, 0); }

    template <typename T>
    static T field(const std::vector<uint8_t>& record, size_t offset) {
        T value;
        std::memcpy(&value, record.data() + offset, sizeof value);
        return value;
    }
};

}  // namespace readtest
