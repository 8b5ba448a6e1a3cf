// Unique names per cluster, and the cluster record's kinds.
#include <gtest/gtest.h>

#include "database/autosar/cCluster.h"
#include "database/autosar/exParser.h"
#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornStatus.h"

using namespace kelvornar;

namespace {

// A free name is returned unchanged, a taken one gets the suffix, and when that is taken too a
// number follows.
TEST(ArxmlUniqueNames, SuffixThenCounterPerSuffix) {
    cHackMacSet names(128);
    names.SetStringPool(std::make_shared<exStringPool>());
    const std::pair<const char*, const char*> requests[] = {
        {"A", "_frm"}, {"A", "_frm"}, {"A", "_frm"}, {"A", "_frm"}, {"B", "_frm"}, {"B", "_frm"},
        {"B", "_frm"}, {"A", "_pdu"}, {"X", ""},     {"X", ""},     {"X", ""},
    };
    // The counter belongs to the suffix, not to the name, and stays at the last number used until
    // that name is taken. A_frm1 leaves it at 1, so the third B becomes B_frm1 and B_frm0 is
    // skipped. With an empty suffix the second step falls away and X goes straight to X0.
    const char* expected[] = {"A", "A_frm", "A_frm0", "A_frm1", "B", "B_frm", "B_frm1", "A_pdu", "X", "X0", "X1"};
    for (std::size_t i = 0; i < std::size(requests); ++i)
        EXPECT_STREQ(names.GetUniqueName(requests[i].first, requests[i].second), expected[i]) << i;

    // Digits at the end of a name are not read as a counter.
    cHackMacSet fresh(128);
    fresh.SetStringPool(std::make_shared<exStringPool>());
    EXPECT_STREQ(fresh.GetUniqueName("A1", ""), "A1");
    // A1 is taken, so counter 0 is appended to the whole name. Reading the 1 as a counter would
    // have given A2.
    EXPECT_STREQ(fresh.GetUniqueName("A1", ""), "A10");
    // The empty suffix has one counter for all names: A0 and A1 are taken.
    EXPECT_STREQ(fresh.GetUniqueName("A", ""), "A");
    EXPECT_STREQ(fresh.GetUniqueName("A0", ""), "A0");
    // The counter still stands at 0 from A10. A0 and A1 are refused as taken, which moves it on to
    // 2.
    EXPECT_STREQ(fresh.GetUniqueName("A", ""), "A2");
}

TEST(ArxmlUniqueNames, ExhaustedCounterIsAnInternalError) {
    cHackMacSet names(128);
    names.SetStringPool(std::make_shared<exStringPool>());
    EXPECT_STREQ(names.GetUniqueName("A", "_frm"), "A");
    EXPECT_STREQ(names.GetUniqueName("A", "_frm"), "A_frm");
    // Runs up to and including 128, the number given to the constructor, so 129 numbered names are
    // handed out before the next request fails.
    for (int i = 0; i <= 128; ++i)
        EXPECT_EQ(names.GetUniqueName("A", "_frm"), "A_frm" + std::to_string(i));
    try {
        names.GetUniqueName("A", "_frm");
        ADD_FAILURE() << "A_frm129 handed out";
    } catch (const nZOVURA000::cExceptionBase& e) {
        // Running out is reported by an exception carrying a fatal status, not by a null or
        // repeated name.
        EXPECT_TRUE(e.GetStatus().IsFatal());
        EXPECT_EQ(e.GetStatus().GetCode(), 1);
        EXPECT_EQ(e.GetStatus().GetKind(), cEnsStatus::kKindInternal);
        EXPECT_EQ(e.GetStatus().GetComponent(), 14u);
    }
    // The set stays usable for other suffixes.
    EXPECT_STREQ(names.GetUniqueName("A", "_pdu"), "A_pdu");
}

// The start of the tag decides: CANX counts as CAN, while LI is too short for LIN. Case matters,
// and an unknown tag gives no protocol name and a channel limit of 0.
TEST(ArxmlClusterRecord, KindFromTheTagName) {
    exStringPool pool;
    struct Case {
        const char* tag;
        ClusterKind kind;
        const char* protocol;
        uint32_t channels;
    } cases[] = {
        {"CAN-CLUSTER", kClusterCan, "CAN", 1},   {"CANX", kClusterCan, "CAN", 1},
        {"LIN-CLUSTER", kClusterLin, "LIN", 1},   {"FLEXRAY-CLUSTER", kClusterFlexRay, "FLEXRAY", 2},
        {"ETHERNET-CLUSTER", kClusterNone, "", 0}, {"LI", kClusterNone, "", 0},
        {"can-cluster", kClusterNone, "", 0},     {"", kClusterNone, "", 0},
    };
    for (const Case& c : cases) {
        exElement element(nullptr, pool.intern(c.tag), 0, 1, 0);
        cCluster cluster;
        // detectKind() reads the tag through this pointer, so it has to be set first, and the
        // element must outlive its use by the cluster.
        cluster.element = &element;
        cluster.detectKind();
        EXPECT_EQ(cluster.kind, c.kind) << c.tag;
        EXPECT_STREQ(cluster.getProtocolName(), c.protocol) << c.tag;
        EXPECT_EQ(cluster.getChannelLimit(), c.channels) << c.tag;
    }
    cCluster cluster;
    // A new cluster points to an invalid element rather than to null, so it can be queried before
    // one is assigned.
    EXPECT_FALSE(cluster.element->isValid());
    // Supplies the string pool for the cluster's own name set, before the first name is requested
    // from it.
    cluster.setMacSetSource(std::make_shared<exStringPool>());
    EXPECT_STREQ(cluster.names.GetUniqueName("F", "_frm"), "F");
}

}  // namespace
