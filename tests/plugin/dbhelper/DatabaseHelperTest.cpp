/*
 * Checks how the database helper turns raw properties into layouts, payloads and error codes,
 * along with its object lock and the data stream types. The layout and payload tests put property
 * values into a fake database, keyed by object and property, and compare what the helper builds
 * from them. Errors arrive as exceptions, so the tests catch them and look at the status inside.
 * The last test leaves the fake and opens an in-memory database through the real library.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "plugin/dbhelper/cDatabaseHelper.h"
#include "tests/plugin/support/FakeVornDb.h"

namespace {

using namespace kelvrnpi;

// A database answering u32-array and byte-array properties from a table;
// a missing or empty value reads as a short buffer.
class TableDb : public pitest::TableVornDb {
public:
    void GetProperty(uint32_t ref, uint32_t id, uint32_t size, void* value, cEnsStatus* status) override {
        auto it = values.find({ref, id});
        if (it == values.end() || it->second.size() > size || it->second.empty()) {
            status->SetError(14, 1, 1, kelvornErrBufferTooSmall);
            return;
        }
        std::copy(it->second.begin(), it->second.end(), static_cast<uint8_t*>(value));
    }
};

constexpr uint32_t kFrame = 0x10020001;

TEST(DatabaseHelperTest, PduLayout) {
    auto db = std::make_shared<TableDb>();
    cDatabaseHelper helper(db);
    // Nothing is in the table yet, so the read fails with a short-buffer error; the helper must
    // take that as a frame without PDUs and not throw.
    EXPECT_TRUE(helper.GetFramePduLayout(kFrame).empty());

    // The three lists are parallel: entry i of each describes the same PDU. PDU 7 appears twice,
    // with its start bits 0 and 32 becoming start bytes 0 and 4, and both entries must survive in
    // that order.
    db->SetWords(kFrame, qvPropFrm_PDURefs, {7, 5, 7});
    db->SetWords(kFrame, qvPropFrm_PDUStartBits, {0, 16, 32});
    db->SetWords(kFrame, qvPropFrm_PDUUpdateBits, {0xFFFFFFFF, 60, 61});
    db->SetWords(7, qvPropPDU_PayloadLen, {2});
    db->SetWords(5, qvPropPDU_PayloadLen, {1});
    const auto layout = helper.GetFramePduLayout(kFrame);
    ASSERT_EQ(layout.size(), 3u);
    auto range = layout.equal_range(7);
    std::vector<uint32_t> startBytes;
    for (auto it = range.first; it != range.second; ++it) startBytes.push_back(it->second.startByte);
    EXPECT_EQ(startBytes, (std::vector<uint32_t>{0, 4}));
    EXPECT_EQ(layout.find(5)->second.payloadLength, 1u);

    // Two start bits for three PDUs break the parallel lists, which counts as an internal error
    // and not as a bad argument.
    db->SetWords(kFrame, qvPropFrm_PDUStartBits, {0, 16});
    try {
        helper.GetFramePduLayout(kFrame);
        FAIL() << "lists of different lengths were accepted";
    } catch (const nZOVURA000::cExceptionBase& e) {
        EXPECT_EQ(e.GetStatus().GetKind(), cEnsStatus::kKindInternal);
    }
    // The list is back to three entries so that the length check passes; what fails now is 12,
    // which is not a multiple of 8 and so no whole start byte.
    db->SetWords(kFrame, qvPropFrm_PDUStartBits, {0, 12, 32});
    try {
        helper.GetFramePduLayout(kFrame);
        FAIL() << "an unaligned start bit was accepted";
    } catch (const nZOVURA000::cExceptionBase& e) {
        EXPECT_EQ(e.GetStatus().GetCode(), kelvornErrBadArgument);
    }
}

TEST(DatabaseHelperTest, DefaultPayloadClearsUpdateBits) {
    auto db = std::make_shared<TableDb>();
    cDatabaseHelper helper(db);
    // Bit 7 is the top bit of byte 0, so 0xFF becomes 0x7F. Bit 70 would be in byte 8, past the
    // end of the 8-byte payload, and must be skipped; 0xFFFFFFFF means the PDU has no update bit.
    db->SetWords(kFrame, qvPropFrm_PDUUpdateBits, {7, 70, 0xFFFFFFFF});
    db->values[{kFrame, qvPropFrm_DefaultPayload}] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0x01};
    const auto payload = helper.GetFrameDefaultPayload(kFrame);
    EXPECT_EQ(payload, (std::vector<uint8_t>{0x7F, 0xFF, 0, 0, 0, 0, 0, 0x01}));
}

TEST(DatabaseHelperTest, SignalLayoutKeepsFirstOccurrence) {
    auto db = std::make_shared<TableDb>();
    cDatabaseHelper helper(db);
    // The signal is listed twice but ends up in the layout once, unlike a repeated PDU in a frame,
    // which keeps each of its places.
    db->SetWords(9, qvPropPDU_SigRefs, {3, 3});
    db->SetWords(3, qvPropSig_StartBit, {4});
    db->SetWords(3, qvPropSig_NumBits, {12});
    db->SetWords(3, qvPropSig_ByteOrdr, {1});
    const auto layout = helper.GetPduSignalLayout(9);
    ASSERT_EQ(layout.size(), 1u);
    EXPECT_EQ(layout.at(3).numBits, 12u);
}

TEST(DatabaseHelperTest, FindersTranslateNotFound) {
    auto db = std::make_shared<TableDb>();
    cDatabaseHelper helper(db);
    // Each finder must report a failed lookup with the code of its own kind of object, so the
    // table pairs the member functions with their codes.
    const struct {
        uint32_t (cDatabaseHelper::*find)(uint32_t, const std::string&);
        int32_t code;
    } cases[] = {{&cDatabaseHelper::FindCluster, kelvornErrClusterNotFound},
                 {&cDatabaseHelper::FindSignal, kelvornErrSignalNotFound},
                 {&cDatabaseHelper::FindPdu, kelvornErrPduNotFound}};
    for (const auto& c : cases) {
        try {
            (helper.*c.find)(1, "missing");
            FAIL() << "not found was not reported";
        } catch (const nZOVURA000::cExceptionBase& e) {
            EXPECT_EQ(e.GetStatus().GetCode(), c.code);
        }
    }
}

TEST(DatabaseHelperTest, ObjectLockIsReleased) {
    auto db = std::make_shared<TableDb>();
    auto helper = MakeDatabaseHelper(db);
    {
        // The inner scope ends the life of the lock; the count going from 1 back to 0 shows that
        // its destructor does the unlocking.
        auto lock = MakeObjectLock(helper, kFrame);
        EXPECT_EQ(db->locks, 1);
    }
    EXPECT_EQ(db->locks, 0);
}

// With 8 as the third argument the type is 2 whatever the second one says, while with 6 the second
// one chooses between 1 and 9. For 12 the direction is known but there is no stream type, so only
// the type query throws.
TEST(DatabaseHelperTest, DataStreamTypes) {
    EXPECT_EQ(cDataStreamTypeHelper(0, 0, 8, 0).GetDataStreamType(), 2u);
    EXPECT_EQ(cDataStreamTypeHelper(0, 1, 8, 0).GetDataStreamType(), 2u);
    EXPECT_EQ(cDataStreamTypeHelper(0, 0, 6, 0).GetDataStreamType(), 1u);
    EXPECT_EQ(cDataStreamTypeHelper(0, 1, 6, 0).GetDataStreamType(), 9u);
    EXPECT_EQ(cDataStreamTypeHelper(0, 0, 12, 0).IsOutput(), 1u);
    EXPECT_THROW(cDataStreamTypeHelper(0, 0, 12, 0).GetDataStreamType(), nZOVURA000::cExceptionBase);
    EXPECT_THROW(cDataStreamTypeHelper(3, 0, 8, 0).IsSinglePointChecked(), nZOVURA000::cExceptionBase);
}

TEST(DatabaseHelperTest, InMemoryDatabaseThroughTheLibrary) {
    auto db = std::make_shared<keldynlibgen::ImplicitVornDb>();
    cEnsStatus status;
    uint32_t database = 0;
    db->OpenDatabase(1, ":memory:", &database, &status);
    // Only a fatal status stops the test, so a warning from opening is accepted.
    ASSERT_FALSE(status.IsFatal()) << "the database library cannot open \":memory:\": 0x" << std::hex << status.GetCode();
    cDatabaseHelper helper(db);
    try {
        (void)helper.GetDatabaseClusterRefs(database);
        // The exception expected here is caught on the spot, so what reaches the handler below
        // comes from reading the cluster list.
        EXPECT_THROW(helper.FindCluster(database, "NoSuchCluster"), nZOVURA000::cExceptionBase);
    } catch (const nZOVURA000::cExceptionBase& e) {
        // This records the failure without leaving the test, so the database is still closed
        // below.
        ADD_FAILURE() << "reading the in-memory database failed: " << e.what();
    }
    cEnsStatus close;
    db->CloseDatabase(1, database, 0, &close);
}

}  // namespace
