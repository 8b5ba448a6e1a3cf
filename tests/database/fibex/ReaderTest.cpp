// Whole imports of FIBEX files: what reaches the database, the library
// status, and the report lines of refused files.
#include <gtest/gtest.h>

#include <fstream>

#include "FibexTestSupport.h"
#include "kelvornStatus.h"

namespace {

using namespace fibextest;

class FibexReader : public FibexTest {};

// The file's only complaint is missing CAN FD data, so the cluster is stored in full and the two
// CAN FD columns stay NULL.
TEST_F(FibexReader, CanFixtureBecomesProjectAndCluster) {
    // Another maker's file: warnings (no CAN FD values) give 0x3FF63086.
    EXPECT_EQ(import(fixture("can.xml")), kelvornWarnDbImportReported);
    EXPECT_EQ(value("SELECT name||'|'||comment FROM tProject"), "Vehicle|test project");
    // In SQL one NULL operand makes the whole joined text NULL, so columns that may be unset need
    // IFNULL. Here that shows them as "-".
    EXPECT_EQ(column("SELECT name||'|'||comment||'|'||speedL||'|'||speedH||'|'||protocol||'|'||bitOrderDecr||'|'||"
                     "bitCountingSAW||'|'||appProtocol||'|'||IFNULL(canFDmode,'-')||'|'||IFNULL(canFDspeedL,'-') "
                     "FROM tClusters"),
              (std::vector<std::string>{"Powertrain|powertrain bus|500000|0|0|1|1|0|-|-"}));
    const std::string text = report();
    EXPECT_NE(text.find("1,1,'Unable to find or convert CAN FD Mode value within the XML Element=\"fx:CLUSTER\", "
                        "Line=11, Column=6.'"),
              std::string::npos)
        << text;
    // Internal code 3 is the weakest warning. For a file that is not the product's own it comes
    // out as kelvornWarnDbImportReported, the status expected above.
    EXPECT_NE(text.find("kelvornfx internal result code: 3 (\"X12WMissingValue\")."), std::string::npos);
    // The status is spelled out as hexadecimal text here, so a new value for the constant means
    // changing this string as well.
    EXPECT_NE(text.find("0,0,'Success: Read \"" + fixture("can.xml") + "\" (return VORN Code 0x3FF63086).'"),
              std::string::npos);
}

TEST_F(FibexReader, CanFdFixtureOfTheProductReadsWithoutWarning) {
    EXPECT_EQ(import(fixture("canfd.xml")), 0);
    EXPECT_EQ(value("SELECT name||'|'||comment||'|'||speedL||'|'||protocol||'|'||canFDmode||'|'||canFDspeedL||'|'||"
                    "appProtocol FROM tClusters"),
              "Chassis||500000|0|1|2000000|1");
}

// Both documents carry the same cluster and differ in their PROJECT element. The ID KEL-VORN marks
// the product's own file, for which a clean import gives 0; any other file gets
// kelvornWarnDbImportReported even when nothing is wrong. The tables are not cleared in between,
// because only the two statuses are compared.
TEST_F(FibexReader, ProductProjectIdMakesACleanImportZero) {
    const std::string clusters = clustersAndChannels(
        cluster("C1", "Body", "CAN-FD", channelRef("CH1"), "<fx:CAN-FD-SPEED>2000000</fx:CAN-FD-SPEED>"), channel("CH1"));
    EXPECT_EQ(importText(document(clusters)), kelvornWarnDbImportReported);
    EXPECT_EQ(importText(document(clusters, "3.1.0",
                                  "<fx:PROJECT ID=\"KEL-VORN\"><ho:SHORT-NAME>Vehicle</ho:SHORT-NAME></fx:PROJECT>")),
              0);
}

TEST_F(FibexReader, RefusedFilesGiveTheirStatusAndReportLine) {
    // The sound starting point: most cases below change one thing around it, so the status and
    // report line can be put down to that change.
    const std::string good = clustersAndChannels(cluster("C1", "Body", "CAN", channelRef("CH1")), channel("CH1"));
    const std::string project = "<fx:PROJECT ID=\"P1\"><ho:SHORT-NAME>Vehicle</ho:SHORT-NAME></fx:PROJECT>";
    // The line member is a fragment to search for, not a whole report line; the truncated case
    // stops at "Line=" and leaves the position open. The projects member tells how far the import
    // came: 0 when it was refused before a project row existed, 1 when the project was stored and
    // a cluster failed afterwards. The version 4294967296.0 is one past the largest unsigned
    // 32-bit number and must be refused instead of wrapping to 0.0.
    struct Case {
        const char* what;
        std::string text;
        int32_t expected;
        std::string line;
        int projects;
    } cases[] = {
        {"truncated", document(good).substr(0, 300), kelvornErrFileOpen,
         "2,0,'Parser Error: \"" + dir_.file("bus.xml") + "\"   Line=", 0},
        {"version 0.9.1", document(good, "0.9.1"), kelvornErrUnsupportedVersion,
         "2,0,'Unsupported FIBEX Version: 0.9.1.'", 0},
        {"version 3.x", document(good, "3.x"), kelvornErrFileOpen,
         "2,0,'Unable to translate the VERSION attribute value.'", 0},
        {"version overflowing 32 bits", document(good, "4294967296.0"), kelvornErrFileOpen,
         "2,0,'Unable to translate the VERSION attribute value.'", 0},
        {"no version", document(good, ""), kelvornErrUnsupportedVersion, "2,0,'Unsupported FIBEX Version: 0.0.0.'",
         0},
        {"FIBEX PLUS", document(good, "3.1.0",
                                "<fx:PROJECT ID=\"P1\"><ho:SHORT-NAME>Vehicle</ho:SHORT-NAME><fx:MANUFACTURER-EXTENSION>"
                                "<fx:FIBEX-PLUS-VERSION>1.0</fx:FIBEX-PLUS-VERSION></fx:MANUFACTURER-EXTENSION>"
                                "</fx:PROJECT>"),
         kelvornErrUnsupportedVersion,
         "2,0,'Unsupported FIBEX version (the file declares FIBEX PLUS conformance, which is not supported).'", 0},
        {"unbound namespace",
         "<x:FIBEX xmlns:x=\"http://example.com/not-fibex\" VERSION=\"3.1\"><x:PROJECT/><x:ELEMENTS/></x:FIBEX>",
         kelvornErrFileOpen, "2,0,'Missing FIBEX element.'", 0},
        {"no PROJECT", "<fx:FIBEX xmlns:fx=\"http://www.asam.net/xml/fbx\"><fx:ELEMENTS/></fx:FIBEX>",
         kelvornErrFileOpen, "2,0,'Missing PROJECT element.'", 0},
        {"no PROJECT ID", document(good, "3.1.0", "<fx:PROJECT><ho:SHORT-NAME>Vehicle</ho:SHORT-NAME></fx:PROJECT>"),
         kelvornErrFileOpen, "2,0,'XML Element=\"fx:PROJECT\", Line=3, Column=0: Missing \"ID\" attribute.'", 0},
        {"no project SHORT-NAME", document(good, "3.1.0", "<fx:PROJECT ID=\"P1\"/>"), kelvornErrFileOpen,
         "1,0,'Invalid or missing SHORT-NAME value (XML Element=\"fx:PROJECT\", ID=\"P1\", Line=3, Column=0).'", 0},
        {"no SPEED",
         document(clustersAndChannels(cluster("C1", "Body", "CAN", channelRef("CH1"), "", ""), channel("CH1")), "3.1.0",
                  project),
         kelvornErrFileOpen,
         "2,0,'XML Element=\"fx:CLUSTER\", ID=\"C1\", Line=5, Column=13: Missing or invalid SPEED value.'", 1},
    };
    for (const Case& c : cases) {
        // Clears the previous case's rows, so that the project count below belongs to this case
        // alone.
        exec("DELETE FROM tProject; DELETE FROM tClusters;");
        EXPECT_EQ(importText(c.text), c.expected) << c.what;
        EXPECT_NE(report().find(c.line), std::string::npos) << c.what << "\n" << report();
        EXPECT_EQ(count("tProject"), c.projects) << c.what;
    }
    // The cluster without SPEED keeps its object, without the speed.
    EXPECT_EQ(value("SELECT name||'|'||IFNULL(speedL,'-') FROM tClusters"), "Body|-");
}

// Nothing creates absent.xml, so the import fails on opening the file and the report names the
// path, with no parser position.
TEST_F(FibexReader, MissingSourceIsAFileError) {
    EXPECT_EQ(import(dir_.file("absent.xml")), kelvornErrFileOpen);
    EXPECT_NE(report().find("2,0,'Unable to open \"" + dir_.file("absent.xml") + "\".'"), std::string::npos);
}

TEST_F(FibexReader, TruncatedFileReportsWhereTheParserStopped) {
    EXPECT_EQ(importText("<fx:FIBEX xmlns:fx=\"http://www.asam.net/xml/fbx\">\n  <fx:PROJECT>"), kelvornErrFileOpen);
    EXPECT_NE(report().find("Parser Error: \"" + dir_.file("bus.xml") + "\"   Line=2   Column=14.'"),
              std::string::npos)
        << report();
    EXPECT_EQ(count("tProject"), 0);
}

TEST_F(FibexReader, OtherPrefixesAndADefaultNamespaceReadLikeFx) {
    // One document written three ways: prefix fx, prefix fibex, and the
    // FIBEX namespace as default namespace (P is replaced by the prefix).
    const std::string body =
        "<P:FIBEX xmlns:P=\"http://www.asam.net/xml/fbx\" xmlns:ho=\"http://www.asam.net/xml\" "
        "xmlns:flexray=\"http://www.asam.net/xml/fbx/flexray\" VERSION=\"3.1\">"
        "<P:PROJECT ID=\"KEL-VORN\"><ho:SHORT-NAME>Vehicle</ho:SHORT-NAME></P:PROJECT><P:ELEMENTS><P:CLUSTERS>"
        "<P:CLUSTER ID=\"C\"><ho:SHORT-NAME>Net</ho:SHORT-NAME><P:SPEED>10000000</P:SPEED>"
        "<P:PROTOCOL>FlexRay</P:PROTOCOL><P:CHANNEL-REFS><P:CHANNEL-REF ID-REF=\"A\"/></P:CHANNEL-REFS>"
        "<flexray:MINISLOT>7</flexray:MINISLOT></P:CLUSTER></P:CLUSTERS>"
        "<P:CHANNELS><P:CHANNEL ID=\"A\"><ho:SHORT-NAME>A</ho:SHORT-NAME>"
        "<flexray:FLEXRAY-CHANNEL-NAME>A</flexray:FLEXRAY-CHANNEL-NAME></P:CHANNEL></P:CHANNELS>"
        "</P:ELEMENTS><P:PROCESSING-INFORMATION/><P:REQUIREMENTS/></P:FIBEX>";
    // Turns the template into one spelling: with fibex, "P:SPEED" becomes "fibex:SPEED"; with an
    // empty prefix it becomes plain "SPEED". The ho and flexray prefixes are left alone.
    const auto withPrefix = [&](const std::string& prefix) {
        std::string text = body;
        // The search resumes at the start of the inserted text, not behind it. A prefix ending in
        // a capital P would therefore be found again and the loop would never end.
        for (std::size_t at = 0; (at = text.find("P:", at)) != std::string::npos;)
            text.replace(at, 2, prefix.empty() ? "" : prefix + ":");
        // The declaration needs its own pass, since "xmlns:P=" has no colon after the P and the
        // first loop passes it by. For the default namespace the colon must go as well, giving
        // "xmlns=".
        for (std::size_t at = 0; (at = text.find("xmlns:P=", at)) != std::string::npos;)
            text.replace(at, 8, prefix.empty() ? "xmlns=" : "xmlns:" + prefix + "=");
        return text;
    };
    const std::string row = "SELECT name||'|'||protocol||'|'||chans||'|'||fxMiniSlot FROM tClusters";
    for (const char* prefix : {"fx", "fibex", ""}) {
        exec("DELETE FROM tProject; DELETE FROM tClusters;");
        // A status of 0 is possible only because the template's project ID is KEL-VORN; with
        // another ID even a clean import returns a warning status.
        EXPECT_EQ(importText(withPrefix(prefix)), 0)
            << prefix;
        // FlexRay is stored as protocol 1, where the CAN fixture gives 0. The 7 comes from the
        // flexray:MINISLOT element, so it also shows that the extension namespace is still
        // resolved beside each spelling.
        EXPECT_EQ(value(row), "Net|1|1|7") << prefix;
    }
}

}  // namespace
