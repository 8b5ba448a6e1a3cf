// A FlexRay frame input single-point session made by the session base: its
// frame and PDU objects are linked when made, the PDU is bound first, and
// the frame's data object is tied to the PDU's.
#include <gtest/gtest.h>

#include "../frames/FrameTestDoubles.h"
#include "plugin/flexray/FlexRayMessageMaker.h"
#include "plugin/frames/MessageMaker.h"
#include "plugin/framesessions/cFrmRxSinglePointSession.h"
#include "plugin/session/SessionSeams.h"

namespace {

using namespace kelvrnpi;
using namespace a1test;

// Builds a database of one cluster, one frame and one PDU in memory, has a session create its data
// objects on a memory port, and then reads back what the port recorded. The message and ICO makers
// are set before the session is made.
constexpr uint32_t kDatabase = 0x00000001;
constexpr uint32_t kFrame = 0x00020001;
constexpr uint32_t kPdu = 0x00080001;

std::unique_ptr<iSessionIco> MakeFlexIco(cSession&, uint32_t, cEnsStatus*) { return std::make_unique<FakeFlexIco>(); }

TEST(FlexRaySessionTest, SessionBindsPdusBeforeTheirFrames) {
    SetMessageMaker(&MakeSessionMessage);
    RegisterFlexRayMessages();
    SetIcoMaker(&MakeFlexIco);
    auto db = std::make_shared<TableDb>();
    AddCluster(*db, kCluster, 1);
    const char name[] = "Chassis";
    // The array's size counts the terminating zero, so "Chassis" is stored as 8 bytes.
    db->SetBytes(kCluster, qvPropClst_Name, std::vector<uint8_t>(name, name + sizeof name));
    db->SetWords(kCluster, qvPropClst_DatabaseRef, {kDatabase});
    const char dbName[] = "chassis.xml";
    db->SetBytes(kDatabase, qvPropDatabase_Name, std::vector<uint8_t>(dbName, dbName + sizeof dbName));
    FrameRecordBuilder record;
    record.U32(0, 1).U32(4, kCluster).U32(8, 9).U32(12, 0xFFFFFFFF).U32(24, 8).U32(60, 1).U32(68, 3);
    db->SetBytes(kFrame, qvPropInternalFrm_LayoutRecord, record.Bytes());
    db->SetWords(kFrame, qvPropFrm_ClusterRef, {kCluster});
    // The three PDU lists run in parallel: entry 0 of each describes kPdu, at start bit 0 and with
    // no update bit (0xFFFFFFFF).
    db->SetWords(kFrame, qvPropFrm_PDURefs, {kPdu});
    db->SetWords(kFrame, qvPropFrm_PDUStartBits, {0});
    db->SetWords(kFrame, qvPropFrm_PDUUpdateBits, {0xFFFFFFFF});
    db->SetWords(kPdu, qvPropPDU_PayloadLen, {8});
    db->SetWords(kPdu, qvPropPDU_ClusterRef, {kCluster});

    auto port = std::make_shared<MemoryPort>();
    cEnsStatus status;
    cFrmRxSinglePointSession session(2, 1, port, db, &status);
    // The frame is listed before its PDU, so finding the PDU at index 0 below shows that binding
    // doesn't follow the caller's order.
    const uint32_t refs[] = {kFrame, kPdu};
    tSessionCreateParams params;
    params.kind = kParamsByRefs;
    params.mode = kModeFrameInSinglePoint;
    params.refCount = 2;
    params.refs = refs;
    session.InitByRefs(&params, &status);
    ASSERT_TRUE(status.IsNonFatal()) << std::hex << status.GetCode();

    // Fatal on a mismatch, because both objects are accessed by index next.
    ASSERT_EQ(port->dobs.size(), 2u);
    MemoryDob& pduDob = port->Dob(0);
    MemoryDob& frameDob = port->Dob(1);
    EXPECT_EQ(pduDob.PropU32(0x00080003), 8u) << "the PDU was bound first";
    EXPECT_EQ(frameDob.extra, pduDob.handle);
    EXPECT_NE(port->Word(1, 0) & 0x80000000u, 0u) << "the frame carries PDUs";
    // Whole words are compared, so the PDU's word has the top bit checked above as well.
    EXPECT_EQ(port->Word(0, 0), port->Word(1, 0)) << "the PDU is addressed through its frame";
    EXPECT_TRUE(pduDob.HasProp(0x0808FFFF)) << "set up after every object was bound";
}

}  // namespace
