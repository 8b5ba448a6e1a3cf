// The database accessor: what it creates, and that it stops after the
// first error; start bits and cluster rows.
#include <gtest/gtest.h>

#include "foundation/ensStatus/cEnsStatus.h"
#include "database/autosar/cVornDatabaseAccessor.h"
#include "database/objects/ModelFixture.h"

using namespace kelvornar;
using namespace kelvorndb;

namespace {

class ArxmlDatabaseAccessor : public modeltest::ModelTest {};

// The calls share one accessor and one status, so their order matters: the creations that succeed
// come first, because the refused one changes what the calls after it do.
TEST_F(ArxmlDatabaseAccessor, CreatesThroughTheImportInterfaceUntilTheFirstError) {
    cEnsStatus status;
    cVornDatabaseAccessor database(&db_, &status);
    const ImportObjectId cluster = database.createCluster("Bus");
    ASSERT_NE(cluster, 0u);
    EXPECT_EQ(database.createCluster(""), 0u);
    EXPECT_EQ(value("SELECT name FROM tClusters WHERE ROWID=" + std::to_string(cluster)), "Bus");

    // The ids of objects that must be created start at 0 and none at 99, so a 0 in none shows that
    // createObject wrote the output instead of leaving it alone.
    ImportObjectId frame = 0, pdu = 0, instance = 0, signal = 0, coding = 0, none = 99;
    database.createObject(TRIGGERING, "F", CLUSTER, cluster, &frame);
    EXPECT_NE(frame, 0u);
    database.createObject(PDU, "P", CLUSTER, cluster, &pdu);
    database.createObject(SIG_INST, "", PDU, pdu, &instance);
    EXPECT_NE(instance, 0u);
    // A SIGNAL without a name is skipped; a CODING without one is created.
    database.createObject(SIGNAL, "", SIG_INST, instance, &none);
    EXPECT_EQ(none, 0u);
    EXPECT_TRUE(status.IsEmpty());
    EXPECT_EQ(count("tSignals"), 0);
    database.createObject(SIGNAL, "S", SIG_INST, instance, &signal);
    EXPECT_NE(signal, 0u);
    database.createObject(CODING, "", SIGNAL, signal, &coding);
    EXPECT_NE(coding, 0u);
    none = 99;
    database.createObject(PDU, "Q", CLUSTER, 0, &none);  // no parent: nothing
    EXPECT_EQ(none, 0u);
    const uint32_t bytes = 8;
    database.setProperty(frame, IDIP_TRIG_NUM_BYTES_U32, &bytes, sizeof bytes);
    // A null value is passed over without an error, and the 8 read back near the end shows that it
    // did not clear the column either.
    database.setProperty(frame, IDIP_TRIG_NUM_BYTES_U32, nullptr, sizeof bytes);
    EXPECT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
    const int triggerings = count("tTrigs");

    // A frame under a frame is refused by the import interface: the error is
    // kept, and every later create, link and property write does nothing.
    ImportObjectId refused = 99;
    database.createObject(TRIGGERING, "G", TRIGGERING, frame, &refused);
    EXPECT_EQ(refused, 0u);
    ASSERT_TRUE(status.IsFatal());
    // The accessor writes through a pointer to status, so a copy is needed to show later that the
    // first error was neither replaced nor cleared.
    const cEnsStatus first = status;
    EXPECT_EQ(first.GetComponent(), 14u);
    EXPECT_EQ(first.GetFileId(), 400u);
    ImportObjectId later = 99;
    database.createObject(TRIGGERING, "H", CLUSTER, cluster, &later);
    EXPECT_EQ(later, 0u);
    // 4 differs from the stored 8, so a write that got through would show in the SELECT below.
    const uint32_t other = 4;
    database.setProperty(frame, IDIP_TRIG_NUM_BYTES_U32, &other, sizeof other);
    database.link(PDU, pdu, TRIGGERING, frame);
    EXPECT_EQ(status, first);
    EXPECT_EQ(count("tTrigs"), triggerings);
    EXPECT_EQ(value("SELECT bytes FROM tTrigs WHERE ROWID=" + std::to_string(frame)), "8");
    // Cluster rows do not look at the status.
    EXPECT_NE(database.createCluster("Second"), 0u);
}

TEST_F(ArxmlDatabaseAccessor, RefusesADatabaseThatIsNotOpen) {
    cEnsStatus status;
    // The constructor itself has to throw, for a default index as for 62; the failure line is
    // reached only when it accepts one.
    for (DbIndex index : {DbIndex(), DbIndex(62)}) {
        try {
            cVornDatabaseAccessor database(&index, &status);
            ADD_FAILURE() << "accepted index " << unsigned(index.value);
        } catch (const nZOVURA000::cExceptionBase& e) {
            EXPECT_EQ(e.GetStatus().GetCode(), kelvornErrFileOpen);
        }
    }
}

TEST_F(ArxmlDatabaseAccessor, BigEndianStartBitsMoveToTheLeastSignificantBit) {
    cEnsStatus status;
    const cVornDatabaseAccessor database(&db_, &status);
    // Big-endian bits run down to bit 0 of a byte and go on at bit 7 of the next: start 7 with 16
    // bits fills byte 0, then bits 15 to 8, giving 8, and start 0 with 2 bits ends at 15.
    // Little-endian start bits stay as they are. The last case ends at bit 999992, which the
    // 16-bit result cuts to 16952.
    struct Case {
        bool bigEndian;
        int32_t startBit, length;
        uint16_t expected;
    } cases[] = {
        {true, 7, 16, 8},     {true, 3, 4, 0},   {true, 7, 1, 7},     {true, 7, 8, 0},
        {true, 39, 64, 88},   {false, 3, 4, 3},  {false, 70, 16, 70}, {true, 0, 2, 15},
        {true, 7, 1000000, 999992 & 0xFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(database.convertStartBit(c.bigEndian, c.startBit, c.length), c.expected)
            << c.bigEndian << " " << c.startBit << " " << c.length;
    }
}

}  // namespace
