// A real database (a corpus DBC, plus a schedule made through the exports)
// merged into an in-memory cluster through dbaMerge, and the result read back
// property by property through dbaGetProperty.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "DbcDbFixture.h"
#include "support/SharedData.h"

namespace {

using dbcdb::ClusterRec;
using dbcdb::FrameRec;
using dbcdb::SignalRec;

// Merges a cluster imported from a corpus DBC into a small cluster built in memory, and checks
// what each merge mode keeps, replaces or adds. SetUp gives both sides a frame, a signal and a
// schedule of the same names but with different values, so a value read afterwards shows which
// side won. The tests then run dbaMerge, either step by step until it reports 100 percent or in
// one call, and read the target back. All reads of a test share one Reader, so its first error
// speaks for the whole test.
class MergeEndToEnd : public dbcdb::DbcDbTest {
protected:
    // A failure is reported but does not stop the test; the reference returned is then not to be
    // relied on.
    tDbObjectRef create(tDbObjectRef parent, uint32_t classCode, const char* name) {
        cEnsStatus status;
        tDbObjectRef ref = 0;
        dbaCreateObject(parent, classCode, name, &ref, &status);
        EXPECT_FALSE(status.IsFatal()) << name << " 0x" << std::hex << status.GetCode();
        return ref;
    }
    // The size passed is that of T, so the argument's type must match the property: uint32_t{8}
    // for a count, 0.01 for a real. A plain 0 for a real property would pass an int of the wrong
    // size.
    template <typename T>
    void set(tDbObjectRef ref, uint32_t id, T value) {
        cEnsStatus status;
        dbaSetProperty(ref, id, sizeof value, &value, &status);
        EXPECT_FALSE(status.IsFatal()) << std::hex << id << " 0x" << status.GetCode();
    }
    void setText(tDbObjectRef ref, uint32_t id, const std::string& text) {
        cEnsStatus status;
        // The size includes the terminator: "u" is passed as 2 bytes.
        dbaSetProperty(ref, id, static_cast<uint32_t>(text.size() + 1), text.c_str(), &status);
        EXPECT_FALSE(status.IsFatal()) << std::hex << id << " 0x" << status.GetCode();
    }
    // Not finding an object is no test failure here but gives 0, so a test can assert on it where
    // the object must exist.
    tDbObjectRef find(tDbObjectRef parent, uint32_t classCode, const char* name) {
        cEnsStatus status;
        tDbObjectRef ref = 0;
        dbaFindObject(parent, classCode, name, &ref, &status);
        return status.IsFatal() ? 0 : ref;
    }

    // Source: the corpus file, its cluster given a comment and a schedule of
    // two entries. Target: an in-memory cluster holding one frame of the same
    // name as a source frame (other ID, an extra signal, one signal shared
    // with other scaling) and a schedule of the source's name with two entries.
    void SetUp() override {
        KEL_REQUIRE_SHARED_DATA();
        DbcDbTest::SetUp();
        source_ = open(keltest::sharedCorpusDir() + "/dbc/cantools_abs.dbc");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
        // four references without checking them again.
        ASSERT_NE(source_, 0u);
        // Set on both databases, so that a frame or signal with a layout fault is not missing from
        // just one side of the comparison.
        showInvalid(source_);
        sourceCluster_ = dbcdb::onlyCluster(reader_, source_);
        ASSERT_NE(sourceCluster_, 0u);
        setText(sourceCluster_, qvPropClst_Comment, "source bus");
        // The corpus DBC brings no schedule that the tests could use, so one is added by hand. Its
        // delays of 0.01 and 0.02 differ from the target's 0.5, which makes merged entries easy to
        // recognise.
        tDbObjectRef schedule = create(sourceCluster_, qvClassLINSched, "Normal");
        set(create(schedule, qvClassLINSchedEntry, "first"), qvPropLINSchedEntry_Delay, 0.01);
        set(create(schedule, qvClassLINSchedEntry, "second"), qvPropLINSchedEntry_Delay, 0.02);

        // A name instead of a file path: the target starts without content and its cluster is
        // created below.
        target_ = open(":mergetarget:");
        ASSERT_NE(target_, 0u);
        showInvalid(target_);
        // The name differs from the imported "Cluster", so a test can see whether the merge took
        // over the name. It also means onlyCluster would not find this cluster; the reference is
        // kept in targetCluster_.
        targetCluster_ = create(target_, qvClassCluster, "Target");
        setText(targetCluster_, qvPropClst_Comment, "target bus");
        // Same name as a source frame but ID 0x10, where the source has 1345.
        tDbObjectRef frame = create(targetCluster_, qvClassFrame, "BREMSE_51");
        set(frame, qvPropFrm_ID, uint32_t{0x10});
        set(frame, qvPropFrm_PayloadLen, uint32_t{8});
        // Exists only in the target. It takes bits 60 to 63, the last four of the 8-byte payload,
        // so it fits the frame.
        tDbObjectRef extra = create(frame, qvClassSignal, "Extra");
        set(extra, qvPropSig_NumBits, uint32_t{4});
        set(extra, qvPropSig_StartBit, uint32_t{60});
        set(extra, qvPropSig_ScaleFac, 7.0);
        set(extra, qvPropSig_ByteOrdr, uint32_t{0});
        set(extra, qvPropSig_DataType, uint32_t{1});
        // Reals as well, hence 0.0 and not 0.
        for (uint32_t id : {qvPropSig_ScaleOff, qvPropSig_Min, qvPropSig_Max, qvPropSig_Default}) set(extra, id, 0.0);
        setText(extra, qvPropSig_Unit, "u");
        setText(extra, qvPropSig_Comment, "own");
        // Also in the source frame, but there with factor 0.00012742. The 3.0 here must disappear
        // when the source's signal wins.
        tDbObjectRef shared = create(frame, qvClassSignal, "AX1_ABS_int");
        set(shared, qvPropSig_NumBits, uint32_t{16});
        set(shared, qvPropSig_ScaleFac, 3.0);
        // Shares the source schedule's name, so the merge has to combine the entries and not just
        // add a schedule. The names se1 and se2 matter too: new entries are numbered after them.
        tDbObjectRef own = create(targetCluster_, qvClassLINSched, "Normal");
        for (const char* name : {"se1", "se2"}) set(create(own, qvClassLINSchedEntry, name), qvPropLINSchedEntry_Delay, 0.5);
    }

    // Merges the source cluster one element per call; checks that the target
    // cluster keeps its own properties until the call that reports 100.
    void mergeStepwise(uint32_t mode) {
        uint32_t percent = 0;
        int calls = 0;
        // The limit of 1000 ends the loop if the merge never reaches 100; the check on the number
        // of calls then fails.
        while (percent < 100 && calls < 1000) {
            // Runs before every call, the last one included, so it proves that the cluster's own
            // properties change only in the final step.
            EXPECT_EQ(reader_.text(targetCluster_, qvPropClst_Comment), "target bus") << "after call " << calls;
            cEnsStatus status;
            // The 0 before &percent asks for one element per call; passing 1 there does the whole
            // merge at once.
            dbaMerge(targetCluster_, sourceCluster_, mode, "", 0, &percent, &status);
            ASSERT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
            ++calls;
        }
        // 18 frames, no free PDU, 2 ECUs, 1 schedule: one call each.
        EXPECT_EQ(calls, 21);
    }

    // Holds copies, so it stays valid after the frame record is gone. Of two signals with one name
    // the later would remain.
    std::map<std::string, SignalRec> signalsByName(const FrameRec& frame) {
        std::map<std::string, SignalRec> byName;
        for (const SignalRec& s : frame.signals) byName[s.name] = s;
        return byName;
    }
    // The result points into the given cluster record and is null when no frame has that name.
    static const FrameRec* frameNamed(const ClusterRec& cluster, const std::string& name) {
        for (const FrameRec& f : cluster.frames)
            if (f.name == name) return &f;
        return nullptr;
    }

    // Every source frame, with its signals property by property, and every
    // source ECU with its frame lists, are in the target.
    void expectSourceContentIn(const ClusterRec& target, const ClusterRec& source) {
        // Checks one direction only: frames or signals that the target has in addition pass
        // unnoticed. Tests that care about them compare the counts themselves.
        for (const FrameRec& sf : source.frames) {
            SCOPED_TRACE(sf.name);
            const FrameRec* tf = frameNamed(target, sf.name);
            ASSERT_NE(tf, nullptr);
            EXPECT_EQ(tf->id, sf.id);
            EXPECT_EQ(tf->payload, sf.payload);
            EXPECT_EQ(tf->extended, sf.extended);
            EXPECT_EQ(tf->comment, sf.comment);
            EXPECT_EQ(tf->timingType, sf.timingType);
            EXPECT_DOUBLE_EQ(tf->txTime, sf.txTime);
            auto targetSignals = signalsByName(*tf);
            for (const SignalRec& ss : sf.signals) {
                SCOPED_TRACE(ss.name);
                // Must come before the lookup with [], which would insert an empty record for a
                // missing name and report many wrong values instead of one missing signal.
                ASSERT_EQ(targetSignals.count(ss.name), 1u);
                const SignalRec& ts = targetSignals[ss.name];
                EXPECT_EQ(ts.startBit, ss.startBit);
                EXPECT_EQ(ts.numBits, ss.numBits);
                EXPECT_EQ(ts.byteOrder, ss.byteOrder);
                EXPECT_EQ(ts.dataType, ss.dataType);
                EXPECT_DOUBLE_EQ(ts.factor, ss.factor);
                EXPECT_DOUBLE_EQ(ts.offset, ss.offset);
                EXPECT_DOUBLE_EQ(ts.minimum, ss.minimum);
                EXPECT_DOUBLE_EQ(ts.maximum, ss.maximum);
                EXPECT_DOUBLE_EQ(ts.defaultValue, ss.defaultValue);
                EXPECT_EQ(ts.unit, ss.unit);
                EXPECT_EQ(ts.comment, ss.comment);
            }
        }
        for (const dbcdb::EcuRec& se : source.ecus) {
            SCOPED_TRACE(se.name);
            auto found = std::find_if(target.ecus.begin(), target.ecus.end(),
                                      [&](const dbcdb::EcuRec& e) { return e.name == se.name; });
            ASSERT_NE(found, target.ecus.end());
            // The merge may list an ECU's frames in another order than the source, so copies of
            // both lists are sorted before comparing.
            auto sorted = [](std::vector<std::string> v) {
                std::sort(v.begin(), v.end());
                return v;
            };
            EXPECT_EQ(sorted(found->tx), sorted(se.tx));
            EXPECT_EQ(sorted(found->rx), sorted(se.rx));
        }
    }

    // Gives the entries in schedule order, since position as well as name and delay is part of
    // what the tests expect.
    std::vector<std::pair<std::string, double>> entriesOf(tDbObjectRef cluster, const char* schedule) {
        std::vector<std::pair<std::string, double>> entries;
        tDbObjectRef ref = find(cluster, qvClassLINSched, schedule);
        for (tDbObjectRef e : reader_.refs(ref, qvPropLINSched_Entries))
            entries.emplace_back(reader_.text(e, qvPropLINSchedEntry_Name),
                                 reader_.value<double>(e, qvPropLINSchedEntry_Delay));
        return entries;
    }

    // GoogleTest builds a new fixture for each test, so firstError starts at 0. Failed calls to
    // find, create and set do not show up in it.
    dbcdb::Reader reader_;
    tDbObjectRef source_ = 0, sourceCluster_ = 0, target_ = 0, targetCluster_ = 0;
};

TEST_F(MergeEndToEnd, OverwriteModeReplacesTheSharedFrameContent) {
    // Read before the merge, so the expected values cannot be affected by it.
    const ClusterRec source = dbcdb::readCluster(reader_, sourceCluster_);
    ASSERT_EQ(reader_.firstError, 0) << std::hex << reader_.firstErrorProperty;
    // The call count in mergeStepwise is built on these 18 frames; a changed corpus file shows up
    // here first.
    ASSERT_EQ(source.frames.size(), 18u);
    mergeStepwise(0);

    const ClusterRec target = dbcdb::readCluster(reader_, targetCluster_);
    EXPECT_EQ(target.comment, "source bus");
    // In this mode the cluster takes over the source's name as well as its comment.
    EXPECT_EQ(reader_.text(targetCluster_, qvPropClst_Name), "Cluster");
    // The target had one frame, whose name the source shares, so 17 are added and one is replaced:
    // 18, not 19.
    EXPECT_EQ(target.frames.size(), 18u);
    expectSourceContentIn(target, source);
    // The target's own signal, absent from the source frame, is gone.
    const FrameRec* shared = frameNamed(target, "BREMSE_51");
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(signalsByName(*shared).count("Extra"), 0u);
    // Together with the check of every source signal, an equal count proves that nothing of the
    // old content is left.
    EXPECT_EQ(shared->signals.size(), frameNamed(source, "BREMSE_51")->signals.size());
    // The target's schedule entries were replaced; merged entries are numbered
    // from the count of names left (none).
    EXPECT_EQ(entriesOf(targetCluster_, "Normal"),
              (std::vector<std::pair<std::string, double>>{{"se0", 0.01}, {"se1", 0.02}}));
    EXPECT_EQ(reader_.firstError, 0) << std::hex << reader_.firstErrorProperty;
}

// Mode 2 lets the source win where names match, but keeps what only the target has.
TEST_F(MergeEndToEnd, KeepContentModeAddsToTheSharedFrame) {
    const ClusterRec source = dbcdb::readCluster(reader_, sourceCluster_);
    mergeStepwise(2);

    const ClusterRec target = dbcdb::readCluster(reader_, targetCluster_);
    EXPECT_EQ(target.comment, "source bus");
    expectSourceContentIn(target, source);
    // The extra signal stays with its own properties; the shared one took the source's.
    const FrameRec* shared = frameNamed(target, "BREMSE_51");
    ASSERT_NE(shared, nullptr);
    auto signals = signalsByName(*shared);
    ASSERT_EQ(signals.count("Extra"), 1u);
    EXPECT_DOUBLE_EQ(signals["Extra"].factor, 7.0);
    EXPECT_EQ(signals["Extra"].numBits, 4u);
    // The source's factor, no longer the 3.0 from SetUp.
    EXPECT_DOUBLE_EQ(signals["AX1_ABS_int"].factor, 0.00012742);
    // The one signal more is Extra; AX1_ABS_int was updated in place and not added a second time.
    EXPECT_EQ(shared->signals.size(), frameNamed(source, "BREMSE_51")->signals.size() + 1);
    // Merged entries are added under the next free numbers.
    EXPECT_EQ(entriesOf(targetCluster_, "Normal"), (std::vector<std::pair<std::string, double>>{
                                                       {"se1", 0.5}, {"se2", 0.5}, {"se3", 0.01}, {"se4", 0.02}}));
    EXPECT_EQ(reader_.firstError, 0) << std::hex << reader_.firstErrorProperty;
}

// Both modes run on the same target, one after the other, so the second merge meets the frames the
// first one brought in. The expectations hold after each.
TEST_F(MergeEndToEnd, KeepingModesLeaveTheClusterProperties) {
    for (uint32_t mode : {1u, 3u}) {
        SCOPED_TRACE(mode);
        uint32_t percent = 0;
        cEnsStatus status;
        // With 1 as the fifth argument the merge finishes in this single call, hence the check for
        // 100 right after it.
        dbaMerge(targetCluster_, sourceCluster_, mode, "", 1, &percent, &status);
        ASSERT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
        EXPECT_EQ(percent, 100u);
        EXPECT_EQ(reader_.text(targetCluster_, qvPropClst_Comment), "target bus");
        EXPECT_EQ(reader_.text(targetCluster_, qvPropClst_Name), "Target");
        // The existing frame keeps its ID; new frames arrive with the source's.
        EXPECT_EQ(reader_.value<uint32_t>(find(targetCluster_, qvClassFrame, "BREMSE_51"), qvPropFrm_ID), 0x10u);
        // BREMSE_33 was not in the target before, so there is no older ID to keep.
        EXPECT_EQ(reader_.value<uint32_t>(find(targetCluster_, qvClassFrame, "BREMSE_33"), qvPropFrm_ID), 835u);
    }
}

TEST_F(MergeEndToEnd, SingleObjectsMergeWithAPrefixAndEcusFollowTheRename) {
    tDbObjectRef frame = find(sourceCluster_, qvClassFrame, "BREMSE_51");
    tDbObjectRef ecu = find(sourceCluster_, qvClassECU, "ABS");
    ASSERT_NE(frame, 0u);
    ASSERT_NE(ecu, 0u);
    uint32_t percent = 0;
    cEnsStatus status;
    // The source here is a single frame, not a cluster. One element is all there is, so even
    // stepwise the first call reports 100.
    dbaMerge(targetCluster_, frame, 2, "X_", 0, &percent, &status);
    ASSERT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
    EXPECT_EQ(percent, 100u);
    tDbObjectRef renamed = find(targetCluster_, qvClassFrame, "X_BREMSE_51");
    ASSERT_NE(renamed, 0u);
    // The prefix avoids the clash of names: the source frame arrives as a new object with its own
    // ID 1345, and the target's BREMSE_51 is left alone even in a mode that overwrites.
    EXPECT_EQ(reader_.value<uint32_t>(renamed, qvPropFrm_ID), 1345u);
    EXPECT_EQ(reader_.value<uint32_t>(find(targetCluster_, qvClassFrame, "BREMSE_51"), qvPropFrm_ID), 0x10u);

    // The ECU is merged after the frame, because its frame list can only name frames the target
    // already holds. The empty prefix leaves its name as "ABS".
    dbaMerge(targetCluster_, ecu, 2, "", 0, &percent, &status);
    ASSERT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
    tDbObjectRef merged = find(targetCluster_, qvClassECU, "ABS");
    ASSERT_NE(merged, 0u);
    std::vector<std::string> tx;
    for (tDbObjectRef f : reader_.refs(merged, qvPropECU_TxFrmRefs)) tx.push_back(reader_.text(f, qvPropFrm_Name));
    // Only frames the target has are listed; the renamed one under its new name.
    EXPECT_EQ(tx, std::vector<std::string>{"X_BREMSE_51"});
    EXPECT_EQ(reader_.firstError, 0) << std::hex << reader_.firstErrorProperty;
}

}  // namespace
