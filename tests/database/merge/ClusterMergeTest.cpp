/*
 * Drives the cluster merge step by step and checks how its progress is kept between calls. Without
 * the wait flag a call merges one element and reports the percentage done; with it, one call runs
 * through to 100. Progress belongs to the source cluster, so the tests repeat calls on one source,
 * alternate between two, or close the source database, and read from the percentage whether a
 * merge went on or began anew. The merged objects are then looked up by name in the target.
 */
#include "MergeFixture.h"

using Row = kelvorndb::DbRowHandle;

class ClusterMergeTest : public MergeTest {
protected:
    // 3 frames with a PDU each, 1 free PDU, 2 ECUs and 1 schedule: 7 elements.
    void fillSevenElements() {
        // The last argument is the frame's ID, which a later test reads back from the merged F2.
        // P1 to P3 travel with their frames and are not counted themselves; otherwise there would
        // be ten elements.
        frame(source_, "F1", "P1", 1);
        frame(source_, "F2", "P2", 2);
        frame(source_, "F3", "P3", 3);
        // Belongs to the cluster but to no frame, so it counts as an element of its own.
        create(qvClassCluster, source_, qvClassPDU, "Free");
        create(qvClassCluster, source_, qvClassECU, "E1");
        create(qvClassCluster, source_, qvClassECU, "E2");
        create(qvClassCluster, source_, qvClassLINSched, "S1");
    }
};

TEST_F(ClusterMergeTest, OneElementPerCallAndClusterPropertiesOnlyAtTheEnd) {
    fillSevenElements();
    for (uint32_t mode : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        // Each mode gets its own empty target, so objects merged under one mode cannot affect the
        // next.
        const kelvorndb::DbIndex db = openMemory((":target" + std::to_string(mode) + ":").c_str());
        Row target = cluster(db, "Target", "target comment", 500000);
        std::vector<uint32_t> seen;
        // Seven calls are expected; the limit of ten ends the loop if the percentage never reaches
        // 100.
        for (int call = 0; call < 10; ++call) {
            // Checked before the seventh call too, when six elements are already merged: the
            // cluster's own properties must still be untouched then.
            EXPECT_EQ(text(target, qvPropClst_Comment), "target comment") << "before call " << call;
            uint32_t percent = 0;
            ASSERT_EQ(merge(source_, qvClassCluster, mode, nullptr, false, &percent, &target), 0);
            seen.push_back(percent);
            if (percent == 100) break;
        }
        // The percentages are cut off, not rounded: 3 of 7 is 42.86 and gives 42, 6 of 7 is 85.71
        // and gives 85.
        EXPECT_EQ(seen, (std::vector<uint32_t>{14, 28, 42, 57, 71, 85, 100}));
        // Modes 0 and 2 overwrite the target's name, comment and baud rate; modes 1 and 3 merge
        // the same objects but leave these alone.
        const bool copied = mode == 0 || mode == 2;
        EXPECT_EQ(text(target, qvPropClst_Comment), copied ? "source comment" : "target comment");
        EXPECT_EQ(u32(target, qvPropClst_BaudRate), copied ? 250000u : 500000u);
        EXPECT_EQ(text(target, qvPropClst_Name), copied ? "Source" : "Target");
        EXPECT_EQ(names(qvClassFrame, qvClassCluster, target, qvPropFrm_Name),
                  (std::vector<std::string>{"F1", "F2", "F3"}));
        EXPECT_EQ(names(qvClassPDU, qvClassCluster, target, qvPropPDU_Name),
                  (std::vector<std::string>{"Free", "P1", "P2", "P3"}));
        EXPECT_EQ(names(qvClassECU, qvClassCluster, target, qvPropECU_Name), (std::vector<std::string>{"E1", "E2"}));
        EXPECT_EQ(names(qvClassLINSched, qvClassCluster, target, qvPropLINSched_Name),
                  (std::vector<std::string>{"S1"}));
        // The next call starts a new merge.
        uint32_t percent = 0;
        ASSERT_EQ(merge(source_, qvClassCluster, mode, nullptr, false, &percent, &target), 0);
        // Reaching 100 ended the previous merge, so this is again the first of seven elements,
        // although the target already holds them all.
        EXPECT_EQ(percent, 14u);
        // The merge begun just above stops after one element. Its progress must not carry over,
        // because the next mode expects 14 from its first call.
        closeSlot(db);
    }
}

TEST_F(ClusterMergeTest, WaitForCompleteMergesEverythingInOneCall) {
    fillSevenElements();
    uint32_t percent = 0;
    ASSERT_EQ(merge(source_, qvClassCluster, 2, nullptr, true, &percent), 0);
    EXPECT_EQ(percent, 100u);
    EXPECT_EQ(names(qvClassFrame, qvClassCluster, target_, qvPropFrm_Name).size(), 3u);
    EXPECT_EQ(text(target_, qvPropClst_Comment), "source comment");
    // A frame's PDU came along with it, at its start bit.
    Row f2 = find(target_, qvClassFrame, "F2");
    EXPECT_EQ(namesOf(refs(f2, qvPropFrm_PDURefs), qvPropPDU_Name), (std::vector<std::string>{"P2"}));
    EXPECT_EQ(u32(f2, qvPropFrm_ID), 2u);
}

TEST_F(ClusterMergeTest, EmptySourceCompletesAtOnceAndKeepsTheTarget) {
    // Starts at a value that is neither 0 nor 100, so the 100 below must come from the call.
    uint32_t percent = 7;
    ASSERT_EQ(merge(source_, qvClassCluster, 0, nullptr, false, &percent), 0);
    EXPECT_EQ(percent, 100u);
    // Mode 0 copies the cluster properties when there are elements to merge, but an empty source
    // leaves even these unchanged.
    EXPECT_EQ(text(target_, qvPropClst_Comment), "target comment");
    EXPECT_EQ(text(target_, qvPropClst_Name), "Target");
}

TEST_F(ClusterMergeTest, OtherModeMergesNewObjectsAndStopsAtAnExistingOne) {
    fillSevenElements();
    uint32_t percent = 0;
    // The target is still empty here, so mode 7 meets no existing object and completes. It does
    // not copy the cluster's properties.
    ASSERT_EQ(merge(source_, qvClassCluster, 7, nullptr, true, &percent), 0);
    EXPECT_EQ(percent, 100u);
    EXPECT_EQ(names(qvClassECU, qvClassCluster, target_, qvPropECU_Name), (std::vector<std::string>{"E1", "E2"}));
    EXPECT_EQ(text(target_, qvPropClst_Comment), "target comment");

    // Set to a nonzero value to show that the failing call itself resets the percentage to 0.
    percent = 55;
    EXPECT_EQ(merge(source_, qvClassCluster, 7, nullptr, false, &percent), kelvornErrBadArgument);
    EXPECT_EQ(percent, 0u);
    // The failed merge left no state behind: the next call starts over.
    ASSERT_EQ(merge(source_, qvClassCluster, 1, nullptr, false, &percent), 0);
    // Mode 1 accepts the objects that made mode 7 fail, and 14 is the first of seven elements
    // again.
    EXPECT_EQ(percent, 14u);
}

TEST_F(ClusterMergeTest, EachSourceHasItsOwnProgress) {
    fillSevenElements();
    // A second cluster in the same database as source_, so progress has to be told apart by
    // cluster and not just by database.
    Row other = create(qvClassDatabase, Row(1, sourceDb_.value), qvClassCluster, "Other");
    frame(other, "G1", "Q1");
    uint32_t percent = 0;
    ASSERT_EQ(merge(source_, qvClassCluster, 2, nullptr, false, &percent), 0);
    EXPECT_EQ(percent, 14u);
    ASSERT_EQ(merge(other, qvClassCluster, 2, nullptr, false, &percent), 0);
    EXPECT_EQ(percent, 100u) << "one element: done in one step";
    EXPECT_TRUE(find(target_, qvClassFrame, "G1").isValid());
    ASSERT_EQ(merge(source_, qvClassCluster, 2, nullptr, false, &percent), 0);
    // 28 is two of seven: the complete merge of the other cluster in between neither advanced nor
    // reset this one.
    EXPECT_EQ(percent, 28u) << "the first merge goes on where it stopped";
}

TEST_F(ClusterMergeTest, ClosingTheSourceDropsTheProgress) {
    fillSevenElements();
    uint32_t percent = 0;
    ASSERT_EQ(merge(source_, qvClassCluster, 2, nullptr, false, &percent), 0);
    EXPECT_EQ(percent, 14u);
    closeSlot(sourceDb_);
    // Another database in the same slot, with a cluster in the same row.
    const kelvorndb::DbIndex reopened = openMemory(":other:");
    // These two assertions secure the premise of the test. With the same slot and the same row the
    // new handle equals the old one, so only the closing can tell the merge that the source has
    // changed.
    ASSERT_EQ(reopened.value, sourceDb_.value);
    Row fresh = cluster(reopened, "Fresh", "fresh comment", 125000);
    ASSERT_EQ(fresh, source_);
    frame(fresh, "H1", "R1");
    ASSERT_EQ(merge(fresh, qvClassCluster, 2, nullptr, false, &percent), 0);
    // The new source holds a single element, so it is done in one call. Progress left over from
    // the old seven would give 28 instead.
    EXPECT_EQ(percent, 100u) << "a new merge of the new source, not the old lists";
    EXPECT_TRUE(find(target_, qvClassFrame, "H1").isValid());
    EXPECT_FALSE(find(target_, qvClassFrame, "F2").isValid());
}

TEST_F(ClusterMergeTest, CollisionResolvingSchedulesAreMergedFirst) {
    // Created first and also first by name, so neither order would put the resolver ahead of the
    // schedule whose entry refers to it.
    Row main = create(qvClassCluster, source_, qvClassLINSched, "A_main");
    Row resolver = create(qvClassCluster, source_, qvClassLINSched, "Z_resolver");
    Row entry = create(qvClassLINSched, main, qvClassLINSchedEntry, "e");
    set(entry, qvPropLINSchedEntry_CollisionResSched, resolver);
    uint32_t percent = 0;
    ASSERT_EQ(merge(source_, qvClassCluster, 2, nullptr, true, &percent), 0);
    Row targetMain = find(target_, qvClassLINSched, "A_main");
    Row targetResolver = find(target_, qvClassLINSched, "Z_resolver");
    std::vector<Row> entries;
    cEnsStatus status;
    kelvorndb::getChildRefs(qvClassLINSchedEntry, qvClassLINSched, targetMain, entries, status);
    // Must stop the test on failure, because entries[0] is read next.
    ASSERT_EQ(entries.size(), 1u);
    cEnsStatus read;
    // The merged entry has to refer to the resolver's copy in the target, not to the row it
    // pointed at in the source.
    EXPECT_EQ(kelvorndb::merge::readRef(entries[0], qvPropLINSchedEntry_CollisionResSched, read), targetResolver);
}
