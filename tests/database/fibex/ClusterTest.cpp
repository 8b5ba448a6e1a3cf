// The cluster pass: discards, channel binding, the CLUSTER object with its
// CAN FD and FlexRay values, reserved names and frame maps.
#include <gtest/gtest.h>

#include "FibexTestSupport.h"
#include "kelvornStatus.h"

namespace {

using namespace fibextest;

// Feeds small FIBEX documents to the import and checks which clusters are kept and with what
// values, names and frame maps. Tests that look from outside import a text or fixture, then
// compare rows of tClusters and lines of the report; where the policies matter, they write the
// configuration first. Two tests instead parse a file, call TransferDocument and look into the
// in-memory maps, which hold discarded clusters as well. Imports within a test share one database,
// so project and cluster rows are deleted in between.
class FibexClusters : public FibexTest {
protected:
    // Rewrites the configuration, so it has to run before the import it is meant for. A switch
    // that is set gets the text in on, which lets a test try other spellings; one that is not set
    // gets false whatever on holds.
    void usePolicies(bool bitCounting, bool bitOrder, const char* on = "true") {
        writeConfiguration("<cfg:LogFile>" + reportPath() + "</cfg:LogFile>" + allCategories() +
                           "<cfg:Policies><cfg:CLUSTER_Use_BIT-COUNTING-POLICY>" + (bitCounting ? on : "false") +
                           "</cfg:CLUSTER_Use_BIT-COUNTING-POLICY><cfg:CLUSTER_Use_IS-HIGH-LOW-BIT-ORDER>" +
                           (bitOrder ? on : "false") + "</cfg:CLUSTER_Use_IS-HIGH-LOW-BIT-ORDER></cfg:Policies>");
    }
    // One string per cluster, in order of insertion. chans needs IFNULL because joining NULL with
    // || makes the whole SQL string NULL; a CAN cluster thus reads Can|0|-|1|1.
    std::vector<std::string> clusterRows() {
        return column("SELECT name||'|'||protocol||'|'||IFNULL(chans,'-')||'|'||bitOrderDecr||'|'||bitCountingSAW "
                      "FROM tClusters ORDER BY ROWID");
    }
};

TEST_F(FibexClusters, DiscardedAndAcceptedClusters) {
    // Both values contradict the row expected for CAN with the policies off, Can|0|-|1|1, so the
    // case fails if they are read there.
    const std::string bitsFalse =
        "<fx:IS-HIGH-LOW-BIT-ORDER>false</fx:IS-HIGH-LOW-BIT-ORDER><fx:BIT-COUNTING-POLICY>MONOTONE</fx:BIT-COUNTING-POLICY>";
    const std::string sawtooth = "<fx:BIT-COUNTING-POLICY>SAWTOOTH</fx:BIT-COUNTING-POLICY>";
    const std::string frName = "<fr:FLEXRAY-CHANNEL-NAME>%</fr:FLEXRAY-CHANNEL-NAME>";
    // Puts the channel name in place of the percent sign. An empty name leaves the whole element
    // out, and a cluster with such a channel is expected with chans 2, the same as for B.
    const auto frChannel = [&](const std::string& id, const std::string& name) {
        std::string body = frName;
        body.replace(body.find('%'), 1, name);
        return channel(id, name.empty() ? "" : body);
    };
    struct Case {
        const char* what;
        bool bitCountingPolicy, bitOrderPolicy;
        std::string clusters, channels;
        // Expected clusterRows(), empty if no cluster may survive. In the FlexRay case chans is 1
        // for A, 2 for B and 3 for both, whatever the order of the references: AB lists CB before
        // CA.
        std::vector<std::string> rows;
        std::string line;  // a report line that must be there ("" for none)
    } cases[] = {
        {"protocol in lower case", false, false, cluster("C1", "Body", "can", channelRef("CH1")), channel("CH1"), {},
         "1,0,'Discard XML Element=\"fx:CLUSTER\", ID=\"C1\""},
        {"policies off: the protocol decides the bits", false, false,
         cluster("C1", "Can", "CAN", channelRef("CH1"), bitsFalse) + cluster("C2", "Lin", "LIN", channelRef("CH2"), sawtooth),
         channel("CH1") + channel("CH2"), {"Can|0|-|1|1", "Lin|2|-|0|0"}, ""},
        {"bit order policy: CAN needs high-low, LIN may omit it", false, true,
         cluster("C1", "Can", "CAN", channelRef("CH1")) + cluster("C2", "Lin", "LIN", channelRef("CH2")),
         channel("CH1") + channel("CH2"), {"Lin|2|-|0|0"},
         "IS-HIGH-LOW-BIT-ORDER = false is unsupported for CAN and FlexRay protocol.'"},
        {"bit counting policy: read and checked", true, false,
         cluster("C1", "Saw", "CAN", channelRef("CH1"), sawtooth) + cluster("C2", "Empty", "CAN", channelRef("CH2")) +
             cluster("C3", "LinSaw", "LIN", channelRef("CH3"), sawtooth),
         channel("CH1") + channel("CH2") + channel("CH3"), {"Saw|0|-|1|1"},
         "invalid BIT-COUNTING-POLICY value (\"\").'"},
        {"CAN with two channels", false, false, cluster("C1", "Body", "CAN", channelRef("CH1") + channelRef("CH2")),
         channel("CH1") + channel("CH2"), {}, "CAN/LIN allows exactly one CHANNEL per CLUSTER."},
        {"three channel references", false, false,
         cluster("C1", "Body", "FlexRay", channelRef("CH1") + channelRef("CH2") + channelRef("CH3")),
         channel("CH1") + channel("CH2") + channel("CH3"), {},
         "The CLUSTER refers no CHANNEL, or too many CHANNELs.'"},
        {"no channel references", false, false, cluster("C1", "Body", "CAN", ""), "", {}, "Missing CHANNEL-REFS element.'"},
        {"first reference unknown", false, false, cluster("C1", "Body", "FlexRay", channelRef("X") + channelRef("CH2")),
         channel("CH2"), {}, "ID=\"C1\", Line=5, Column=13 (refers no CHANNEL).'"},
        {"FlexRay channels A, B, unnamed, both", false, false,
         cluster("C1", "A", "FlexRay", channelRef("CA")) + cluster("C2", "B", "FlexRay", channelRef("CB")) +
             cluster("C3", "N", "FlexRay", channelRef("CN")) +
             cluster("C4", "AB", "FlexRay", channelRef("CB") + channelRef("CA")),
         frChannel("CA", "A") + frChannel("CB", "B") + frChannel("CN", ""),
         {"A|1|1|1|1", "B|1|2|1|1", "N|1|2|1|1", "AB|1|3|1|1"}, ""},
        {"same ID twice, same SHORT-NAME twice", false, false,
         cluster("C1", "Body", "CAN", channelRef("CH1")) + cluster("C1", "Other", "CAN", channelRef("CH1")) +
             cluster("C2", "Body", "CAN", channelRef("CH2")) + cluster("C3", "body", "CAN", channelRef("CH3")),
         channel("CH1") + channel("CH2") + channel("CH3"), {"Body|0|-|1|1", "Body0|0|-|1|1", "body|0|-|1|1"},
         "Replace \"Body\" with \"Body0\"."},
    };
    for (const Case& c : cases) {
        usePolicies(c.bitCountingPolicy, c.bitOrderPolicy);
        exec("DELETE FROM tProject; DELETE FROM tClusters;");
        const int32_t result = importText(document(clustersAndChannels(c.clusters, c.channels)));
        EXPECT_GT(result, 0) << c.what;
        // In the last case the second C1, Other, is dropped because its ID is taken; C2 repeats
        // the name Body and becomes Body0; C3 keeps body, as names that differ in case do not
        // collide.
        EXPECT_EQ(clusterRows(), c.rows) << c.what;
        if (!c.line.empty()) {
            EXPECT_NE(report().find(c.line), std::string::npos) << c.what << "\n" << report();
        }
    }
    // Reads the report after the loop, so the case with the repeated names has to stay the last
    // one.
    EXPECT_NE(report().find("Duplicated \"SHORT_NAME\". Replace \"Body\" with \"Body0\".'"), std::string::npos);
}

TEST_F(FibexClusters, PolicyTextMustBeExactlyTrue) {
    // A CAN cluster whose file says low-high bit order is discarded only
    // when the bit-order policy is on.
    const std::string doc = document(clustersAndChannels(
        cluster("C1", "Body", "CAN", channelRef("CH1"), "<fx:IS-HIGH-LOW-BIT-ORDER>false</fx:IS-HIGH-LOW-BIT-ORDER>"),
        channel("CH1")));
    // Just the text true switches the policy on and gets the cluster discarded; True and 1 count
    // as off. std::pair turns the literals into const char*, so texts of different length fit in
    // one initializer list.
    for (auto [text, kept] : {std::pair{"true", false}, std::pair{"True", true}, std::pair{"1", true}}) {
        usePolicies(false, true, text);
        exec("DELETE FROM tProject; DELETE FROM tClusters;");
        importText(doc);
        EXPECT_EQ(count("tClusters"), kept ? 1 : 0) << text;
    }
}

TEST_F(FibexClusters, DiscardedClusterStillNamesItsChannels) {
    // C1 is discarded because CAN takes exactly one channel, C2 is accepted, and CH3 is listed by
    // neither. Both clusters list CH2, which shows whose ID a shared channel ends up with.
    const std::string path = write(
        "bus.xml",
        document(clustersAndChannels(cluster("C1", "Body", "CAN", channelRef("CH1") + channelRef("CH2")) +
                                         cluster("C2", "Late", "CAN", channelRef("CH2")),
                                     channel("CH1") + channel("CH2") + channel("CH3"))));
    auto parsed = parse(path, db_);
    parsed->context->TransferDocument();
    auto& channels = parsed->context->Maps().channels;
    EXPECT_EQ(channels.Lookup("CH1")->clusterId, "C1");
    EXPECT_EQ(channels.Lookup("CH2")->clusterId, "C2");  // the later cluster in ID order wins
    EXPECT_EQ(channels.Lookup("CH3")->clusterId, "");
    // An ioid of 0 marks a cluster without a CLUSTER object. Its record stays in the map all the
    // same.
    EXPECT_EQ(parsed->context->Maps().clusters.Lookup("C1")->ioid, 0u);
    EXPECT_NE(parsed->context->Maps().clusters.Lookup("C2")->ioid, 0u);
    // The lookup by channel finds the first cluster that lists it.
    EXPECT_STREQ(parsed->context->FindClusterOfChannel("CH2")->GetAttribute("ID"), "C1");
    // A miss gives an element whose IsValid() is false, not a null pointer, both for a channel
    // that no cluster lists and for an unknown ID.
    EXPECT_FALSE(parsed->context->FindClusterOfChannel("CH3")->IsValid());
    EXPECT_FALSE(parsed->context->FindClusterOfChannel("nope")->IsValid());
}

TEST_F(FibexClusters, FrameMapsAndTriggeringMaps) {
    // F1 appears twice to show that the first definition wins. F4 has the wrong element name and
    // the last frame has no ID, so neither may become a map entry.
    const std::string frames =
        "<fx:FRAMES xmlns:lin=\"http://www.asam.net/xml/fbx/lin\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
        "<fx:FRAME ID=\"F1\"><ho:SHORT-NAME>Plain</ho:SHORT-NAME></fx:FRAME>"
        "<fx:FRAME ID=\"F2\" xsi:type=\"lin:EVENT-TRIGGERED-FRAME-TYPE\"><ho:SHORT-NAME>Event</ho:SHORT-NAME></fx:FRAME>"
        "<fx:FRAME ID=\"F3\" xsi:type=\"lin:SPORADIC-FRAME-TYPE\"><ho:SHORT-NAME>Sporadic</ho:SHORT-NAME></fx:FRAME>"
        "<fx:FRAME ID=\"F1\"><ho:SHORT-NAME>Duplicate</ho:SHORT-NAME></fx:FRAME>"
        "<fx:FRAME-X ID=\"F4\"/><fx:FRAME><ho:SHORT-NAME>NoId</ho:SHORT-NAME></fx:FRAME></fx:FRAMES>";
    // T2 stands before T1 so that the expected T1,T2 proves key order rather than document order.
    // F3 is triggered nowhere, which matters for the reserved names below.
    const std::string triggerings =
        "<fx:FRAME-TRIGGERINGS><fx:FRAME-TRIGGERING ID=\"T2\"><fx:FRAME-REF ID-REF=\"F2\"/></fx:FRAME-TRIGGERING>"
        "<fx:FRAME-TRIGGERING ID=\"T1\"><fx:FRAME-REF ID-REF=\"F1\"/></fx:FRAME-TRIGGERING></fx:FRAME-TRIGGERINGS>";
    const std::string path = write(
        "bus.xml", document(clustersAndChannels(cluster("A", "Lin", "LIN", channelRef("CH1")) +
                                                    cluster("B", "Can", "CAN", channelRef("CH2")),
                                                channel("CH1", triggerings) + channel("CH2")) +
                            frames));
    auto parsed = parse(path, db_);
    parsed->context->TransferDocument();
    auto& lin = *parsed->context->Maps().clusters.Lookup("A");
    auto& can = *parsed->context->Maps().clusters.Lookup("B");
    // Joins the keys in iteration order, with a comma after each, so that one string checks both
    // content and order.
    const auto keys = [](const auto& map) {
        std::string all;
        for (const auto& [key, entry] : map) all += std::string(key) + ",";
        return all;
    };
    // A LIN cluster leaves out the event-triggered F2 and the sporadic F3, while the CAN cluster
    // takes in all three.
    EXPECT_EQ(keys(lin.frames), "F1,");
    EXPECT_EQ(keys(can.frames), "F1,F2,F3,");
    EXPECT_EQ(parsed->context->GetShortName(can.frames.Lookup("F1")->element), std::string("Plain"));
    EXPECT_EQ(keys(lin.firstChannelTriggerings), "T1,T2,");
    EXPECT_EQ(keys(can.firstChannelTriggerings), "");
    // Every triggered frame reserves its name in every cluster.
    EXPECT_TRUE(can.reservedNames.Contains("Event"));
    // Plain is reserved through T1 and Event through T2. Sporadic belongs to F3, which has no
    // triggering, so its name stays free.
    EXPECT_TRUE(lin.reservedNames.Contains("Plain"));
    EXPECT_FALSE(lin.reservedNames.Contains("Sporadic"));
    // A key-slot frame named after a reserved name gets suffixes.
    const char* frame = nullptr;
    const char* pdu = nullptr;
    // Sync is not reserved, so the frame keeps the name and the PDU gets a suffix. Plain, tried
    // next, is reserved through F1, so there the frame needs a suffix too.
    ASSERT_TRUE(can.MakeKeySlotNames(*parsed->context, "Sync", frame, pdu));
    EXPECT_STREQ(frame, "Sync");
    EXPECT_STREQ(pdu, "Sync_pdu");
    ASSERT_TRUE(can.MakeKeySlotNames(*parsed->context, "Plain", frame, pdu));
    EXPECT_STREQ(frame, "Plain_frm");
}

TEST_F(FibexClusters, FlexRayValuesReachTheCluster) {
    EXPECT_EQ(import(fixture("flexray.xml")), 0);
    // A NULL in any of these columns makes the joined string NULL, so a single value that did not
    // arrive fails the whole comparison.
    EXPECT_EQ(value("SELECT name||'|'||chans||'|'||speedL||'|'||nCycles||'|'||maxFrLen||'|'||fxColdStartAt||'|'||"
                    "fxMiniSlot||'|'||fxNIT||'|'||fxWuRxIdle||'|'||fxWuRxWindow||'|'||fxWuTxLow||'|'||"
                    "fxMacroPerCycle||'|'||fxNumStatSlots||'|'||fxCycle||'|'||fxCluDriftDamp FROM tClusters"),
              "Backbone|3|10000000|64|254|8|16|20|59|301|60|5000|100|5000|1");
    EXPECT_DOUBLE_EQ(std::stod(value("SELECT fxSampleClkPer FROM tClusters")), 0.0125);
    EXPECT_DOUBLE_EQ(std::stod(value("SELECT fxMaxInitErr FROM tClusters")), 2.5);
    EXPECT_DOUBLE_EQ(std::stod(value("SELECT fxOfsCorrMax FROM tClusters")), 1.5);

    // Without WAKE-UP the five wake-up values are skipped with one warning.
    exec("DELETE FROM tProject; DELETE FROM tClusters;");
    std::string text = keltest::readFile(fixture("flexray.xml"));
    // Cuts from the start of the opening tag to the end of the closing one, whose length is 18.
    // Without the 18 the closing tag would stay behind and break the XML.
    text.erase(text.find("<flexray:WAKE-UP>"), text.find("</flexray:WAKE-UP>") + 18 - text.find("<flexray:WAKE-UP>"));
    EXPECT_EQ(importText(text), 0);
    EXPECT_EQ(value("SELECT IFNULL(fxWuRxIdle,'-')||'|'||fxNIT FROM tClusters"), "-|20");
    const std::string lines = report();
    const std::string warning = "1,0,'Unable to find the \"WAKE-UP\" element within the XML Element=\"fx:CLUSTER\"";
    // Equal first and last positions mean the warning does not occur twice. They are also equal
    // when it is absent, so the next check is needed too.
    EXPECT_EQ(lines.find(warning), lines.rfind(warning));
    EXPECT_NE(lines.find(warning), std::string::npos) << lines;
}

TEST_F(FibexClusters, CanFdModeAndSpeed) {
    const auto extension = [](const std::string& inner) {
        return "<fx:MANUFACTURER-EXTENSION><kel:KEL-VORN-EXTENSION>" + inner +
               "</kel:KEL-VORN-EXTENSION></fx:MANUFACTURER-EXTENSION>";
    };
    // The rows settle which source wins. CAN-FD without an FD speed takes 500000 from SPEED; mode
    // 0 in the extension does not lower the mode from 2; the FIBEX speed 1000000 beats 4000000
    // from the extension. Plain CAN takes both values from the extension, where 0x1E8480 is
    // 2000000.
    struct Case {
        const char* what;
        std::string protocol, body;
        std::string row;  // canFDmode|canFDspeedL
        int32_t result;   // KEL-VORN project
        std::string line;
    } cases[] = {
        {"CAN FD with SPEED only", "CAN-FD", "", "2|500000", 0,
         "1,1,'Unable to find or convert fx:CAN-FD-SPEED or kel:CAN-FD-SPEED value within the"},
        {"CAN FD with extension mode 0", "CAN-FD", "<fx:CAN-FD-SPEED>1000000</fx:CAN-FD-SPEED>" + extension("<kel:CAN-FD-MODE>0</kel:CAN-FD-MODE>"),
         "2|1000000", 0, ""},
        {"both FD speeds: the FIBEX one", "CAN-FD",
         "<fx:CAN-FD-SPEED>1000000</fx:CAN-FD-SPEED>" + extension("<kel:CAN-FD-SPEED>4000000</kel:CAN-FD-SPEED>"),
         "2|1000000", 0, ""},
        {"CAN with extension values", "CAN",
         extension("<kel:CAN-FD-MODE>1</kel:CAN-FD-MODE><kel:CAN-FD-SPEED>0x1E8480</kel:CAN-FD-SPEED>"), "1|2000000", 0,
         ""},
        {"LIN", "LIN", "", "-|-", 0, "1,1,'Unable to find or convert CAN FD Mode value within the"},
    };
    for (const Case& c : cases) {
        exec("DELETE FROM tProject; DELETE FROM tClusters;");
        const int32_t result = importText(document(
            clustersAndChannels(cluster("C1", "Bus", c.protocol, channelRef("CH1"), c.body), channel("CH1")), "3.1",
            "<fx:PROJECT ID=\"KEL-VORN\"><ho:SHORT-NAME>V</ho:SHORT-NAME></fx:PROJECT>"));
        // With the project ID KEL-VORN the result is 0 even where a warning line must be in the
        // report.
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(value("SELECT IFNULL(canFDmode,'-')||'|'||IFNULL(canFDspeedL,'-') FROM tClusters"), c.row) << c.what;
        if (!c.line.empty()) {
            EXPECT_NE(report().find(c.line), std::string::npos) << c.what;
        }
    }
}

}  // namespace
