// Whole documents of small databases compared with reviewed golden files:
// an empty database; CAN FD with J1939; LIN with sporadic, event-triggered
// and node-configuration entries; two-channel FlexRay with NULL controller
// columns and a startup-sync key slot; two multiplexed PDUs.
#include "FibexWriterFixture.h"

namespace {

using fibexwtest::FibexWriterTest;

// The path starts at the source directory, so the tests do not depend on the working directory.
// Tests compare the whole text, so indentation and line feeds count too.
std::string golden(const std::string& name) {
    return keltest::readFile(std::string(KEL_SOURCE_DIR) + "/tests/database/fibex/writer/golden/" + name);
}

// Builders that insert the rows of one object together with its links. Optional columns come as
// two strings, names and values, which are pasted into the statement: each must start with a comma
// and both must list the same number of items in the same order.
class GoldenDocument : public FibexWriterTest {
protected:
    // A signal with its coding and one instance in `pdu`.
    uint32_t signal(const std::string& name, uint32_t pdu, int bitPos, int byteOrder, int bits, int dType,
                    const std::string& extra = "", const std::string& values = "") {
        // Every signal gets a coding of its own, so a test can change one coding without touching
        // the others. The range 0 to 255 is fixed whatever the bit length; a test that needs
        // another updates the row.
        const uint32_t coding = insert("INSERT INTO tCodings(bitLen,dType,fac,ofs,min,max,unit) VALUES(" +
                                       std::to_string(bits) + "," + std::to_string(dType) + ",1,0,0,255,'')");
        const uint32_t sig = insert("INSERT INTO tSignals(name,idCod,defVal) VALUES('" + name + "'," +
                                    std::to_string(coding) + ",0)");
        // The row id returned is that of the instance, not of the signal or its coding.
        return insert("INSERT INTO tSigInsts(idPDU,idSig,bitPos,byteOrder,isMux" + extra + ") VALUES(" +
                      std::to_string(pdu) + "," + std::to_string(sig) + "," + std::to_string(bitPos) + "," +
                      std::to_string(byteOrder) + ",0" + values + ")");
    }
    // A frame of the cluster with one PDU at position 1; the PDU's row id.
    uint32_t frameWithPdu(uint32_t cluster, const std::string& name, int bytes, const std::string& frameColumns = "",
                          const std::string& frameValues = "") {
        const uint32_t frame = insert("INSERT INTO tTrigs(name,bytes,idCluster" + frameColumns + ") VALUES('" +
                                      name + "'," + std::to_string(bytes) + "," + std::to_string(cluster) +
                                      frameValues + ")");
        // The PDU takes the frame's byte count and its name with _pdu added, so frame and PDU can
        // be told apart in the document.
        const uint32_t pdu = insert("INSERT INTO tPDUs(name,idCluster,bytes) VALUES('" + name + "_pdu'," +
                                    std::to_string(cluster) + "," + std::to_string(bytes) + ")");
        exec("INSERT INTO tPDUInsts(idTrig,idPDU,pos,bitPos) VALUES(" + std::to_string(frame) + "," +
             std::to_string(pdu) + ",1,0)");
        // The PDU's id is the return value, so the frame's id is left here. The next call
        // overwrites it: a test with several frames must copy it first.
        lastFrame = frame;
        return pdu;
    }
    // Returns the connector's row id, not the ECU's, because sends() and receives() link frames to
    // connectors. The extra columns also go to the connector.
    uint32_t ecu(uint32_t cluster, const std::string& name, const std::string& columns = "",
                 const std::string& values = "") {
        const uint32_t e = insert("INSERT INTO tECUs(name,comment) VALUES('" + name + "','')");
        return insert("INSERT INTO tConnectors(idCluster,idECU" + columns + ") VALUES(" + std::to_string(cluster) +
                      "," + std::to_string(e) + values + ")");
    }
    // Takes the connector id from ecu() and the frame id from lastFrame, not the PDU id that
    // frameWithPdu() returns.
    void sends(uint32_t connector, uint32_t frame) {
        exec("INSERT INTO tTxTrigs(idCon,idTrig) VALUES(" + std::to_string(connector) + "," + std::to_string(frame) +
             ")");
    }
    void receives(uint32_t connector, uint32_t frame) {
        exec("INSERT INTO tRxTrigs(idCon,idTrig) VALUES(" + std::to_string(connector) + "," + std::to_string(frame) +
             ")");
    }
    uint32_t lastFrame = 0;
};

TEST_F(GoldenDocument, EmptyDatabase) { EXPECT_EQ(document(), golden("empty.xml")); }

// The cluster comment and the signal comment hold <, > and &, so the comparison covers escaping as
// well.
TEST_F(GoldenDocument, CanFdWithJ1939) {
    const uint32_t cluster = canCluster("Powertrain_Body", ",comment,canFDmode,canFDspeedL,appProtocol",
                                        ",'a<b & c>d',2,2000000,1");
    // The identifier is 0x18FEF100, which needs 29 bits, so extended is set with it.
    const uint32_t pdu = frameWithPdu(cluster, "EngineData", 8, ",identifier,extended,tType,txTime,appProtocol",
                                      ",419361024,1,0,0.05,1");
    // Kept now because the Brake frame below replaces lastFrame.
    const uint32_t engine = lastFrame;
    // Big-endian 16 bits stored at 8 (least significant bit) are written as 7.
    signal("EngineSpeed", pdu, 8, 1, 16, 1);
    signal("Load", pdu, 24, 0, 8, 0);
    // Row 1 is the coding of EngineSpeed, since that was the first signal() call; a signal added
    // above it would move this update to the wrong coding. The maximum fits 16 bits: 65535 * 0.25
    // = 16383.75.
    exec("UPDATE tCodings SET fac=0.25,ofs=0,min=0,max=16383.75,unit='rpm' WHERE ROWID=1");
    exec("UPDATE tSignals SET comment='rpm & load' WHERE ROWID=1");
    // 64 bytes only fit a CAN FD frame. The period of 250 and the negative start offset bring in
    // durations that are not small positive fractions.
    const uint32_t brakePdu = frameWithPdu(cluster, "Brake", 64, ",identifier,canIoMode,tType,txTime,txStartTimeOfs",
                                           ",256,2,0,250,-0.5");
    signal("Pressure", brakePdu, 0, 0, 32, 2);
    const uint32_t gateway = ecu(cluster, "Gateway", ",j1939Addr,j1939NameH,j1939NameL", ",128,1,255");
    sends(gateway, engine);
    // lastFrame is Brake here, so the gateway sends one frame and receives the other.
    receives(gateway, lastFrame);
    EXPECT_EQ(document(), golden("canfd_j1939.xml"));
}

TEST_F(GoldenDocument, LinWithEntryFrames) {
    const uint32_t cluster = insert(
        "INSERT INTO tClusters(name,protocol,speedL,bitOrderDecr,bitCountingSAW) VALUES('Lin1',2,19200,0,0)");
    // Master and slave have different linVers values, so the golden file also shows which of them
    // sets the cluster's version; the section tests list the cases.
    const uint32_t master = ecu(cluster, "Master", ",linVers,linIsMaster,linTimeBase,linJitter", ",4,1,0.005,0.0001");
    const uint32_t slave = ecu(cluster, "Slave", ",linVers,linIsMaster", ",6,0");
    const uint32_t first = frameWithPdu(cluster, "Command", 2, ",identifier", ",16");
    const uint32_t command = lastFrame;
    signal("Mode", first, 0, 0, 4, 1);
    const uint32_t second = frameWithPdu(cluster, "Status", 4, ",identifier", ",17");
    const uint32_t status = lastFrame;
    signal("Level", second, 8, 0, 12, 1);
    sends(master, command);
    receives(slave, command);
    sends(slave, status);
    receives(master, status);
    // Created before the main table because an entry of that table needs its row id.
    const uint32_t collision = insert("INSERT INTO tSchedules(name,idCluster) VALUES('Collision'," +
                                      std::to_string(cluster) + ")");
    const uint32_t normal = insert("INSERT INTO tSchedules(name,comment,idCluster) VALUES('Normal','main table'," +
                                   std::to_string(cluster) + ")");
    // The frames column holds frame row ids as comma-separated text, such as '1,2', or an empty
    // string for an entry without frames. The delay goes through std::to_string, which keeps six
    // decimals: 0.05 becomes 0.050000.
    auto entry = [&](uint32_t schedule, int tabPos, double delay, int type, const std::string& frames,
                     const std::string& extra = "", const std::string& values = "") {
        exec("INSERT INTO tSchedEntrs(name,idSchedule,tabPos,delay,entryType,frames" + extra + ") VALUES('se'," +
             std::to_string(schedule) + "," + std::to_string(tabPos) + "," + std::to_string(delay) + "," +
             std::to_string(type) + ",'" + frames + "'" + values + ")");
    };
    // The entries go in with tabPos 3, 1, 2, 4, so row order and table order differ and the golden
    // file pins the order written.
    entry(normal, 3, 0.05, 1, std::to_string(command) + "," + std::to_string(status));
    entry(normal, 1, 0.01, 0, std::to_string(command));
    entry(normal, 2, 0.02, 3, "");
    // The only entry type here with columns of its own: an identifier for the event frame and the
    // schedule that resolves a collision.
    entry(normal, 4, 0.01, 2, std::to_string(status), ",evFrmID,idColResTab", ",58," + std::to_string(collision));
    entry(collision, 0, 0.01, 0, std::to_string(status));
    EXPECT_EQ(document(), golden("lin.xml"));
}

TEST_F(GoldenDocument, TwoChannelFlexRay) {
    // Columns not listed stay NULL, so the document also shows how missing cluster parameters come
    // out.
    const uint32_t cluster = insert(
        "INSERT INTO tClusters(name,protocol,speedL,bitOrderDecr,bitCountingSAW,chans,fxCycle,fxMacroPerCycle,"
        "fxPayLenStat,fxPayLenMaxDyn,fxColdStartAt,fxNumStatSlots,fxWuRxLow,fxWuTxIdle) "
        "VALUES('Chassis',1,10000000,1,1,3,5000,5000,32,254,8,60,55,180)");
    // slotIDs and fxChans are parallel lists: slot 5 goes with channel entry 1, slot 7 with entry
    // 2.
    const uint32_t pdu = frameWithPdu(cluster, "Slot5", 32, ",slotIDs,fxChans,basCyc,cycRep,syncStartUp",
                                      ",'5,7','1,2',0,1,3");
    const uint32_t sync = lastFrame;
    signal("Speed", pdu, 0, 0, 16, 1);
    // Slot 90 lies beyond the 60 static slots, and this frame has no base cycle or repetition.
    frameWithPdu(cluster, "Dynamic", 8, ",slotIDs,fxChans", ",'90','2'");
    const uint32_t dynamic = lastFrame;
    const uint32_t node = ecu(cluster, "Node");
    // The sync frame needs a transmitter here; without one its role would be written in the
    // extension, as a section test shows.
    sends(node, sync);
    receives(node, dynamic);
    EXPECT_EQ(document(), golden("flexray.xml"));
}

TEST_F(GoldenDocument, TwoMultiplexedPdus) {
    const uint32_t cluster = canCluster();
    const uint32_t first = frameWithPdu(cluster, "Mux1", 8, ",identifier", ",100");
    const uint32_t selector = signal("Selector", first, 0, 0, 8, 1, ",isMux", ",1");
    // signal() itself writes 0 for isMux, so the update settles the flag at 1.
    exec("UPDATE tSigInsts SET isMux=1 WHERE ROWID=" + std::to_string(selector));
    const uint32_t code0 = insert("INSERT INTO tSubFrames(name,idPDU,swCode) VALUES('Page0'," +
                                  std::to_string(first) + ",0)");
    const uint32_t code1 = insert("INSERT INTO tSubFrames(name,idPDU,swCode) VALUES('Page1'," +
                                  std::to_string(first) + ",1)");
    // A and B share bits 8 to 15 without conflict because they belong to different subframes,
    // codes 0 and 1. Plain1 and Plain2 name no subframe and are present with both codes.
    signal("A", first, 8, 0, 8, 1, ",idSubFrm", "," + std::to_string(code0));
    signal("B", first, 8, 0, 8, 1, ",idSubFrm", "," + std::to_string(code1));
    signal("Plain1", first, 16, 0, 8, 1);
    signal("Plain2", first, 24, 0, 8, 1);
    // This PDU has no selector signal and a single subframe with code 5. Having it beside the
    // first one shows that numbering carries on from one multiplexed PDU to the next.
    const uint32_t second = frameWithPdu(cluster, "Mux2", 4, ",identifier", ",101");
    const uint32_t only = insert("INSERT INTO tSubFrames(name,idPDU,swCode) VALUES('Only'," +
                                 std::to_string(second) + ",5)");
    signal("C", second, 8, 0, 8, 1, ",idSubFrm", "," + std::to_string(only));
    signal("Static", second, 0, 0, 8, 1);
    EXPECT_EQ(document(), golden("mux.xml"));
}

}  // namespace
