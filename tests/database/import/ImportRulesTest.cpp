// The rules of the import interface: parents, numbering, timings, list and
// first-value rules, sizes and the failures a reader can run into.
#include <cstring>
#include <vector>

#include "database/core/DbCoreState.h"
#include "database/import/ImportInterface.h"
#include "database/objects/ModelFixture.h"

using namespace kelvorndb;

namespace {

// Drives the import interface one rule at a time and checks both the returned code and the rows it
// leaves. The inherited create, set and setText make the calls on db_, while value, column and
// count read the tables back with SQL. An import object id is the ROWID of the object's row, which
// is why the queries can select by it. Most tests start with a cluster, since frames, PDUs,
// connectors and schedule tables are created under one. Timings are the exception among objects:
// they get no row of their own but change the row of their PDU or frame.
class ImportRulesTest : public modeltest::ModelTest {
protected:
    // The parent id 0 goes with the type DATABASE, because the database itself has no row to name.
    ImportObjectId cluster(const char* name = "Bus") { return create(CLUSTER, name, DATABASE, 0); }
};

// Two kinds of refusal are kept apart: a known child type under the wrong parent gives
// kelvornErrDbWrongParentClass, while a type that cannot be created at all, or a parent id out of
// range, gives kelvornErrBadArgument. The last case uses a valid pair of types, so the id alone
// causes its refusal.
TEST_F(ImportRulesTest, ParentTypesAreChecked) {
    const ImportObjectId bus = cluster();
    const ImportObjectId frame = create(TRIGGERING, "F", CLUSTER, bus);
    struct Case {
        uint32_t type;
        uint32_t parentType;
        ImportObjectId parent;
        int32_t expected;
    } cases[] = {
        {SCHED_ENTRY, CLUSTER, bus, kelvornErrDbWrongParentClass},
        {TRIGGERING, DATABASE, 0, kelvornErrDbWrongParentClass},
        {SIGNAL, PDU, bus, kelvornErrDbWrongParentClass},
        {CYCLIC_TIMING, CLUSTER, bus, kelvornErrDbWrongParentClass},
        {22, CLUSTER, bus, kelvornErrBadArgument},
        {DATABASE, DATABASE, 0, kelvornErrBadArgument},
        {PDU_INST, TRIGGERING, 0x20000000, kelvornErrBadArgument},  // parent id beyond any row
    };
    for (const Case& c : cases) {
        ImportObjectId id = 77;
        EXPECT_EQ(CreateChildObject(&db_, c.type, "X", c.parentType, c.parent, &id), c.expected) << c.type;
    }
    // A refused call must not leave a half-made row. The single row in tTrigs is the frame created
    // above, so the refused TRIGGERING added none.
    EXPECT_EQ(count("tSchedEntrs") + count("tSignals") + count("tPDUInsts"), 0);
    EXPECT_EQ(count("tTrigs"), 1);
    (void)frame;
}

// A null index is a bad argument, whereas an index that names no open database gives
// kelvornErrDbNotOpen. Creation, property, link and value table calls are all checked for the
// second.
TEST_F(ImportRulesTest, DatabaseArgumentMustNameAnOpenDatabase) {
    ImportObjectId id = 0;
    EXPECT_EQ(CreateChildObject(nullptr, CLUSTER, "C", DATABASE, 0, &id), kelvornErrBadArgument);
    DbIndex closed(40);
    EXPECT_EQ(CreateChildObject(&closed, CLUSTER, "C", DATABASE, 0, &id), kelvornErrDbNotOpen);
    // Value and size fit this 16-bit property, so nothing but the database is left to refuse.
    uint16_t v = 1;
    EXPECT_EQ(importSetProperty(&closed, 1, IDIP_CLUSTER_CHANNELS_U16, &v, 2), kelvornErrDbNotOpen);
    EXPECT_EQ(Link(&closed, PDU, 1, PDU_INST, 1), kelvornErrDbNotOpen);
    EXPECT_EQ(importAddValueTable(&closed, 1, "0 off"), kelvornErrDbNotOpen);
}

// An entry created without a name gets one from its place in its table: the name counts from 1 and
// tabPos from 0, so the second entry of A is se2 at position 1.
TEST_F(ImportRulesTest, ScheduleEntriesAreNumberedPerTable) {
    const ImportObjectId bus = cluster();
    const ImportObjectId a = create(SCHED_TABLE, "A", CLUSTER, bus);
    const ImportObjectId b = create(SCHED_TABLE, "B", CLUSTER, bus);
    // Entries of A after B was created still count within A.
    for (int i = 0; i < 3; ++i) create(SCHED_ENTRY, nullptr, SCHED_TABLE, a);
    // B has no entries yet, so this one starts again at se1,0 although three entries were just
    // added to A.
    create(SCHED_ENTRY, nullptr, SCHED_TABLE, b);
    EXPECT_EQ(column("SELECT name||','||tabPos FROM tSchedEntrs WHERE idSchedule=" + std::to_string(a) +
                     " ORDER BY ROWID"),
              (std::vector<std::string>{"se1,0", "se2,1", "se3,2"}));
    EXPECT_EQ(value("SELECT name||','||tabPos FROM tSchedEntrs WHERE idSchedule=" + std::to_string(b)), "se1,0");
}

// Positions of PDU placements start at 1, unlike tabPos of schedule entries. The second placement
// in F1 gets 2, and the first in F2 gets 1 again.
TEST_F(ImportRulesTest, PduPositionsAreNumberedPerFrame) {
    const ImportObjectId bus = cluster();
    const ImportObjectId f1 = create(TRIGGERING, "F1", CLUSTER, bus);
    const ImportObjectId f2 = create(TRIGGERING, "F2", CLUSTER, bus);
    create(PDU_INST, nullptr, TRIGGERING, f1);
    create(PDU_INST, nullptr, TRIGGERING, f1);
    create(PDU_INST, nullptr, TRIGGERING, f2);
    EXPECT_EQ(column("SELECT idTrig||':'||pos FROM tPDUInsts ORDER BY ROWID"),
              (std::vector<std::string>{std::to_string(f1) + ":1", std::to_string(f1) + ":2",
                                        std::to_string(f2) + ":1"}));
}

// A new timing combines with the type already stored in tType. Alone, cyclic gives 0, event 1 and
// request 3. Cyclic and event give 4 in either order, but order matters with a request: cyclic
// then request gives 2, request then cyclic stays 3. Repeating cyclic leaves 0.
TEST_F(ImportRulesTest, TimingTypesCombine) {
    struct Case {
        std::vector<uint32_t> timings;
        const char* expected;
    } cases[] = {
        {{CYCLIC_TIMING}, "0"},
        {{EVENT_TIMING}, "1"},
        {{REQUEST_TIMING}, "3"},
        {{CYCLIC_TIMING, EVENT_TIMING}, "4"},
        {{EVENT_TIMING, CYCLIC_TIMING}, "4"},
        {{CYCLIC_TIMING, REQUEST_TIMING}, "2"},
        {{EVENT_TIMING, REQUEST_TIMING}, "3"},
        {{CYCLIC_TIMING, CYCLIC_TIMING}, "0"},
        {{REQUEST_TIMING, CYCLIC_TIMING}, "3"},
    };
    const ImportObjectId bus = cluster();
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "P" + std::to_string(n++);
        const ImportObjectId pdu = create(PDU, name.c_str(), CLUSTER, bus);
        // Creating a timing returns the id of the PDU itself, since the timing is stored in the
        // columns of that row.
        for (uint32_t timing : c.timings) EXPECT_EQ(create(timing, nullptr, PDU, pdu), pdu);
        EXPECT_EQ(value("SELECT tType FROM tPDUs WHERE ROWID=" + std::to_string(pdu)), c.expected) << name;
    }
}

// txTime holds the transmit time and txTmOut the time with its tolerance added. The steps depend
// on order, because a tolerance is applied to the time range set just before it.
TEST_F(ImportRulesTest, TransmitTimesAndTolerances) {
    const ImportObjectId bus = cluster();
    // Gives a new PDU a cyclic timing and a time range. The cyclic timing's id equals the PDU's,
    // so the property can be set on pdu directly.
    auto pduWithTime = [&](const char* name, double time) {
        const ImportObjectId pdu = create(PDU, name, CLUSTER, bus);
        create(CYCLIC_TIMING, nullptr, PDU, pdu);
        EXPECT_EQ(set<double>(pdu, IDIP_CYCT_TIME_RANGE_VALUE_F64, time), 0);
        return pdu;
    };
    // A negative time is accepted but stored as zero, so -5.0 reads back as 0.0.
    const ImportObjectId negative = pduWithTime("Negative", -5.0);
    EXPECT_EQ(value("SELECT txTime FROM tPDUs WHERE ROWID=" + std::to_string(negative)), "0.0");

    const ImportObjectId absolute = pduWithTime("Absolute", 10.0);
    // An absolute tolerance is added to the time: 10.0 + 2.5 = 12.5.
    EXPECT_EQ(set<double>(absolute, IDIP_CYCT_TR_ABS_TOLERANCE_F64, 2.5), 0);
    EXPECT_EQ(value("SELECT txTmOut FROM tPDUs WHERE ROWID=" + std::to_string(absolute)), "12.5");

    const ImportObjectId relative = pduWithTime("Relative", 10.0);
    // A relative tolerance is a percentage of the time: 10.0 plus 10 percent of it is 11.0.
    EXPECT_EQ(set<int16_t>(relative, IDIP_CYCT_TR_REL_TOLERANCE_I16, 10), 0);
    EXPECT_EQ(value("SELECT txTmOut FROM tPDUs WHERE ROWID=" + std::to_string(relative)), "11.0");

    // A tolerance needs a time range in front, for the same object.
    EXPECT_EQ(set<double>(relative, IDIP_CYCT_TR_ABS_TOLERANCE_F64, 1.0), kelvornErrInternal);
    // The latest time range now belongs to Other, so a tolerance for relative is still refused
    // although its row has a txTime.
    const ImportObjectId other = pduWithTime("Other", 4.0);
    EXPECT_EQ(set<double>(relative, IDIP_CYCT_TR_ABS_TOLERANCE_F64, 1.0), kelvornErrInternal);
    (void)other;

    // An event time fills only an unset time; a response time overrides on a request timing.
    const ImportObjectId request = create(PDU, "Request", CLUSTER, bus);
    create(REQUEST_TIMING, nullptr, PDU, request);
    // The first debounce time fills the unset txTime. The second call also returns 0 but leaves
    // 2.0 in place, and the response time below then replaces it with 7.0.
    EXPECT_EQ(set<double>(request, IDIP_EVT_DEBOUNCE_TIME_F64, 2.0), 0);
    EXPECT_EQ(set<double>(request, IDIP_EVT_DEBOUNCE_TIME_F64, 3.0), 0);
    EXPECT_EQ(value("SELECT txTime FROM tPDUs WHERE ROWID=" + std::to_string(request)), "2.0");
    EXPECT_EQ(set<double>(request, IDIP_REQ_RESPONSE_TIME_F64, 7.0), 0);
    EXPECT_EQ(value("SELECT txTime FROM tPDUs WHERE ROWID=" + std::to_string(request)), "7.0");
}

// A tolerance on a frame returns 0, so a reader that stops on errors goes on. The frame keeps type
// 0 and its time of 0.1, without 0.01 added.
TEST_F(ImportRulesTest, ToleranceOnAFrameStoresNothingAndKeepsTheImportGoing) {
    const ImportObjectId bus = cluster();
    const ImportObjectId frame = create(TRIGGERING, "F", CLUSTER, bus);
    create(CYCLIC_TIMING, nullptr, TRIGGERING, frame);
    EXPECT_EQ(set<double>(frame, IDIP_CYCT_TIME_RANGE_VALUE_F64, 0.1), 0);
    EXPECT_EQ(set<double>(frame, IDIP_CYCT_TR_ABS_TOLERANCE_F64, 0.01), 0);
    EXPECT_EQ(value("SELECT tType||','||txTime FROM tTrigs"), "0,0.1");
}

// Absolute timing values go straight onto the frame's row. Slot ids collect into a list, while the
// base cycle keeps the first value given.
TEST_F(ImportRulesTest, AbsoluteTimingListsAndFirstValues) {
    const ImportObjectId bus = cluster();
    const ImportObjectId frame = create(TRIGGERING, "F", CLUSTER, bus);
    for (int16_t slot : {1, 2, 3, 4}) EXPECT_EQ(set<int16_t>(frame, IDIP_AT_SLOT_ID_I16, slot), 0);
    // The list takes four slots. A fifth gives 1001 and leaves the text at 1,2,3,4.
    EXPECT_EQ(set<int16_t>(frame, IDIP_AT_SLOT_ID_I16, 5), 1001);
    EXPECT_EQ(value("SELECT slotIDs FROM tTrigs"), "1,2,3,4");
    EXPECT_EQ(set<int16_t>(frame, IDIP_AT_BASE_CYCLE_I16, 2), 0);
    // Repeating the stored value is accepted, and a different one gives 1001 with the first value
    // kept.
    EXPECT_EQ(set<int16_t>(frame, IDIP_AT_BASE_CYCLE_I16, 2), 0);
    EXPECT_EQ(set<int16_t>(frame, IDIP_AT_BASE_CYCLE_I16, 3), 1001);
    EXPECT_EQ(value("SELECT basCyc FROM tTrigs"), "2");
    EXPECT_EQ(set<int16_t>(frame, IDIP_AT_CYCLE_COUNTER_I16, 1), kelvornErrBadArgument);
    // An id within the range but without a row gives kelvornErrDbRowNotFound, not a silent update
    // of nothing.
    EXPECT_EQ(set<int16_t>(frame + 100, IDIP_AT_SLOT_ID_I16, 1), kelvornErrDbRowNotFound);
}

// 64-bit values are split over two 32-bit columns, and some other values are changed on their way
// into the row, so what is read back need not equal what was set.
TEST_F(ImportRulesTest, SplitValuesAndScaledValues) {
    const ImportObjectId bus = cluster();
    EXPECT_EQ(set<uint32_t>(bus, IDIP_CLUSTER_SPEED_U32, 500000), 0);
    EXPECT_EQ(value("SELECT speedL||','||speedH FROM tClusters"), "500000,0");
    // 2^32 + 2 splits into a high half of 1 and a low half of 2. The 32-bit property above writes
    // 0 into the high half, so an old high half cannot linger.
    EXPECT_EQ(set<uint64_t>(bus, IDIP_CLUSTER_SPEED_U64, (uint64_t{1} << 32) | 2), 0);
    EXPECT_EQ(value("SELECT speedL||','||speedH FROM tClusters"), "2,1");
    EXPECT_EQ(set<uint64_t>(bus, IDIP_CLUSTER_CAN_FD_SPEED_U64, 2000000), 0);
    EXPECT_EQ(value("SELECT canFDspeedL||','||canFDspeedH FROM tClusters"), "2000000,0");
    // The column is a flag: 5 is stored as 1.
    EXPECT_EQ(set<int16_t>(bus, IDIP_CLUSTER_BIT_ORDER_HIGH_LOW_I16, 5), 0);
    EXPECT_EQ(value("SELECT bitOrderDecr FROM tClusters"), "1");
    const ImportObjectId con = create(CONNECTOR, nullptr, CLUSTER, bus);
    // The upper four bytes, 5, go to j1939NameH and the lower four, 7, to j1939NameL.
    EXPECT_EQ(set<uint64_t>(con, IDIP_CON_J1939_NAME_U64, 0x0000000500000007ull), 0);
    EXPECT_EQ(value("SELECT j1939NameH||','||j1939NameL FROM tConnectors"), "5,7");
    // 0x80 must be read as unsigned, as a signed byte would store -128 in place of 128.
    EXPECT_EQ(set<uint8_t>(con, IDIP_CON_J1939_ADDR_U8, 0x80), 0);
    EXPECT_EQ(value("SELECT j1939Addr FROM tConnectors"), "128");
    const ImportObjectId frame = create(TRIGGERING, "F", CLUSTER, bus);
    // Zero is not stored as it is: syncStartUp receives 3.
    EXPECT_EQ(set<int16_t>(frame, IDIP_TRIG_IS_STARTUP_SYNC_I16, 0), 0);
    EXPECT_EQ(value("SELECT syncStartUp FROM tTrigs"), "3");
    // The identifier keeps its sign, so -1 does not turn into 4294967295.
    EXPECT_EQ(set<int32_t>(frame, IDIP_TRIG_IDENTIFIER_I32, -1), 0);
    EXPECT_EQ(value("SELECT identifier FROM tTrigs"), "-1");
}

TEST_F(ImportRulesTest, SizesAreChecked) {
    const ImportObjectId bus = cluster();
    const ImportObjectId con = create(CONNECTOR, nullptr, CLUSTER, bus);
    // Each case passes this same eight-byte value. No case claims more than 8 bytes, so a call
    // that trusts the size still reads within it.
    const uint64_t eight = 8;
    struct Case {
        ImportObjectId id;
        uint32_t property;
        uint64_t size;
        int32_t expected;
    } cases[] = {
        {bus, IDIP_CLUSTER_CHANNELS_U16, 4, kelvornErrBadArgument},
        {bus, IDIP_CLUSTER_SPEED_U32, 8, kelvornErrBadArgument},
        {bus, IDIP_CLUSTER_FLX_MACROTICK_F64, 4, kelvornErrBadArgument},
        {con, IDIP_CON_J1939_ADDR_U8, 2, kelvornErrBadArgument},
        {con, IDIP_CON_J1939_NAME_U64, 4, kelvornErrBadArgument},
        // Entries without an exact size still need the bytes they read.
        {con, IDIP_CON_DEC_CORR_U32, 2, kelvornErrBadArgument},
        {con, IDIP_CON_DEC_CORR_U32, 8, 0},
        {bus, 0x2002F, 4, kelvornErrBadArgument},
        {bus, 0xE0001, 4, kelvornErrBadArgument},
        {bus, IDIP_CLUSTER_PROT_VERSION_STR, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(importSetProperty(&db_, c.id, c.property, &eight, c.size), c.expected) << std::hex << c.property;
    // The size is right for a 16-bit property, which leaves the null pointer as the reason for the
    // refusal.
    EXPECT_EQ(importSetProperty(&db_, bus, IDIP_CLUSTER_CHANNELS_U16, nullptr, 2), kelvornErrBadArgument);
}

// Quotes, semicolons and dashes must reach the table as plain text and not act as SQL.
TEST_F(ImportRulesTest, TextsKeepEveryCharacterAndStayWithinTheirSize) {
    const ImportObjectId bus = cluster("It's");
    EXPECT_EQ(value("SELECT name FROM tClusters"), "It's");
    // 0xFFFF bytes, 65535, is the longest text accepted. One more character makes the size
    // 0x10000, and the call is refused.
    std::string comment(0xFFFF, 'c');
    EXPECT_EQ(importSetProperty(&db_, bus, IDIP_CLUSTER_COMMENT_STR, comment.c_str(), 0xFFFF), 0);
    EXPECT_EQ(value("SELECT length(comment) FROM tClusters"), "65535");
    comment.push_back('d');
    EXPECT_EQ(importSetProperty(&db_, bus, IDIP_CLUSTER_COMMENT_STR, comment.c_str(), 0x10000), kelvornErrBadArgument);
    // A text without its NUL inside the size is cut at the size.
    EXPECT_EQ(importSetProperty(&db_, bus, IDIP_CLUSTER_COMMENT_STR, "a'b;--xyz", 5), 0);
    EXPECT_EQ(value("SELECT comment FROM tClusters"), "a'b;-");
}

// Covers the frame list of a schedule entry and the byte arrays that are spread over the lncD
// columns.
TEST_F(ImportRulesTest, ScheduleEntryFramesAndDataBytes) {
    const ImportObjectId bus = cluster();
    const ImportObjectId table = create(SCHED_TABLE, "T", CLUSTER, bus);
    const ImportObjectId entry = create(SCHED_ENTRY, nullptr, SCHED_TABLE, table);
    // Seventy ids are offered, but 64 are kept and the call still returns 0. As ids[i] is i + 1,
    // the list has 63 commas and ends with 64.
    std::vector<uint64_t> ids(70);
    for (size_t i = 0; i < ids.size(); ++i) ids[i] = i + 1;
    EXPECT_EQ(importSetProperty(&db_, entry, IDIP_SCHED_ENTRY_TRIGS_IOIDS, ids.data(), ids.size() * 8), 0);
    const std::string frames = value("SELECT frames FROM tSchedEntrs");
    EXPECT_EQ(std::count(frames.begin(), frames.end(), ','), 63);
    EXPECT_EQ(frames.substr(frames.rfind(',') + 1), "64");

    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // One call fills eight columns, byte 1 in lncD1 up to byte 8 in lncD8, so joining the columns
    // gives 12345678.
    EXPECT_EQ(importSetProperty(&db_, entry, IDIP_SCHED_ENTRY_FF_D1_D8_U8P, bytes, 8), 0);
    EXPECT_EQ(value("SELECT lncD1||lncD2||lncD3||lncD4||lncD5||lncD6||lncD7||lncD8 FROM tSchedEntrs"), "12345678");
    // The five-byte property needs both a pointer and all five bytes: null with the right size is
    // refused, and so is a valid pointer with size 3.
    EXPECT_EQ(importSetProperty(&db_, entry, IDIP_SCHED_ENTRY_CCN_D1_D5_U8P, nullptr, 5), kelvornErrBadArgument);
    EXPECT_EQ(importSetProperty(&db_, entry, IDIP_SCHED_ENTRY_CCN_D1_D5_U8P, bytes, 3), kelvornErrBadArgument);
}

// Creating a multiplexer makes a placement marked isMux together with its signal and coding. The
// properties then go through the one multiplexer id to three tables: start bit to tSigInsts,
// comment to tSignals, bit count to tCodings.
TEST_F(ImportRulesTest, MultiplexerAndItsSignalRows) {
    const ImportObjectId bus = cluster();
    const ImportObjectId pdu = create(PDU, "P", CLUSTER, bus);
    const ImportObjectId mux = create(MULTIPLEXER, "Mode", PDU, pdu);
    EXPECT_EQ(set<uint32_t>(mux, IDIP_MUX_SW_NUM_BITS_U32, 4), 0);
    EXPECT_EQ(setText(mux, IDIP_MUX_COMMENT_STR, "switch"), 0);
    EXPECT_EQ(set<uint16_t>(mux, IDIP_MUX_SW_START_BIT_U16, 8), 0);
    EXPECT_EQ(value("SELECT tSigInsts.isMux||','||tSigInsts.bitPos||','||tSignals.name||','||tSignals.comment||','||"
                    "tCodings.bitLen FROM tSigInsts JOIN tSignals ON tSignals.ROWID=idSig "
                    "JOIN tCodings ON tCodings.ROWID=idCod"),
              "1,8,Mode,switch,4");
    const ImportObjectId sub = create(SUB_FRAME, "Page1", PDU, pdu);
    EXPECT_EQ(set<uint32_t>(sub, IDIP_SUBF_SWITCH_CODE_U32, 1), 0);
    const ImportObjectId inst = create(SIG_INST, nullptr, PDU, pdu);
    // Linking a placement to a subframe stores the subframe's id in the placement's idSubFrm.
    EXPECT_EQ(Link(&db_, SIG_INST, inst, SUB_FRAME, sub), 0);
    EXPECT_EQ(value("SELECT idSubFrm FROM tSigInsts WHERE ROWID=" + std::to_string(inst)), std::to_string(sub));
    EXPECT_EQ(set<uint32_t>(inst + 50, IDIP_MUX_SW_NUM_BITS_U32, 4), kelvornErrDbRowNotFound);
}

TEST_F(ImportRulesTest, LinkAcceptsOnlyItsPairs) {
    const ImportObjectId bus = cluster();
    const ImportObjectId con1 = create(CONNECTOR, nullptr, CLUSTER, bus);
    // Creating an ECU under a connector stores it in that connector's idECU, so with the link
    // below two connectors refer to one ECU row.
    const ImportObjectId ecu = create(ECU, "E", CONNECTOR, con1);
    const ImportObjectId bus2 = cluster("Bus2");
    const ImportObjectId con2 = create(CONNECTOR, nullptr, CLUSTER, bus2);
    EXPECT_EQ(Link(&db_, ECU, ecu, CONNECTOR, con2), 0);  // one ECU in two clusters
    EXPECT_EQ(value("SELECT COUNT(*) FROM tConnectors WHERE idECU=" + std::to_string(ecu)), "2");
    // ECU can be linked, though not to a cluster, which gives the parent class error. CLUSTER
    // cannot be linked at all and gives a bad argument.
    EXPECT_EQ(Link(&db_, ECU, ecu, CLUSTER, bus), kelvornErrDbWrongParentClass);
    EXPECT_EQ(Link(&db_, CLUSTER, bus, DATABASE, 0), kelvornErrBadArgument);
    EXPECT_EQ(Link(&db_, ECU, 0x20000000, CONNECTOR, con1), kelvornErrBadArgument);
}

TEST_F(ImportRulesTest, RowIdsBeyondTheLimitFailWithTheIdWritten) {
    // SQLite gives a new row the highest ROWID plus one, so planting the last allowed id makes the
    // next insert receive 536870912, or 0x20000000.
    exec("INSERT INTO tClusters(ROWID,name) VALUES(536870911,'Last')");  // 0x1FFFFFFF
    ImportObjectId id = 0;
    EXPECT_EQ(CreateChildObject(&db_, CLUSTER, "Over", DATABASE, 0, &id), kelvornErrInternal);
    // The out parameter receives the id that was too high even though the call fails, so a caller
    // must look at the status before using it.
    EXPECT_EQ(id, 0x20000000u);
}

// The last argument of importAddAttribute ends up in isDef. A null value is stored as SQL NULL,
// not as empty text.
TEST_F(ImportRulesTest, AttributesEnumerationsAndValueTables) {
    const ImportObjectId bus = cluster();
    const ImportObjectId frame = create(TRIGGERING, "F", CLUSTER, bus);
    EXPECT_EQ(importAddAttribute(&db_, CLUSTER, bus, "BusType", "CAN", 1), 0);
    EXPECT_EQ(importAddAttribute(&db_, TRIGGERING, frame, "Cycle", nullptr, 0), 0);
    EXPECT_EQ(importAddAttribute(&db_, PDU, frame, "Ignored", "x", 0), 0);
    // An attribute name may have 128 characters, and 129 are refused.
    EXPECT_EQ(importAddAttribute(&db_, CLUSTER, bus, std::string(129, 'n').c_str(), "v", 0), kelvornErrBadArgument);
    EXPECT_EQ(importAddAttribute(&db_, CLUSTER, bus, std::string(128, 'n').c_str(), "v", 0), 0);
    EXPECT_EQ(importAddAttributeEnum(&db_, ECU, "Kind", "a,b"), 0);
    EXPECT_EQ(importAddAttributeEnum(&db_, SUB_FRAME, "Other", "x"), 0);
    // No placement 7 was created here, so the value table is stored without a check that its owner
    // exists.
    EXPECT_EQ(importAddValueTable(&db_, 7, "0 \"off\" 1 \"on\""), 0);
    // The cluster attributes come first in the union, so element 0 is BusType with its isDef of 1.
    EXPECT_EQ(column("SELECT name||'='||IFNULL(value,'NULL')||','||isDef FROM tCluAttrs UNION ALL "
                     "SELECT name||'='||IFNULL(value,'NULL')||','||isDef FROM tFrmAttrs")[0],
              "BusType=CAN,1");
    EXPECT_EQ(value("SELECT IFNULL(value,'NULL') FROM tFrmAttrs"), "NULL");
    // The enumeration for ECU is stored with type 327680, while the one for SUB_FRAME is accepted
    // and stored with type 0.
    EXPECT_EQ(column("SELECT type FROM tAttrEnums ORDER BY ROWID"), (std::vector<std::string>{"327680", "0"}));
    EXPECT_EQ(value("SELECT idSigInst||':'||vtable FROM tVTables"), "7:0 \"off\" 1 \"on\"");
}

}  // namespace
