// FlexRay frames on two channels with their ECUs and key slots, LIN
// schedule tables and nodes, ECU groups with their connectors and the
// frames they send and receive, and the timing kinds of frames.
#include <gtest/gtest.h>

#include "FibexTestSupport.h"
#include "kelvornStatus.h"

namespace {

using namespace fibextest;

class FibexNetwork : public FibexTest {
protected:
    // ECU name, cluster name, and the frames the connector sends and receives.
    std::vector<std::string> ecuTraffic() {
        return column(
            "SELECT e.name||'|'||l.name||'|'||"
            "IFNULL((SELECT GROUP_CONCAT(t.name) FROM (SELECT t.name FROM tTxTrigs x JOIN tTrigs t ON t.ROWID=x.idTrig "
            "WHERE x.idCon=c.ROWID ORDER BY t.name) t),'')||'|'||"
            "IFNULL((SELECT GROUP_CONCAT(t.name) FROM (SELECT t.name FROM tRxTrigs x JOIN tTrigs t ON t.ROWID=x.idTrig "
            "WHERE x.idCon=c.ROWID ORDER BY t.name) t),'') "
            "FROM tConnectors c LEFT JOIN tECUs e ON e.ROWID=c.idECU JOIN tClusters l ON l.ROWID=c.idCluster "
            "ORDER BY c.ROWID");
    }
};

TEST_F(FibexNetwork, FlexRayOnBothChannels) {
    EXPECT_EQ(import(fixture("flexray_ab.xml")), 0);
    // EngineFrame: one frame for both channels, identifier 10 kept over 11,
    // equal timings merged (slot 5 on A and B gives channels 3, one cyclic
    // timing). BrakeFrame holds BrakeEcu's sync key slot 7; Gateway's
    // startup key slot 9 is used by no frame and gets one of its own.
    EXPECT_EQ(column("SELECT name||'|'||IFNULL(identifier,'-')||'|'||bytes||'|'||IFNULL(syncStartUp,'-')||'|'||"
                     "slotIDs||'|'||fxChans||'|'||basCyc||'|'||cycRep||'|'||IFNULL(tType,'-')||'|'||IFNULL(txTime,'-') "
                     "FROM tTrigs ORDER BY name"),
              (std::vector<std::string>{"BrakeFrame|7|2|1|7|1|1|2|-|-", "EngineFrame|10|8|-|5|3|0|1|0|0.005",
                                        "StartupSync|-|0|3|9|3|0|1|-|-"}));
    EXPECT_EQ(column("SELECT t.name||'|'||p.name||'|'||p.bytes||'|'||i.bitPos FROM tPDUInsts i JOIN tTrigs t ON "
                     "t.ROWID=i.idTrig JOIN tPDUs p ON p.ROWID=i.idPDU ORDER BY t.name"),
              (std::vector<std::string>{"BrakeFrame|BrakePdu|2|0", "EngineFrame|EnginePdu|8|0",
                                        "StartupSync|StartupSync_pdu|0|0"}));
    // Both Gateway connectors send EngineFrame: one TX_TRIG on the group's connector.
    EXPECT_EQ(ecuTraffic(), (std::vector<std::string>{"BrakeEcu|Backbone|BrakeFrame|EngineFrame",
                                                      "Gateway|Backbone|EngineFrame,StartupSync|"}));
    EXPECT_EQ(column("SELECT e.name||'|'||fxConnectedChans||'|'||fxWakeChans||'|'||IFNULL(fxCluDriftDamp,'-')||'|'||"
                     "IFNULL(fxDecCorr,'-')||'|'||IFNULL(fxAllowHalt,'-')||'|'||IFNULL(fxSingleSlotEn,'-')||'|'||"
                     "IFNULL(fxMacIniOfsB,'-')||'|'||IFNULL(fxMicPerMaxNom,'-') FROM tConnectors c JOIN tECUs e ON "
                     "e.ROWID=c.idECU ORDER BY e.name"),
              (std::vector<std::string>{"BrakeEcu|1|4|-|-|-|-|-|-", "Gateway|3|2|2|48|1|-|4|40.0"}));
    const std::string lines = report();
    EXPECT_NE(lines.find("FRAME ID=\"F_ENGINE\": The FRAME-TRIGGERINGs referring that FRAME specifies different "
                         "IDENTIFIER values."),
              std::string::npos);
    // "TRUE" is not a boolean of the file.
    EXPECT_NE(lines.find("Unable to find or convert \"fr:SINGLE-SLOT-ENABLED\" value within the XML "
                         "Element=\"fx:CONTROLLER\", Line=117"),
              std::string::npos);
    EXPECT_NE(lines.find("SHORT-NAME=\"Gateway\", Line=113, Column=6 uses the following FlexRay line(s) for wake up: "
                         "qvFrmFlexRayChAssign_B."),
              std::string::npos);
}

TEST_F(FibexNetwork, FlexRayThroughPublicCalls) {
    PublicDatabase db(write("flexray_ab.xml", keltest::readFile(fixture("flexray_ab.xml"))), dir_.file("cache"));
    EXPECT_EQ(db.OpenStatus(), 0);
    const tDbObjectRef cluster = db.Find(db.Database(), qvClassCluster, "Backbone");
    const tDbObjectRef engine = db.Find(cluster, qvClassFrame, "EngineFrame");
    ASSERT_NE(engine, 0u);
    EXPECT_EQ(db.Get<uint32_t>(engine, qvPropFrm_FlexRayChAssign), 3u);  // A and B
    EXPECT_EQ(db.Get<uint32_t>(engine, qvPropFrm_ID), 5u);                // the slot
    const tDbObjectRef startup = db.Find(cluster, qvClassFrame, "StartupSync");
    ASSERT_NE(startup, 0u);
    EXPECT_TRUE(db.Get<bool>(startup, qvPropFrm_FlexRayStartup));
    const tDbObjectRef rpm = db.Find(engine, qvClassSignal, "Rpm");
    ASSERT_NE(rpm, 0u);
    EXPECT_DOUBLE_EQ(db.Get<double>(rpm, qvPropSig_ScaleFac), 0.25);
}

TEST_F(FibexNetwork, LinSchedulesAndNodes) {
    EXPECT_EQ(import(fixture("lin.xml")), kelvornWarnDbImport);
    // Sporadic and event-triggered frames are schedule entries, not frames.
    EXPECT_EQ(column("SELECT name FROM tTrigs ORDER BY name"), (std::vector<std::string>{"Unc1", "Unc2", "Unc3"}));
    // Three tables called Diag (in ID order ST_COLL, ST_MAIN, ST_THIRD); Bad
    // has an entry without triggering and is left out whole.
    EXPECT_EQ(column("SELECT name||'|'||IFNULL(resumePos,'-')||'|'||IFNULL(comment,'') FROM tSchedules ORDER BY ROWID"),
              (std::vector<std::string>{"Diag|-|", "Diag_st|2|Main table", "Diag_st0|-|"}));
    // Frames by name in each entry; positions 3, 1, 2 (and a second 1,
    // dropped) come out 1, 2, 3; the sporadic entry lists priority 2 (the
    // first of two) before 5; the event entry names its collision table.
    const std::string frameNames =
        "(SELECT GROUP_CONCAT(name) FROM (SELECT t.name FROM json_each('['||e.frames||']') j JOIN tTrigs t ON "
        "t.ROWID=j.value ORDER BY j.key))";
    EXPECT_EQ(column("SELECT s.name||'|'||e.tabPos||'|'||e.delay||'|'||e.entryType||'|'||IFNULL(e.evFrmID,'-')||'|'||"
                     "IFNULL((SELECT name FROM tSchedules WHERE ROWID=e.idColResTab),'-')||'|'||" + frameNames +
                     " FROM tSchedEntrs e JOIN tSchedules s ON s.ROWID=e.idSchedule WHERE s.name='Diag_st' ORDER BY "
                     "e.tabPos"),
              (std::vector<std::string>{"Diag_st|0|0.01|0|-|-|Unc1", "Diag_st|1|0.02|1|-|-|Unc3,Unc1",
                                        "Diag_st|2|0.03|0|-|-|Unc3", "Diag_st|3|0.01|2|58|Diag|Unc3,Unc1"}));
    EXPECT_EQ(column("SELECT e.name||'|'||linVers||'|'||linIsMaster||'|'||IFNULL(linTimeBase,'-')||'|'||"
                     "IFNULL(linJitter,'-')||'|'||IFNULL(lsConfNAD,'-')||'|'||IFNULL(lsSupplierID,'-')||'|'||"
                     "IFNULL(lsFuncID,'-')||'|'||IFNULL(lsP2min,'-')||'|'||IFNULL(lsSTmin,'-') FROM tConnectors c JOIN "
                     "tECUs e ON e.ROWID=c.idECU ORDER BY e.name"),
              (std::vector<std::string>{"SeatMaster|5|1|0.005|0.0001|-|-|-|-|-", "SeatSlave|2|0|-|-|-|30|-|0.05|0.0"}));
    // A NAD of 0x17F and a function id of 0x10001 do not fit their 8 and 16 bits: left out, each at its line.
    const std::string lines = report();
    EXPECT_NE(lines.find("Number \"0x17F\" not taken (not a whole number or out of range for the value): XML "
                         "Element=\"ln:CONFIGURED-NAD\", Line=143,"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("Number \"0x10001\" not taken (not a whole number or out of range for the value): XML "
                         "Element=\"ln:FUNCTION-ID\", Line=142,"),
              std::string::npos);
    EXPECT_NE(lines.find("Ignore unsupported SCHEDULE-TABLE (XML Element=\"ln:SCHEDULE-TABLE\", ID=\"ST_BAD\""),
              std::string::npos);
    EXPECT_NE(lines.find("ID=\"CTRL_S\", Line=138, Column=10: Unsupported PROTOCOL-VERSION. Assuming Version=1.2."),
              std::string::npos);
}

TEST_F(FibexNetwork, EcuGroupsAndConnectors) {
    const std::string path = write("ecus.xml", keltest::readFile(fixture("ecus.xml")));
    auto parsed = parse(path, db_);
    parsed->context->TransferDocument();
    EXPECT_EQ(parsed->status.GetCode(), kelvornfx::X12WSemantic);
    // Both: a CAN and a LIN connector. Twice: two connectors into one CAN
    // cluster, none converted. NoController and Taken: controllers made up.
    // X: named like a frame of its cluster; one TX_TRIG for X from its
    // connector and function ports, Y and Z for a signal of a PDU both
    // carry. OnDropped: its cluster was discarded. Many: twelve groups.
    std::vector<std::string> expected = {"Both|Powertrain||Y", "Both|Door||", "NoController|Powertrain||",
                                         "Taken|Powertrain||", "X_ecu|Powertrain|X,Y,Z|"};
    for (const char* net : {"01", "02", "11", "12", "03", "04", "05", "06", "07", "08", "09", "10"})
        expected.push_back(std::string("Many|Net") + net + "||");
    EXPECT_EQ(ecuTraffic(), expected);
    // The controllers added to the document and the references to them.
    const auto controllerRef = [&](const char* ecu) {
        cXmlElement* element = parsed->context->Maps().ecus.Lookup(ecu)->element;
        return std::string(
            element->GetChild("fx:CONNECTORS")->GetChild("fx:CONNECTOR")->GetChild("fx:CONTROLLER-REF")->GetAttribute(
                "ID-REF"));
    };
    EXPECT_EQ(controllerRef("E3_NOCTRL"), "Controller_0");
    EXPECT_EQ(controllerRef("E4_TAKEN"), "Controller_0_Uniquified0");
    const std::string lines = report();
    EXPECT_NE(lines.find("Too many CONNECTORs found in the XML Element=\"fx:ECU\", ID=\"E2_TWICE\""), std::string::npos);
    EXPECT_NE(lines.find("ID=\"E6_DROPPED\", Line=77, Column=6: the CLUSTER of its connectors was discarded"),
              std::string::npos);
}

TEST_F(FibexNetwork, TimingKinds) {
    const std::string cyclic =
        "<fx:CYCLIC-TIMING><fx:REPEATING-TIME-RANGE><fx:VALUE>PT0.1S</fx:VALUE></fx:REPEATING-TIME-RANGE>"
        "</fx:CYCLIC-TIMING>";
    const std::string event =
        "<fx:EVENT-CONTROLLED-TIMING><fx:DEBOUNCE-TIME-RANGE><fx:VALUE>PT0.05S</fx:VALUE></fx:DEBOUNCE-TIME-RANGE>"
        "</fx:EVENT-CONTROLLED-TIMING>";
    const std::string request = "<fx:REQUEST-CONTROLLED-TIMING/>";
    struct Case {
        const char* what;
        std::string protocol, timings;
        std::string row;  // tType|txTime of the frame
        int32_t status;
    } cases[] = {
        {"cyclic", "CAN", cyclic, "0|0.1", kelvornfx::X12WMissingValue},
        {"event", "CAN", event, "1|0.05", kelvornfx::X12WMissingValue},
        {"cyclic and request", "CAN", cyclic + request, "2|0.1", kelvornfx::X12WMissingValue},
        {"event and request", "CAN", request + event, "3|0.05", kelvornfx::X12WMissingValue},
        {"cyclic and event: event without values", "CAN", event + cyclic + request, "4|0.1",
         kelvornfx::X12WMissingValue},
        {"request alone", "CAN", request, "-|-", kelvornfx::X12WSemantic},
        {"two cyclic: the first", "CAN", cyclic + "<fx:CYCLIC-TIMING><fx:REPEATING-TIME-RANGE><fx:VALUE>PT1S</fx:VALUE>"
                                                  "</fx:REPEATING-TIME-RANGE></fx:CYCLIC-TIMING>",
         "0|0.1", kelvornfx::X12WMissingValue},
        {"remote frame on FlexRay", "FlexRay", cyclic + request, "-|-", kelvornfx::X12WSemantic},
    };
    for (const Case& c : cases) {
        exec("DELETE FROM tProject; DELETE FROM tClusters; DELETE FROM tTrigs;");
        const std::string triggering = "<fx:FRAME-TRIGGERINGS><fx:FRAME-TRIGGERING ID=\"T1\"><fx:TIMINGS>" + c.timings +
                                       "</fx:TIMINGS><fx:IDENTIFIER><fx:IDENTIFIER-VALUE>1</fx:IDENTIFIER-VALUE>"
                                       "</fx:IDENTIFIER><fx:FRAME-REF ID-REF=\"F1\"/></fx:FRAME-TRIGGERING>"
                                       "</fx:FRAME-TRIGGERINGS>";
        const std::string path = write(
            "bus.xml", document(clustersAndChannels(cluster("C1", "Bus", c.protocol, channelRef("CH1"),
                                                            "<fx:CAN-FD-SPEED>1</fx:CAN-FD-SPEED>"),
                                                    channel("CH1", triggering)) +
                                "<fx:FRAMES><fx:FRAME ID=\"F1\"><ho:SHORT-NAME>F</ho:SHORT-NAME><fx:BYTE-LENGTH>1"
                                "</fx:BYTE-LENGTH></fx:FRAME></fx:FRAMES>"));
        auto parsed = parse(path, db_);
        parsed->context->TransferDocument();
        EXPECT_EQ(value("SELECT IFNULL(tType,'-')||'|'||IFNULL(txTime,'-') FROM tTrigs"), c.row) << c.what;
        EXPECT_EQ(parsed->status.GetCode(), c.status) << c.what;
    }
    EXPECT_NE(report().find("FlexRay is unable to support remote frames (XML Element=\"fx:REQUEST-CONTROLLED-TIMING\""),
              std::string::npos);
}

TEST_F(FibexNetwork, FlexRayFrameWithoutObjectKeepsTheImportGoing) {
    // A frame without SHORT-NAME gets no object: its absolutely scheduled
    // timing and the key slot that names it are passed over, not sent to
    // the import interface with parent 0.
    std::string text = keltest::readFile(fixture("flexray_ab.xml"));
    text.replace(text.find("<ho:SHORT-NAME>BrakeFrame</ho:SHORT-NAME>"), 41, "");
    EXPECT_GT(importText(text), 0);
    EXPECT_EQ(column("SELECT name||'|'||IFNULL(syncStartUp,'-') FROM tTrigs ORDER BY name"),
              (std::vector<std::string>{"EngineFrame|-", "StartupSync|3"}));
    EXPECT_NE(report().find("Invalid or missing SHORT-NAME value (XML Element=\"fx:FRAME\", ID=\"F_BRAKE\""),
              std::string::npos);
}

}  // namespace
