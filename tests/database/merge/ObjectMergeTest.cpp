/*
 * Runs dbaMerge on PDUs, frames, ECUs and LIN schedules and compares the target with what the mode
 * number should give. In the tables here mode 0 replaces what the target object had, mode 1 leaves
 * an existing object alone, mode 2 adds and overwrites, and mode 3 adds but keeps existing values.
 * The loops over modes share one source and open a new target database each round, because a merge
 * changes its target. Source and target objects correspond by name, and handles taken before a
 * merge are used again after it.
 */
#include "MergeFixture.h"

using Row = kelvorndb::DbRowHandle;

// The source PDU has A at 9 and B at 12, the target PDU has A at 5 and C at 20. In mode 2 A moves
// to 9, B arrives at 12 and C remains at 20; mode 0 gives the same without C.
TEST_F(MergeTest, SignalsOfAnExistingPduByMode) {
    struct {
        uint32_t mode;
        std::vector<std::string> names;
        uint32_t startBitOfA;
    } cases[] = {
        {0, {"A", "B"}, 9},        // C, absent from the source, is deleted
        {1, {"A", "C"}, 5},        // the existing PDU is left alone
        {2, {"A", "B", "C"}, 9},   // C stays, A takes the source's values
        {3, {"A", "B", "C"}, 5},   // A keeps its values, B is added
    };
    Row sourcePdu = create(qvClassCluster, source_, qvClassPDU, "P");
    signal(sourcePdu, "A", 9);
    signal(sourcePdu, "B", 12);
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        const kelvorndb::DbIndex db = openMemory(":modes:");
        Row target = cluster(db, "Target", "", 0);
        Row targetPdu = create(qvClassCluster, target, qvClassPDU, "P");
        signal(targetPdu, "A", 5);
        signal(targetPdu, "C", 20);

        uint32_t percent = 0;
        ASSERT_EQ(merge(sourcePdu, qvClassPDU, c.mode, nullptr, false, &percent, &target), 0);
        EXPECT_EQ(percent, 100u);
        // targetPdu was obtained before the merge, so this read also shows that even mode 0 fills
        // the existing PDU row and does not put a new one in its place.
        const auto signals = refs(targetPdu, qvPropPDU_MuxStaticSigRefs);
        auto got = namesOf(signals, qvPropSig_Name);
        // The order of the signals is not under test; sorting makes them comparable with the
        // alphabetical lists in the table.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.names);
        for (const Row& s : signals) {
            const std::string name = text(s, qvPropSig_Name);
            // Only A depends on the mode: B can come only from the source, with 12, and C only
            // from the target, with 20.
            const uint32_t expected = name == "A" ? c.startBitOfA : name == "B" ? 12u : 20u;
            EXPECT_EQ(u32(s, qvPropSig_StartBit), expected) << name;
        }
        // Gives the slot back before the next mode opens its own database; there are only
        // DbIndex::kCount slots.
        closeSlot(db);
    }
}

// In mode 0 the target's subframe Stale has to go, and Sub1 has to arrive complete with its value
// 3. Its signal Dyn lies one level deeper, as a child of the subframe and not of the PDU.
TEST_F(MergeTest, SubframesAndTheirSignals) {
    Row sourcePdu = create(qvClassCluster, source_, qvClassPDU, "M");
    Row sub = create(qvClassPDU, sourcePdu, qvClassSubframe, "Sub1");
    set(sub, qvPropSubfrm_MuxValue, uint32_t{3});
    create(qvClassSubframe, sub, qvClassSignal, "Dyn");
    Row targetPdu = create(qvClassCluster, target_, qvClassPDU, "M");
    Row stale = create(qvClassPDU, targetPdu, qvClassSubframe, "Stale");
    (void)stale;

    uint32_t percent = 0;
    ASSERT_EQ(merge(sourcePdu, qvClassPDU, 0, "", false, &percent), 0);
    const auto subframes = refs(targetPdu, qvPropPDU_MuxSubframeRefs);
    // An ASSERT, because the checks below index subframes[0] and need the list to hold an element.
    ASSERT_EQ(namesOf(subframes, qvPropSubfrm_Name), (std::vector<std::string>{"Sub1"}));
    EXPECT_EQ(u32(subframes[0], qvPropSubfrm_MuxValue), 3u);
    EXPECT_EQ(namesOf(refs(subframes[0], qvPropSubfrm_DynSigRefs), qvPropSig_Name),
              (std::vector<std::string>{"Dyn"}));
}

// The source frame has id 9 and PDU SP at bit 16, the target frame has id 5 and PDU TP at bit 0.
// Mode 2 takes over the id and mode 3 keeps it, but the PDU list comes out the same: TP stays and
// SP is added behind it.
TEST_F(MergeTest, FramePduListOnlyGrows) {
    struct {
        uint32_t mode;
        uint32_t id;
    } cases[] = {{2, 9}, {3, 5}};
    Row sourceFrame = frame(source_, "F", "SP", 9, 16);
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        const kelvorndb::DbIndex db = openMemory(":frames:");
        Row target = cluster(db, "Target", "", 0);
        Row targetFrame = frame(target, "F", "TP", 5, 0);
        uint32_t percent = 0;
        // The second round finds SP already listed and must not add it again, so the lists
        // expected below are those of a single merge.
        for (int round = 0; round < 2; ++round)
            ASSERT_EQ(merge(sourceFrame, qvClassFrame, c.mode, nullptr, false, &percent, &target), 0);
        EXPECT_EQ(u32(targetFrame, qvPropFrm_ID), c.id);
        EXPECT_EQ(namesOf(refs(targetFrame, qvPropFrm_PDURefs), qvPropPDU_Name),
                  (std::vector<std::string>{"TP", "SP"}));
        EXPECT_EQ(bits(targetFrame, qvPropFrm_PDUStartBits), (std::vector<uint32_t>{0, 16}));
        closeSlot(db);
    }
}

// Start bits have to be matched by PDU, not by list index. The source holds P2 at 32 and P1 at 0,
// the target P1 at 8 and P2 at 40. Copying by index would leave {32, 0} in the target, while P1 at
// 0 and P2 at 32 read {0, 32} in the target's order.
TEST_F(MergeTest, StartBitOfAPduAlreadyInTheFrameGoesToItsOwnPlace) {
    // Source frame carries P2 then P1; the target frame already carries P1 and P2.
    Row sourceFrame = frame(source_, "F", "P2", 1, 32);
    Row p1 = create(qvClassCluster, source_, qvClassPDU, "P1");
    set(sourceFrame, qvPropFrm_PDURefs, std::vector<Row>{p1});
    setBits(sourceFrame, qvPropFrm_PDUStartBits, {32, 0});
    Row targetFrame = frame(target_, "F", "P1", 1, 8);
    Row tp2 = create(qvClassCluster, target_, qvClassPDU, "P2");
    set(targetFrame, qvPropFrm_PDURefs, std::vector<Row>{tp2});
    // Likewise P1 moves nowhere and keeps 8, while the newly appended P2 goes to 40.
    setBits(targetFrame, qvPropFrm_PDUStartBits, {8, 40});

    uint32_t percent = 0;
    ASSERT_EQ(merge(sourceFrame, qvClassFrame, 2, nullptr, false, &percent), 0);
    EXPECT_EQ(namesOf(refs(targetFrame, qvPropFrm_PDURefs), qvPropPDU_Name), (std::vector<std::string>{"P1", "P2"}));
    EXPECT_EQ(bits(targetFrame, qvPropFrm_PDUStartBits), (std::vector<uint32_t>{0, 32}));
}

// The three merges build on each other in the same target database, so their order matters.
TEST_F(MergeTest, PrefixRenamesAClashingFrameAndEcusFollowIt) {
    frame(target_, "A", "TA");
    Row sourceFrame = frame(source_, "A", "PA", 7, 24);
    Row ecu = create(qvClassCluster, source_, qvClassECU, "E");
    set(ecu, qvPropECU_TxFrmRefs, std::vector<Row>{sourceFrame});

    uint32_t percent = 0;
    // The target already has a frame A, so the source frame arrives as X_A, with its own id 7 and
    // its PDU at bit 24. The name PA is still free in the target and stays without a prefix.
    ASSERT_EQ(merge(sourceFrame, qvClassFrame, 2, "X_", false, &percent), 0);
    EXPECT_EQ(names(qvClassFrame, qvClassCluster, target_, qvPropFrm_Name), (std::vector<std::string>{"A", "X_A"}));
    Row renamed = find(target_, qvClassFrame, "X_A");
    EXPECT_EQ(u32(renamed, qvPropFrm_ID), 7u);
    EXPECT_EQ(namesOf(refs(renamed, qvPropFrm_PDURefs), qvPropPDU_Name), (std::vector<std::string>{"PA"}));
    EXPECT_EQ(bits(renamed, qvPropFrm_PDUStartBits), (std::vector<uint32_t>{24}));
    // A second such merge goes into X_A; its PDU now clashes and is prefixed.
    ASSERT_EQ(merge(sourceFrame, qvClassFrame, 2, "X_", false, &percent), 0);
    EXPECT_EQ(names(qvClassFrame, qvClassCluster, target_, qvPropFrm_Name), (std::vector<std::string>{"A", "X_A"}));
    // PA stays in the list because a merge into an existing frame only adds PDUs; the source's
    // PDU, now clashing with it, comes in as X_PA.
    EXPECT_EQ(namesOf(refs(renamed, qvPropFrm_PDURefs), qvPropPDU_Name), (std::vector<std::string>{"PA", "X_PA"}));

    // No prefix is passed here, so the way from source frame A to X_A has to be remembered from
    // the merges before. Going by name alone would lead to the target's own frame A. SetUp clears
    // the rename map so that such memory cannot reach other tests.
    ASSERT_EQ(merge(ecu, qvClassECU, 2, nullptr, false, &percent), 0);
    Row targetEcu = find(target_, qvClassECU, "E");
    EXPECT_EQ(namesOf(refs(targetEcu, qvPropECU_TxFrmRefs), qvPropFrm_Name), (std::vector<std::string>{"X_A"}));
}

// The source ECU sends C and A and receives A, while the target ECU lists only B in both
// directions. Each expected entry can thus be traced to one side: B comes from the target, A and C
// come from the source.
TEST_F(MergeTest, EcuFrameListsByMode) {
    // The PDU names SA, SB and SC differ from the frame names, because one name cannot serve two
    // classes in a cluster.
    for (const char* name : {"A", "B", "C"}) frame(source_, name, std::string("S") + name);
    Row sa = find(source_, qvClassFrame, "A"), sc = find(source_, qvClassFrame, "C");
    Row sourceEcu = create(qvClassCluster, source_, qvClassECU, "E");
    set(sourceEcu, qvPropECU_TxFrmRefs, std::vector<Row>{sc, sa});
    set(sourceEcu, qvPropECU_RxFrmRefs, std::vector<Row>{sa});
    struct {
        uint32_t mode;
        std::vector<std::string> tx, rx;
    } cases[] = {
        {0, {"A", "C"}, {"A"}},            // replaced
        {1, {"B"}, {"B"}},                 // left alone
        {2, {"B", "A", "C"}, {"B", "A"}},  // kept, then the source's that are missing
        {3, {"B", "A", "C"}, {"B", "A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        const kelvorndb::DbIndex db = openMemory(":ecus:");
        Row target = cluster(db, "Target", "", 0);
        Row b = frame(target, "B", "TB");
        frame(target, "A", "TA");
        frame(target, "C", "TC");
        Row targetEcu = create(qvClassCluster, target, qvClassECU, "E");
        set(targetEcu, qvPropECU_TxFrmRefs, std::vector<Row>{b});
        set(targetEcu, qvPropECU_RxFrmRefs, std::vector<Row>{b});
        uint32_t percent = 0;
        ASSERT_EQ(merge(sourceEcu, qvClassECU, c.mode, nullptr, false, &percent, &target), 0);
        // The lists as written (the stand-in keeps no order): compare as sets.
        auto tx = namesOf(refs(targetEcu, qvPropECU_TxFrmRefs), qvPropFrm_Name);
        auto rx = namesOf(refs(targetEcu, qvPropECU_RxFrmRefs), qvPropFrm_Name);
        // Takes its argument by value, so it sorts a copy and leaves the constant table as it is.
        auto sorted = [](std::vector<std::string> v) {
            std::sort(v.begin(), v.end());
            return v;
        };
        EXPECT_EQ(sorted(tx), sorted(c.tx));
        EXPECT_EQ(sorted(rx), sorted(c.rx));
        closeSlot(db);
    }
}

// The expected names fit a search that starts at the number of entries present. With se1 and se2
// there, se2 is tried first and is taken, so se3 is used; with three entries se3 is taken, which
// gives se4. In mode 0 the count starts at zero and gives se0 and se1. The source's names "first"
// and "second" are not carried over.
TEST_F(MergeTest, ScheduleEntriesAreAddedUnderNewNumbers) {
    Row sourceFrame = frame(source_, "F", "SP");
    Row sourceSchedule = create(qvClassCluster, source_, qvClassLINSched, "S");
    Row collision = create(qvClassCluster, source_, qvClassLINSched, "Resolver");
    for (const char* name : {"first", "second"}) {
        Row entry = create(qvClassLINSched, sourceSchedule, qvClassLINSchedEntry, name);
        set(entry, qvPropLINSchedEntry_Frames, std::vector<Row>{sourceFrame});
        set(entry, qvPropLINSchedEntry_Delay, 0.01);
        set(entry, qvPropLINSchedEntry_CollisionResSched, collision);
    }
    struct {
        uint32_t mode;
        std::vector<std::string> entries;
    } cases[] = {
        {2, {"se1", "se2", "se3", "se4"}},
        {3, {"se1", "se2", "se3", "se4"}},
        {0, {"se0", "se1"}},  // the old entries are deleted first
        {1, {"se1", "se2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        const kelvorndb::DbIndex db = openMemory(":schedules:");
        Row target = cluster(db, "Target", "", 0);
        Row targetFrame = frame(target, "F", "TP");
        // The target has its own F and Resolver, so the references of an added entry can be
        // compared with exact rows: they must lead to these and not to the source's rows.
        Row resolver = create(qvClassCluster, target, qvClassLINSched, "Resolver");
        Row schedule = create(qvClassCluster, target, qvClassLINSched, "S");
        create(qvClassLINSched, schedule, qvClassLINSchedEntry, "se1");
        create(qvClassLINSched, schedule, qvClassLINSchedEntry, "se2");

        uint32_t percent = 0;
        ASSERT_EQ(merge(sourceSchedule, qvClassLINSched, c.mode, nullptr, false, &percent, &target), 0);
        std::vector<Row> entries;
        cEnsStatus status;
        kelvorndb::getChildRefs(qvClassLINSchedEntry, qvClassLINSched, schedule, entries, status);
        std::vector<std::string> got = namesOf(entries, qvPropLINSchedEntry_Name);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.entries);
        // Mode 1 adds no entry, so there is nothing new to inspect.
        if (c.mode != 1) {
            // Relies on an added entry being listed last. The old se1 and se2 have no frames and
            // would fail the next check.
            const Row added = entries.back();
            EXPECT_EQ(refs(added, qvPropLINSchedEntry_Frames), std::vector<Row>{targetFrame});
            cEnsStatus read;
            EXPECT_EQ(kelvorndb::merge::readRef(added, qvPropLINSchedEntry_CollisionResSched, read), resolver);
        }
        closeSlot(db);
    }
}

// With 200 entries present the search starts at se200, and the names se200 to se399 use up all 200
// attempts, so the source's one entry finds no name.
TEST_F(MergeTest, NoFreeEntryNameWithin200Attempts) {
    Row sourceSchedule = create(qvClassCluster, source_, qvClassLINSched, "S");
    create(qvClassLINSched, sourceSchedule, qvClassLINSchedEntry, "only");
    Row schedule = create(qvClassCluster, target_, qvClassLINSched, "S");
    // 200 entries "se200" .. "se399": every candidate from "se200" on is taken.
    for (int i = 200; i < 400; ++i) create(qvClassLINSched, schedule, qvClassLINSchedEntry, "se" + std::to_string(i));
    // Starts at a value other than 0 so that the check below shows that the failed merge has
    // written it.
    uint32_t percent = 9;
    EXPECT_EQ(merge(sourceSchedule, qvClassLINSched, 2, nullptr, false, &percent), kelvornErrDbScheduleEntryNotUnique);
    EXPECT_EQ(percent, 0u);
}

// Names are shared between the classes of a cluster: the target's frame "Shared" keeps a PDU of
// that name from being created.
TEST_F(MergeTest, NameOfAnotherClassBlocksCreation) {
    frame(target_, "Shared", "TP");
    Row pdu = create(qvClassCluster, source_, qvClassPDU, "Shared");
    uint32_t percent = 9;
    const int32_t code = merge(pdu, qvClassPDU, 2, nullptr, false, &percent);
    EXPECT_LT(code, 0);
    // Rules out the argument checks as the origin of the error; the merge has to fail later than
    // that.
    EXPECT_NE(code, kelvornErrBadArgument);
    EXPECT_EQ(percent, 0u);
}

TEST_F(MergeTest, ExportChecks) {
    Row sourceFrame = frame(source_, "F", "SP");
    // frame() returns only the frame, so its PDU is looked up by name to serve as the signal's
    // parent.
    Row sig = signal(find(source_, qvClassPDU, "SP"), "Sig", 0);
    const tDbObjectRef targetRef = kelvorndb::refRegistry().findOrCreate(qvClassCluster, target_);
    const tDbObjectRef frameRef = kelvorndb::refRegistry().findOrCreate(qvClassFrame, sourceFrame);
    const tDbObjectRef signalRef = kelvorndb::refRegistry().findOrCreate(qvClassSignal, sig);
    uint32_t percent = 0;
    // The first case is a valid merge. Every other case changes just one argument of it, so its
    // failure can be put down to that argument.
    struct {
        const char* what;
        tDbObjectRef target, source;
        uint32_t* percent;
        int32_t expected;
    } cases[] = {
        {"frame", targetRef, frameRef, &percent, 0},
        {"no percentage", targetRef, frameRef, nullptr, kelvornInternalErrorCode},
        {"target not a cluster", frameRef, frameRef, &percent, kelvornErrBadArgument},
        {"signal source", targetRef, signalRef, &percent, kelvornErrBadArgument},
        {"unknown source", targetRef, 0x12345678, &percent, kelvornErrDbNotOpen},
    };
    for (const auto& c : cases) {
        percent = 50;
        cEnsStatus status;
        dbaMerge(c.target, c.source, 2, nullptr, 0, c.percent, &status);
        // In the table kelvornInternalErrorCode works as a marker: such a case only has to end in
        // a fatal status, whatever its code.
        if (c.expected == kelvornInternalErrorCode)
            EXPECT_TRUE(status.IsFatal()) << c.what;
        else
            EXPECT_EQ(status.GetCode(), c.expected) << c.what;
    }
    // The status pointer may be null. The merge still runs, and the percentage, reset to 50 by the
    // last case, is then the only sign of success.
    dbaMerge(targetRef, frameRef, 2, nullptr, 0, &percent, nullptr);
    EXPECT_EQ(percent, 100u);
}
