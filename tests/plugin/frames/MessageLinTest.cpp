// LIN frame objects and the message maker's choice of class.
#include <gtest/gtest.h>

#include "FrameTestDoubles.h"
#include "plugin/dbhelper/cDatabaseHelper.h"
#include "plugin/frames/MessageMaker.h"
#include "plugin/frames/cMessageCan.h"
#include "plugin/frames/cMessageLin.h"

namespace {

using namespace kelvrnpi;
using namespace a1test;

// Checks LIN frame objects and the function that picks a message class for a session. The LIN
// tests build a frame from database rows, bind it through a context and inspect what the in-memory
// port recorded. The maker test passes sessions of different protocols and looks at the dynamic
// type of the result, or at the status when nothing is made.
constexpr uint32_t kFrame = 0x00020001;

// The period is not known until Bind, which takes it from the slot time the interface object holds
// for identifier 0x21: 10000 us is 0.01 s, or 100000 units of 100 ns.
TEST(MessageLinTest, ConstructionAndBinding) {
    auto db = std::make_shared<TableDb>();
    AddCluster(*db, kCluster, 2);
    AddLinFrame(*db, kFrame, 0x21, 4, 1);
    cEnsStatus status;
    cMessageLin frame(MakeDatabaseHelper(db), kFrame, -1, &status);
    ASSERT_TRUE(status.IsNonFatal()) << std::hex << status.GetCode();
    EXPECT_EQ(frame.GetImage()[kRawOffType], kFrameTypeLin);
    EXPECT_EQ(frame.GetImage()[kRawOffLength], 4u);
    EXPECT_EQ(frame.GetFrameSize(), 24u);
    EXPECT_EQ(frame.GetDefaultQueueLength(), 64u);

    auto port = std::make_shared<MemoryPort>();
    FakeIco notLin;
    frame.Bind(MakeContext(port, &notLin, kModeFrameInQueued), &status);
    EXPECT_EQ(status.GetKind(), cEnsStatus::kKindInternal) << "LIN frames need a LIN interface object";
    EXPECT_TRUE(port->dobs.empty());

    // Clears the expected error of the refused binding. The same frame object can then be bound
    // with a proper LIN interface.
    status.Clear();
    FakeLinIco lin;
    lin.slotTimes[0x21] = 10000;
    frame.Bind(MakeContext(port, &lin, kModeFrameOutQueued), &status);
    ASSERT_TRUE(status.IsNonFatal());
    EXPECT_DOUBLE_EQ(frame.GetPeriod(), 0.01);
    EXPECT_EQ(frame.GetPeriod100ns(), 100000u);
    EXPECT_EQ(port->Word(0, 0), 0x21u);
    EXPECT_EQ(port->Word(0, 1), 0u);
    EXPECT_EQ(port->Dob(0).PropU32(kDobPropLinChecksumType), 1u);
    EXPECT_EQ(port->Dob(0).PropU32(MemoryDob::kEntryCount), 64u);
    EXPECT_EQ(port->Dob(0).PropU32(MemoryDob::kEntrySize), 24u);
}

TEST(MessageLinTest, PayloadAboveEightBytesIsRefused) {
    auto db = std::make_shared<TableDb>();
    AddLinFrame(*db, kFrame, 0x21, 9, 0);
    cEnsStatus status;
    cMessageLin frame(MakeDatabaseHelper(db), kFrame, -1, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrPayloadLength);
}

// The session's first argument selects the class: 1 gives CAN and 3 gives LIN. With 0 the maker
// follows the frame to its cluster, so the LIN frame is placed in a LIN cluster of its own.
TEST(MessageMakerTest, ClassFollowsTheProtocol) {
    auto db = std::make_shared<TableDb>();
    AddCluster(*db, kCluster, 0);
    AddCanFrame(*db, kFrame, CanFrameDef{});
    constexpr uint32_t kLinCluster = 0x00010002;
    constexpr uint32_t kLinFrame = 0x00020002;
    AddCluster(*db, kLinCluster, 2);
    AddLinFrame(*db, kLinFrame, 5, 2, 0, kLinCluster);

    cEnsStatus status;
    cSession can(1, 1, nullptr, db, &status);
    auto message = MakeSessionMessage(can, kFrame, false, &status);
    ASSERT_TRUE(status.IsNonFatal());
    EXPECT_NE(dynamic_cast<cMessageCan*>(message.get()), nullptr);

    cSession lin(3, 1, nullptr, db, &status);
    message = MakeSessionMessage(lin, kLinFrame, false, &status);
    EXPECT_NE(dynamic_cast<cMessageLin*>(message.get()), nullptr);

    cSession unbound(0, 0, nullptr, db, &status);
    message = MakeSessionMessage(unbound, kLinFrame, false, &status);
    EXPECT_NE(dynamic_cast<cMessageLin*>(message.get()), nullptr) << "protocol taken from the frame's cluster";
    EXPECT_EQ(GetMessageMaker(), &MakeSessionMessage) << "installed when the library loads";

    message = MakeSessionMessage(can, kFrame, true, &status);
    EXPECT_EQ(message, nullptr);
    EXPECT_EQ(status.GetKind(), cEnsStatus::kKindInternal) << "CAN sessions have no PDU objects";

    // Needs its own status because the refused PDU request above left an error in the shared one.
    cEnsStatus missing;
    message = MakeSessionMessage(can, 0x00020999, false, &missing);
    EXPECT_EQ(message, nullptr);
    EXPECT_EQ(missing.GetCode(), kelvornErrFrameNotFound);
}

}  // namespace
