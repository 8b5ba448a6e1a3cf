// PDU and ECU properties: configuration status, multiplexing views, LIN and
// J1939 settings with their defaults, FlexRay channels and startup frames.
#include "ReadFixture.h"

using namespace readtest;

namespace {

// ecu_ is the row of the connector that joins the ECU to the cluster, and ecuRow_ is the ECU's own
// row. The ECU properties are read on the connector row; the comment is then fetched from the ECU
// row through idECU.
class PduEcuReadTest : public ReadTest {
protected:
    void SetUp() override {
        ReadTest::SetUp();
        cluster_ = insert("INSERT INTO tClusters(name,protocol,chans) VALUES('Fr',1,3)");
        pdu_ = insert("INSERT INTO tPDUs(name,comment,idCluster,bytes) VALUES('Pdu',NULL,1,8)");
        ecuRow_ = insert("INSERT INTO tECUs(name,comment) VALUES('Node','n')");
        ecu_ = insert("INSERT INTO tConnectors(idCluster,idECU) VALUES(1,1)");
    }
    // Takes the text of an SQL SET list, so several columns, or NULL, can be set in one call on
    // the fixture's connector.
    void setConnector(const std::string& assignments) {
        exec("UPDATE tConnectors SET " + assignments + " WHERE ROWID=" + std::to_string(ecu_));
    }
    // Creates a frame and links it to the connector as sent. syncStartUp is SQL text so that
    // "NULL" can be passed, and the row order of the frames follows the order of the calls.
    uint32_t sentFrame(const std::string& syncStartUp) {
        const uint32_t frame = insert("INSERT INTO tTrigs(name,idCluster,bytes,syncStartUp) VALUES('F" +
                                      std::to_string(++n_) + "',1,8," + syncStartUp + ")");
        exec("INSERT INTO tTxTrigs(idCon,idTrig) VALUES(" + std::to_string(ecu_) + "," + std::to_string(frame) + ")");
        return frame;
    }
    uint32_t cluster_ = 0, pdu_ = 0, ecuRow_ = 0, ecu_ = 0;
    int n_ = 0;
};

TEST_F(PduEcuReadTest, PduRowValuesAndConfigStatus) {
    EXPECT_EQ(read<std::string>(pdu_, qvPropPDU_Name), "Pdu");
    EXPECT_EQ(read<std::string>(pdu_, qvPropPDU_Comment), "");
    EXPECT_EQ(readRow(pdu_, qvPropPDU_ClusterRef), cluster_);
    EXPECT_EQ(read<uint32_t>(pdu_, qvPropPDU_PayloadLen), 8u);  // answered by the derived path
    EXPECT_EQ(readCode(pdu_, qvPropPDU_DefaultPayload), kelvornErrPropertyNotServed);
    EXPECT_EQ(readCode(99, qvPropPDU_Name), kelvornErrDbRowNotFound);

    // The status is derived from the flags column: 0x0008 alone gives the payload length error,
    // 0x0100 and 0x0200 together ask for a PDU layout, and 0x8000 leaves the status at 0.
    struct Case {
        uint32_t flags;
        int32_t expected;
    } cases[] = {{0, 0}, {0x0008, kelvornErrDbPayloadLength}, {0x0100 | 0x0200, kelvornErrDbNeedsPduLayout},
                 {0x8000, 0}};
    for (const Case& c : cases) {
        exec("UPDATE tPDUs SET flags=" + std::to_string(c.flags));
        EXPECT_EQ(static_cast<int32_t>(read<uint32_t>(pdu_, qvPropPDU_ConfigStatus)), c.expected) << c.flags;
    }
    // Flags that cannot be computed (the cluster row is gone): the failure is the value.
    exec("UPDATE tPDUs SET flags=NULL");
    exec("DELETE FROM tClusters");
    // The read must still return code 0. The failure sits in the unsigned value, so it is cast
    // back to signed, and just its sign is checked.
    EXPECT_LT(static_cast<int32_t>(read<uint32_t>(pdu_, qvPropPDU_ConfigStatus)), 0);
}

TEST_F(PduEcuReadTest, PduMultiplexingViews) {
    EXPECT_FALSE(read<bool>(pdu_, qvPropPDU_MuxIsMuxed));
    EXPECT_EQ(readCode(pdu_, qvPropPDU_MuxDataMuxSigRef), kelvornErrDbRowNotFound);
    // One placement for each role: a plain signal, the multiplexer, and a signal inside a
    // subframe. The last has isMux NULL and must stay out of the static list because of its
    // idSubFrm.
    const uint32_t plain = insert("INSERT INTO tSigInsts(idPDU,idSig,idSubFrm,isMux) VALUES(1,1,0,0)");
    const uint32_t mux = insert("INSERT INTO tSigInsts(idPDU,idSig,idSubFrm,isMux) VALUES(1,2,0,1)");
    const uint32_t sub = insert("INSERT INTO tSubFrames(name,idPDU,swCode) VALUES('S',1,1)");
    insert("INSERT INTO tSigInsts(idPDU,idSig,idSubFrm,isMux) VALUES(1,3," + std::to_string(sub) + ",NULL)");
    EXPECT_TRUE(read<bool>(pdu_, qvPropPDU_MuxIsMuxed));
    EXPECT_EQ(readRow(pdu_, qvPropPDU_MuxDataMuxSigRef), mux);
    EXPECT_EQ(readRows(pdu_, qvPropPDU_MuxStaticSigRefs), (std::vector<uint32_t>{plain}));
    EXPECT_EQ(readRows(pdu_, qvPropPDU_MuxSubframeRefs), (std::vector<uint32_t>{sub}));
}

TEST_F(PduEcuReadTest, EcuSettingsAndTheirDefaults) {
    EXPECT_EQ(read<std::string>(ecu_, qvPropECU_Comment), "n");
    EXPECT_EQ(readRow(ecu_, qvPropECU_ClstRef), cluster_);
    EXPECT_EQ(read<uint32_t>(ecu_, qvPropECU_ConfigStatus), 0u);
    // None of these columns is set yet. Version, address, node name and wakeup settings fall back
    // to fixed values with code 0, while the LIN master flag, initial NAD and STmin have no
    // fallback and report an undefined value.
    EXPECT_EQ(read<uint32_t>(ecu_, qvPropECU_LINProtocolVer), 5u);
    EXPECT_EQ(read<uint32_t>(ecu_, qvPropECU_J1939PreferredAddress), 254u);
    EXPECT_EQ(read<uint64_t>(ecu_, qvPropECU_J1939NodeName), 0u);
    EXPECT_EQ(read<uint32_t>(ecu_, qvPropECU_FlexRayWakeupPtrn), 2u);
    EXPECT_EQ(read<uint32_t>(ecu_, qvPropECU_FlexRayWakeupChs), 4u);
    EXPECT_EQ(readCode(ecu_, qvPropECU_LINMaster), kelvornErrDbValueUndefined);
    EXPECT_EQ(readCode(ecu_, qvPropECU_LINInitialNAD), kelvornErrDbValueUndefined);
    EXPECT_EQ(readCode(ecu_, qvPropECU_LINSTmin), kelvornErrDbValueUndefined);

    setConnector("linVers=3,linIsMaster=1,lsInitNAD=1,lsConfNAD=2,lsSupplierID=3,lsFuncID=4,lsP2min=0.05,"
                 "lsSTmin=0.01,j1939Addr=17,j1939NameL=2");
    EXPECT_EQ(read<uint32_t>(ecu_, qvPropECU_LINProtocolVer), 3u);
    EXPECT_TRUE(read<bool>(ecu_, qvPropECU_LINMaster));
    EXPECT_EQ(read<uint32_t>(ecu_, qvPropECU_LINInitialNAD), 1u);
    EXPECT_EQ(read<uint32_t>(ecu_, qvPropECU_LINConfigNAD), 2u);
    EXPECT_EQ(read<uint32_t>(ecu_, qvPropECU_LINSupplierID), 3u);
    EXPECT_EQ(read<uint32_t>(ecu_, qvPropECU_LINFunctionID), 4u);
    EXPECT_EQ(read<double>(ecu_, qvPropECU_LINP2min), 0.05);
    EXPECT_EQ(read<double>(ecu_, qvPropECU_LINSTmin), 0.01);
    EXPECT_EQ(read<uint32_t>(ecu_, qvPropECU_J1939PreferredAddress), 17u);
    EXPECT_EQ(read<uint64_t>(ecu_, qvPropECU_J1939NodeName), 0u);  // only the low half
    // The name is built as high half times 2^32 plus low half: 1 and 2 give 4294967298. With one
    // half still NULL the whole name reads as 0, not as the half that is known.
    setConnector("j1939NameH=1");
    EXPECT_EQ(read<uint64_t>(ecu_, qvPropECU_J1939NodeName), (1ull << 32) + 2);

    // The comment belongs to the ECU row, so a connector that names no ECU cannot supply it.
    exec("UPDATE tConnectors SET idECU=0");
    EXPECT_EQ(readCode(ecu_, qvPropECU_Comment), kelvornErrDbRowNotFound);
}

TEST_F(PduEcuReadTest, FlexRayChannelsOfAConnector) {
    // The connected channels are looked up in three steps: the connector's own value, then the
    // cluster's chans, then 4. The test takes away one source at a time, reading 3 from the
    // cluster, 1 from the connector and at last 4.
    EXPECT_EQ(read<uint32_t>(ecu_, qvPropECU_FlexRayConnectedChs), 3u);  // the cluster's
    setConnector("fxConnectedChans=1,fxWakeChans=2");
    EXPECT_EQ(read<uint32_t>(ecu_, qvPropECU_FlexRayConnectedChs), 1u);
    EXPECT_EQ(read<uint32_t>(ecu_, qvPropECU_FlexRayWakeupChs), 2u);
    setConnector("fxConnectedChans=NULL");
    exec("UPDATE tClusters SET chans=NULL");
    EXPECT_EQ(read<uint32_t>(ecu_, qvPropECU_FlexRayConnectedChs), 4u);
    // A connector row that is gone.
    EXPECT_EQ(read<uint32_t>(99, qvPropECU_FlexRayWakeupChs), 4u);
    // The code is 0 here, not kelvornErrDbRowNotFound, so a caller cannot tell a missing connector
    // from one without channel settings.
    EXPECT_EQ(read<uint32_t>(99, qvPropECU_FlexRayConnectedChs), 4u);
}

TEST_F(PduEcuReadTest, ColdstartAndStartupFrameFollowTheFirstFlaggedFrame) {
    EXPECT_FALSE(read<bool>(ecu_, qvPropECU_FlexRayIsColdstart));
    EXPECT_EQ(readCode(ecu_, qvPropECU_FlexRayStartupFrameRef), kelvornErrDbRowNotFound);
    // The three frames carry NULL, 1 and 2. Neither 1 nor 2 alone makes the node a coldstart node,
    // nor do two frames that hold one each.
    sentFrame("NULL");
    const uint32_t syncOnly = sentFrame("1");
    sentFrame("2");
    EXPECT_FALSE(read<bool>(ecu_, qvPropECU_FlexRayIsColdstart));
    EXPECT_EQ(readCode(ecu_, qvPropECU_FlexRayStartupFrameRef), kelvornErrDbRowNotFound);
    // 3 has the bits of 1 and 2 in a single frame. The NULL frame ahead of it is passed over, and
    // this frame becomes the startup frame.
    exec("UPDATE tTrigs SET syncStartUp=3 WHERE ROWID=" + std::to_string(syncOnly));
    EXPECT_TRUE(read<bool>(ecu_, qvPropECU_FlexRayIsColdstart));
    EXPECT_EQ(readRow(ecu_, qvPropECU_FlexRayStartupFrameRef), syncOnly);
}

}  // namespace
