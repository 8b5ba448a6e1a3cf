#pragma once
// Writes through setProperty and reads back through the read dispatch, on a
// fresh in-memory database.
#include "database/propread/ReadFixture.h"
#include "database/propwrite/SetProperty.h"

namespace writetest {

using kelvorndb::PropertyValue;
using kelvorndb::U32ArrayView;
using kelvorndb::ByteArrayView;

class WriteTest : public readtest::ReadTest {
protected:
    int32_t write(uint32_t row, uint32_t id, const PropertyValue& value) {
        cEnsStatus status;
        kelvorndb::propwrite::setProperty(handle(row), id, value, status);
        return status.GetCode();
    }
    int32_t writeU32s(uint32_t row, uint32_t id, const std::vector<uint32_t>& values) {
        return write(row, id, U32ArrayView{values.empty() ? nullptr : values.data(), values.size() * 4});
    }
    int32_t writeRows(uint32_t row, uint32_t id, const std::vector<uint32_t>& rows) {
        std::vector<kelvorndb::DbRowHandle> handles;
        for (uint32_t r : rows) handles.push_back(handle(r));
        return write(row, id, handles);
    }
    // A write that must succeed and read back as written.
    template <typename T>
    void roundTrip(uint32_t row, uint32_t id, T v) {
        ASSERT_EQ(write(row, id, PropertyValue(v)), 0) << std::hex << "property 0x" << id;
        EXPECT_EQ(read<T>(row, id), v) << std::hex << "property 0x" << id;
    }
};

// A u32 property's accepted range: both ends stored, one past each refused.
struct RangeCase {
    uint32_t id;
    uint32_t low, high;
};

}  // namespace writetest
