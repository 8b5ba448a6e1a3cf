// The convert driver and the common steps of a conversion: schema choice,
// the SYSTEM and its references, and the cluster loop.
#include <gtest/gtest.h>

#include "ConvertTestSupport.h"
#include "kelvornStatus.h"

using namespace arxmltest;

namespace {

// A count of 0 gives an empty PHYSICAL-CHANNELS element and 2 gives "Ch0" and "Ch1". Both
// triggering lists are present but empty, so a channel brings no frames or PDUs into these tests.
std::string channels(int count) {
    std::string body;
    for (int i = 0; i < count; ++i)
        body += named("PHYSICAL-CHANNEL", "Ch" + std::to_string(i),
                      tag("FRAME-TRIGGERINGSS", "") + tag("I-PDU-TRIGGERINGS", ""));
    return tag("PHYSICAL-CHANNELS", body);
}

// The speed is passed as text so that a test can hand over something that is no number, such as
// "500 kbit". One channel is the count the converter accepts for a CAN cluster; the last test
// passes 2 to break that.
std::string cluster(const std::string& kind, const std::string& name, const std::string& speed = "500000",
                    int channelCount = 1) {
    return named(kind, name, channels(channelCount) + tag("SPEED", speed));
}

class ArxmlConvertDriver : public ConvertFixture {
protected:
    // This log line tells whether a converter ran at all. It also appears after a conversion that
    // failed, so it says nothing about success.
    bool timed() const { return logged("converter->compile2Vorn() time = "); }
};

// The same body is converted under two namespaces, so the schema choice alone explains the
// different results. The unknown namespace must stop before any converter starts: no timing line
// and no mention of SYSTEM in the log.
TEST_F(ArxmlConvertDriver, SchemaVersionChoosesTheConverter) {
    const std::string body = systemOf({{"CAN-CLUSTER", "/P/Bus"}}) + cluster("CAN-CLUSTER", "Bus");
    EXPECT_EQ(convert(document("<X>" + body + "</X>", "http://example.org/other")), kelvornErrUnsupportedVersion);
    EXPECT_EQ(status_.GetComponent(), 14u);
    EXPECT_FALSE(timed());
    EXPECT_FALSE(logged("SYSTEM"));
    // Release 4 reaches its converter, which wants FIBEX-ELEMENTS.
    EXPECT_EQ(convert(document("<X>" + body + "</X>")), kelvornErrFileOpen);
    EXPECT_TRUE(timed());
    EXPECT_TRUE(logged("Cannot find \"<FIBEX-ELEMENTS>\" element."));
    EXPECT_EQ(count("tClusters"), 0);

    EXPECT_EQ(convert(ar3Package(body)), 0);
    EXPECT_TRUE(timed());
    EXPECT_EQ(column("SELECT name || '|' || protocol || '|' || speedL FROM tClusters"),
              std::vector<std::string>{"Bus|0|500000"});
}

TEST_F(ArxmlConvertDriver, SystemElementMustBeOne) {
    const std::string clusterText = cluster("CAN-CLUSTER", "Bus");
    const std::string refs = tag("FIBEX-ELEMENT-REFS", ref("FIBEX-ELEMENT-REF", "CAN-CLUSTER", "/P/Bus"));
    // The cluster text is the same in all cases and only the SYSTEM part varies. In the case of
    // two systems named "A" the second has no references, so status 0 shows that the references of
    // the first are used.
    struct Case {
        const char* what;
        std::string systems;
        int32_t status;
        const char* line;
    } cases[] = {
        {"none", "", kelvornErrFileOpen, "Cannot find \"<SYSTEM>\" element."},
        {"two with different names", named("SYSTEM", "A", refs) + named("SYSTEM", "B", refs), kelvornErrFileOpen,
         "Located too many \"<SYSTEM>\" elements. There should be one \"<SYSTEM>\" element only."},
        {"two with the same name are one", named("SYSTEM", "A", refs) + named("SYSTEM", "A"), 0,
         "Found \"<SYSTEM>\". SHORT-NAME is \"A\"."},
        {"one without SHORT-NAME is not counted", tag("SYSTEM", refs) + named("SYSTEM", "S", refs), 0,
         "Found \"<SYSTEM>\". SHORT-NAME is \"S\"."},
        {"without FIBEX-ELEMENT-REFS", named("SYSTEM", "S"), kelvornErrFileOpen,
         "Cannot find \"<FIBEX-ELEMENT-REFS>\" element."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(convert(ar3Package(c.systems + clusterText)), c.status);
        EXPECT_TRUE(logged(c.line));
        // The message about a missing cluster is expected exactly when the status is an error.
        // This needs logged() to cover the latest conversion only, because the third case expects
        // no such message after two cases that wrote it.
        EXPECT_EQ(logged("Could not find any cluster. Maybe the file has clusters of unsupported types only."),
                  c.status != 0);
        // The target list and the timing line are expected in the failing cases too: a SYSTEM that
        // cannot be used does not cut the run short.
        EXPECT_TRUE(logged("List resolved FIBEX-ELEMENT-REF targets:"));
        EXPECT_TRUE(timed());
    }
}

TEST_F(ArxmlConvertDriver, ReferenceListsAndClusterChoice) {
    // The reference order matters, since the rows are compared by ROWID: "/P/Bus" comes before
    // "/P/Lin", so the CAN cluster gets the first row.
    const std::string text = ar3Package(
        systemOf({{"CAN-CLUSTER", "/P/Missing"},
                  {"FLEXRAY-CLUSTER", "/P/Fr"},
                  {"CAN-CLUSTER-X", "/P/Bus"},
                  {"CAN-CLUSTER", "/P/Bus"},
                  {"LIN-CLUSTER", "/Q/Bus"},
                  {"LIN-CLUSTER", "/P/Lin"}}) +
        cluster("FLEXRAY-CLUSTER", "Fr") + cluster("CAN-CLUSTER", "Bus", "500 kbit") +
        cluster("LIN-CLUSTER", "Lin", "19200")) ;
    // A second package with a cluster of the same SHORT-NAME.
    const std::string second = "<AR-PACKAGE><SHORT-NAME>Q</SHORT-NAME><ELEMENTS>" +
                                cluster("LIN-CLUSTER", "Bus") + "</ELEMENTS></AR-PACKAGE>";
    std::string withSecond = text;
    // Inserting at the closing tag makes Q the last package. If ar3Package() stopped writing that
    // tag, find() would return npos and insert() would throw std::out_of_range.
    withSecond.insert(withSecond.find("</TOP-LEVEL-PACKAGES>"), second);
    // The references naming nothing ("/P/Missing", "/Q/Bus" of a LIN
    // cluster) warn.
    EXPECT_EQ(convert(withSecond), kelvornWarnDbImport) << std::hex << status_.GetCode();
    // The texts built here hold no line breaks, so the elements share one line number. The column
    // is left open because it moves with each change to the document.
    EXPECT_TRUE(logged("<FIBEX-ELEMENT-REF> (file=0, line=2, column="));
    EXPECT_TRUE(logged("): target not found."));
    EXPECT_TRUE(logged("resolved FIBEX-ELEMENT-REF: type=\"LIN-CLUSTER\" target=\"/P/Lin\" (file=0, line=2, column="));
    EXPECT_TRUE(logged("<FLEXRAY-CLUSTER> (file=0, line=2, column="));
    EXPECT_TRUE(logged("): unsupported cluster type"));
    EXPECT_TRUE(logged("): duplicated <SHORT-NAME>"));
    // The FlexRay cluster gets no row; "Bus" is the CAN cluster (its SPEED
    // with a unit is not stored); "CAN-CLUSTER-X" is not a cluster reference.
    EXPECT_EQ(column("SELECT name || '|' || protocol || '|' || IFNULL(speedL,'-') FROM tClusters ORDER BY ROWID"),
              (std::vector<std::string>{"Bus|0|-", "Lin|2|19200"}));

    // A FlexRay cluster alone ends without error: its record counts.
    EXPECT_EQ(convert(ar3Package(systemOf({{"FLEXRAY-CLUSTER", "/P/Fr"}}) + cluster("FLEXRAY-CLUSTER", "Fr"))), 0);
    EXPECT_FALSE(logged("Could not find any cluster"));
}

TEST_F(ArxmlConvertDriver, ChannelCountThatDoesNotFitEndsTheImport) {
    // Cluster A has two channels and a SPEED of "1". The expected row "A|-" shows that the row is
    // created first and that the error comes before the speed reaches it. B is well formed but
    // comes after A, so it gets no row, and the row of A is not rolled back.
    EXPECT_EQ(convert(ar3Package(systemOf({{"CAN-CLUSTER", "/P/A"}, {"CAN-CLUSTER", "/P/B"}}) +
                                 cluster("CAN-CLUSTER", "A", "1", 2) + cluster("CAN-CLUSTER", "B"))),
              kelvornErrFileOpen);
    EXPECT_TRUE(logged("invalid number of <X-PHYSICAL-CHANNEL> elements"));
    // The first cluster's row exists; nothing is written after the error.
    EXPECT_EQ(column("SELECT name || '|' || IFNULL(speedL,'-') FROM tClusters"), std::vector<std::string>{"A|-"});
}

}  // namespace
