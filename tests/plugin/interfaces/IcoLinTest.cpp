#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "plugin/interfaces/IcoIds.h"
#include "plugin/interfaces/cIcoLin.h"
#include "tests/plugin/hwaccess/FakeHardware.h"
#include "tests/plugin/interfaces/FakeDatabase.h"
#include "tests/plugin/interfaces/StartedMeanwhile.h"

namespace {

using namespace kelvrnpi;

// Database key under which the builder files the cluster's properties. Tests that pass 0 instead
// get a session without this cluster's configuration.
constexpr uint32_t kCluster = 0x00400001;
constexpr uint32_t kModeFrameInStream = 6;
constexpr uint32_t kModeFrameOutStream = 9;

// Builds a LIN cluster with frames, schedules and entries in the fake
// database.
class LinClusterBuilder {
public:
    // Syncing here stores empty frame and schedule lists, so both properties exist even for a test
    // that adds nothing. The tick is stored in seconds and uploaded in microseconds: 0.001 becomes
    // 1000.
    explicit LinClusterBuilder(keltest::FakeDatabase& db) : m_db(db) {
        m_db.Set(kCluster, qvPropClst_BaudRate, uint32_t{19200});
        m_db.Set(kCluster, qvPropClst_LINTick, 0.001);
        Sync();
    }

    // Returns a database reference, not the identifier: the first frame gets 0x00500001 whatever
    // its identifier is. Entries take these references, while uploads and GetSlotTime use the
    // identifier.
    uint32_t Frame(uint32_t identifier, uint32_t length = 8, uint32_t checksum = 1) {
        const uint32_t ref = 0x00500000 + static_cast<uint32_t>(m_frames.size()) + 1;
        // The offsets below must stay inside this buffer, as put does no bounds check. The last
        // word, at offset 100, ends exactly at byte 104.
        std::vector<uint8_t> record(104, 0);
        auto put = [&record](size_t offset, uint32_t word) { std::memcpy(record.data() + offset, &word, 4); };
        put(0, 2);
        put(8, identifier);
        put(24, length);
        put(100, checksum);
        m_db.values[{ref, qvPropInternalFrm_LayoutRecord}] = record;
        m_frames.push_back(ref);
        Sync();
        return ref;
    }

    // The default priority of 10 is acceptable for run mode 1, which refuses 0 and 255. A
    // schedule's position in order of creation, starting at 0, is the index seen in uploads and in
    // WriteState.
    uint32_t Schedule(const std::string& name, uint32_t runMode, uint32_t priority = 10) {
        const uint32_t ref = 0x00600000 + static_cast<uint32_t>(m_schedules.size()) + 1;
        m_db.SetText(ref, qvPropLINSched_Name, name);
        m_db.Set(ref, qvPropLINSched_RunMode, runMode);
        m_db.Set(ref, qvPropLINSched_Priority, priority);
        // Stores an empty entry list, so that a schedule to which no entry is added still has the
        // property.
        m_db.SetRefs(ref, qvPropLINSched_Entries, {});
        m_schedules.push_back(ref);
        Sync();
        return ref;
    }

    // Takes the reference returned by Schedule and appends the entry to that schedule's list, so
    // the order of calls is the order of slots. The delay is in seconds.
    uint32_t Entry(uint32_t schedule, uint32_t type, double delay, const std::vector<uint32_t>& frames) {
        const uint32_t ref = 0x00700000 + ++m_entryCount;
        m_db.Set(ref, qvPropLINSchedEntry_Type, type);
        m_db.Set(ref, qvPropLINSchedEntry_Delay, delay);
        m_db.SetRefs(ref, qvPropLINSchedEntry_Frames, frames);
        // The list is kept as raw bytes, four per reference. It is grown first and data() is
        // fetched afterwards, because resizing may move the buffer.
        auto& entries = m_db.values[{schedule, qvPropLINSched_Entries}];
        entries.resize(entries.size() + 4);
        std::memcpy(entries.data() + entries.size() - 4, &ref, 4);
        return ref;
    }

private:
    // Rewrites both cluster lists in full after each addition. Entry lists belong to the schedules
    // and are not touched, so frames and schedules can still be added after entries.
    void Sync() {
        m_db.SetRefs(kCluster, qvPropClst_FrmRefs, m_frames);
        m_db.SetRefs(kCluster, qvPropClst_LINSchedules, m_schedules);
    }
    // Not owned: the database must outlive the builder.
    keltest::FakeDatabase& m_db;
    std::vector<uint32_t> m_frames;
    std::vector<uint32_t> m_schedules;
    uint32_t m_entryCount = 0;
};

class IcoLinTest : public ::testing::Test {
protected:
    // The port holds a plain pointer while the fixture owns the fake. A test that replaces
    // hardware must set port->ico again.
    void SetUp() override { port->ico = hardware.get(); }

    // Configuration errors come back through status, not through the returned pointer. The
    // defaults give an input-stream session on the builder's cluster that does its own
    // configuring.
    std::unique_ptr<cIcoLin> Make(cEnsStatus& status, uint32_t mode = kModeFrameInStream, uint32_t cluster = kCluster,
                                  bool subordinate = false) {
        return std::make_unique<cIcoLin>(port, hardware, db, cluster, subordinate, mode, &status);
    }
    // The returned pointers refer into hardware->writes, so they must not be used after that list
    // is cleared or replaced.
    std::vector<const keltest::tPropertyWrite*> Writes(uint32_t id) const {
        std::vector<const keltest::tPropertyWrite*> found;
        for (const auto& w : hardware->writes)
            if (w.id == id) found.push_back(&w);
        return found;
    }

    std::shared_ptr<keltest::FakePort> port = std::make_shared<keltest::FakePort>();
    std::shared_ptr<keltest::FakeDob> hardware = std::make_shared<keltest::FakeDob>();
    std::shared_ptr<keltest::FakeDatabase> db = std::make_shared<keltest::FakeDatabase>();
    // Must stay declared after db: members are initialised in declaration order, and the builder
    // writes to the database in its constructor.
    LinClusterBuilder cluster{*db};
};

TEST_F(IcoLinTest, ConfiguringUploadsListsSchedulesFrameTableAndRateInOrder) {
    const uint32_t a = cluster.Frame(0x10, 2, 0);
    const uint32_t b = cluster.Frame(0x11, 4, 1);
    const uint32_t c = cluster.Frame(0x12, 8, 1);
    const uint32_t run = cluster.Schedule("Run", 0);
    cluster.Entry(run, kLinEntryUnconditional, 0.010, {b});
    cluster.Entry(run, kLinEntrySporadic, 0.005, {a, c});
    cluster.Entry(run, kLinEntrySporadic, 0.005, {c});

    cEnsStatus status;
    auto ico = Make(status);
    ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
    // Sporadic lists precede the schedule whose entries name them by index. The rate record comes
    // last, and configurations that fail on a bad schedule or entry do not write it.
    EXPECT_EQ(hardware->WrittenIds(),
              (std::vector<uint32_t>{qvPropClst_BaudRate, kHwLinTick, kHwLinSporadicList, kHwLinSporadicList,
                                     kHwLinSchedule, kHwLinFrameTable, kInterfaceRecordPropertyId}));
    for (const auto& w : hardware->writes) EXPECT_EQ(w.flag, kHwFlag);
    EXPECT_EQ(hardware->writes[0].Word(), 19200u);
    EXPECT_EQ(hardware->writes[1].Word(), 1000u);

    // A sporadic list is its index, a frame count and then the identifiers. Entry {a, c} gives 0,
    // 2, 0x10, 0x12, which is four words or 16 bytes.
    const auto lists = Writes(kHwLinSporadicList);
    EXPECT_EQ(lists[0]->bytes.size(), 16u);
    EXPECT_EQ((std::vector<uint32_t>{lists[0]->Word(0), lists[0]->Word(1), lists[0]->Word(2), lists[0]->Word(3)}),
              (std::vector<uint32_t>{0, 2, 0x10, 0x12}));
    EXPECT_EQ(lists[1]->Word(0), 1u);

    const auto* schedule = hardware->LastWrite(kHwLinSchedule);
    // Two header words are followed by three words for each entry, so the entries start at words
    // 2, 5 and 8.
    ASSERT_EQ(schedule->bytes.size(), 8u + 3 * 12);
    EXPECT_EQ(schedule->Word(0), 0u | (255u << 8));          // index 0, priority 255, run mode 0
    EXPECT_EQ(schedule->Word(1), (3u << 8) | (0u << 16) | 3u);  // 3 entries from 0 of 3
    // An entry's first word holds the type in the low two bits, then an identifier or list index
    // from bit 2, and the delay in microseconds from bit 8. The unconditional entry carries
    // identifier 0x11, whereas the sporadic ones carry list indexes 0 and 1.
    EXPECT_EQ(schedule->Word(2), 0u | (0x11u << 2) | (10000u << 8));
    EXPECT_EQ(schedule->Word(5), 1u | (0u << 2) | (5000u << 8));
    EXPECT_EQ(schedule->Word(8), 1u | (1u << 2) | (5000u << 8));

    // Cluster frames would be described only in mode 9 or without schedules:
    // here only the frames met in entries, each once, in meeting order.
    const auto* table = hardware->LastWrite(kHwLinFrameTable);
    ASSERT_EQ(table->bytes.size(), 12u);
    // Each table word packs the identifier, the length from bit 8 and the checksum setting at bit
    // 12. Frame 0x10 was built with checksum 0, so its word lacks that bit.
    EXPECT_EQ(table->Word(0), 0x11u | (4u << 8) | (1u << 12));
    EXPECT_EQ(table->Word(1), 0x10u | (2u << 8));
    EXPECT_EQ(table->Word(2), 0x12u | (8u << 8) | (1u << 12));
    EXPECT_EQ(hardware->LastWrite(kInterfaceRecordPropertyId)->Word(), 19200u);

    // The first element of a schedule's table is its run length in microseconds: 10000 + 5000 +
    // 5000 = 20000.
    EXPECT_EQ(ico->GetScheduleTables()[0][0], 20000u);
    EXPECT_EQ(ico->GetSlotTime(0x12), 10000u);  // two slots in a 20 ms run
    EXPECT_EQ(ico->GetSlotTime(0x11), 20000u);
}

// Covers the three run modes and the splitting of long schedules. Five blocks are expected: one
// for Idle, three for Big and one for Once.
TEST_F(IcoLinTest, ScheduleUploadsByRunModeAndSize) {
    const uint32_t frame = cluster.Frame(1);
    const uint32_t idle = cluster.Schedule("Idle", 2);
    for (int i = 0; i < 5; ++i) cluster.Entry(idle, kLinEntryUnconditional, 0.01, {frame});
    const uint32_t big = cluster.Schedule("Big", 0);
    for (int i = 0; i < 70; ++i) cluster.Entry(big, kLinEntryUnconditional, 0.001, {frame});
    const uint32_t once = cluster.Schedule("Once", 1, 7);
    cluster.Entry(once, kLinEntryUnconditional, 0.01, {frame});

    cEnsStatus status;
    auto ico = Make(status);
    ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
    const auto blocks = Writes(kHwLinSchedule);
    ASSERT_EQ(blocks.size(), 5u);
    // Run mode 2 uploads just the header: the total of 5 entries is stated, but the count carried
    // in this block is 0. Its priority is sent as 0 although the schedule was built with 10.
    EXPECT_EQ(blocks[0]->bytes.size(), 8u);
    EXPECT_EQ(blocks[0]->Word(0), 0u | (0u << 8) | (2u << 16));
    EXPECT_EQ(blocks[0]->Word(1), 5u);
    // Each row is entries in the block, first entry and total. At most 32 entries go into one
    // block here, so 70 are split into 32, 32 and 6, starting at 0, 32 and 64.
    const uint32_t chunks[3][3] = {{32, 0, 70}, {32, 32, 70}, {6, 64, 70}};
    for (int i = 0; i < 3; ++i) {
        const auto* block = blocks[1 + i];
        EXPECT_EQ(block->Word(0), 1u | (255u << 8));
        EXPECT_EQ(block->Word(1), (chunks[i][0] << 8) | (chunks[i][1] << 16) | chunks[i][2]);
        EXPECT_EQ(block->bytes.size(), 8u + 12u * chunks[i][0]);
    }
    // Run mode 1 keeps the priority from the database, here 7, while run mode 0 is sent with 255.
    EXPECT_EQ(blocks[4]->Word(0), 2u | (7u << 8) | (1u << 16));
    EXPECT_EQ(ico->GetScheduleNames(), "Idle,Big,Once");
    EXPECT_EQ(ico->GetCurrentSchedule(), 1u);  // 70 ms is the longest run
}

TEST_F(IcoLinTest, CurrentScheduleIsTheLongestAndWriteStateSwitchesIt) {
    const uint32_t f1 = cluster.Frame(0x21);
    const uint32_t f2 = cluster.Frame(0x22);
    const uint32_t shortOne = cluster.Schedule("Short", 0);
    cluster.Entry(shortOne, kLinEntryUnconditional, 0.010, {f1});
    const uint32_t longOne = cluster.Schedule("Long", 0);
    cluster.Entry(longOne, kLinEntryUnconditional, 0.005, {f2});
    cluster.Entry(longOne, kLinEntryUnconditional, 0.010, {f2});
    cluster.Entry(longOne, kLinEntryUnconditional, 0.005, {f1});

    cEnsStatus status;
    auto ico = Make(status);
    ASSERT_TRUE(status.IsEmpty());
    // Long runs for 5 + 10 + 5 = 20 ms against 10 ms for Short, so index 1 is selected without any
    // request.
    EXPECT_EQ(ico->GetCurrentSchedule(), 1u);
    // Slot time is the run length divided by the number of slots the frame has in the current
    // schedule. Frame 0x22 has two slots in 20000 microseconds, giving 10000, and 0x21 has one,
    // giving 20000. An identifier absent from the schedule gets 1000000.
    EXPECT_EQ(ico->GetSlotTime(0x22), 10000u);
    EXPECT_EQ(ico->GetSlotTime(0x21), 20000u);
    EXPECT_EQ(ico->GetSlotTime(0x30), 1000000u);

    hardware->writes.clear();
    const uint32_t first = 0;
    ico->WriteState(kStateLinSchedule, 4, &first, &status);
    ASSERT_TRUE(status.IsEmpty());
    // The master setting has to reach the hardware before the schedule request, so the order of
    // the two writes matters.
    EXPECT_EQ(hardware->WrittenIds(), (std::vector<uint32_t>{qvPropSession_IntfLINMaster, kStateLinSchedule}));
    // Slot times follow the switch at once: Short lasts 10 ms and contains just 0x21, so 0x22 now
    // falls back to 1000000.
    EXPECT_EQ(ico->GetSlotTime(0x21), 10000u);
    EXPECT_EQ(ico->GetSlotTime(0x22), 1000000u);

    hardware->writes.clear();
    hardware->SetInterfaceState(3);
    const uint16_t shortValue = 1;
    ico->WriteState(kStateLinScheduleMode, 2, &shortValue, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrBufferTooSmall);
    EXPECT_EQ(hardware->WrittenIds(), std::vector<uint32_t>{kStateLinScheduleMode});  // written, then refused
    // The refused value was 1, so index 0 shows that the session did not take over the short
    // write.
    EXPECT_EQ(ico->GetCurrentSchedule(), 0u);

    cEnsStatus other;
    ico->WriteState(0x00130082, 4, &first, &other);
    EXPECT_EQ(other.GetCode(), kelvornErrPropertyNotServed);
    const uint32_t outOfRange = 9;
    cEnsStatus far;
    ico->WriteState(kStateLinSchedule, 4, &outOfRange, &far);
    // Only indexes 0 and 1 exist. After a request for 9 no schedule applies, and even 0x21 gets
    // the fallback time.
    EXPECT_EQ(ico->GetSlotTime(0x21), 1000000u);
}

TEST_F(IcoLinTest, BadSchedulesAndEntriesFailTheConfiguration) {
    struct tCase {
        const char* name;
        std::function<void(LinClusterBuilder&)> build;
        int32_t code;
    };
    // Run mode 1 refuses both priorities that uploads use for the other modes, 0 and 255. The
    // delay case uses one valid frame, so the negative time is its sole defect, and the last case
    // names a reference that Frame did not create.
    const tCase cases[] = {
        {"priority 0 with run mode 1",
         [](LinClusterBuilder& c) { c.Schedule("S", 1, 0); }, kErrLinSchedulePriority},
        {"priority 255 with run mode 1",
         [](LinClusterBuilder& c) { c.Schedule("S", 1, 255); }, kErrLinSchedulePriority},
        {"unconditional entry with two frames",
         [](LinClusterBuilder& c) {
             const uint32_t f1 = c.Frame(1), f2 = c.Frame(2);
             c.Entry(c.Schedule("S", 0), kLinEntryUnconditional, 0.01, {f1, f2});
         },
         kErrLinUnconditionalFrames},
        {"unconditional entry without frames",
         [](LinClusterBuilder& c) { c.Entry(c.Schedule("S", 0), kLinEntryUnconditional, 0.01, {}); },
         kErrLinUnconditionalFrames},
        {"negative delay",
         [](LinClusterBuilder& c) {
             const uint32_t f = c.Frame(1);
             c.Entry(c.Schedule("S", 0), kLinEntryUnconditional, -1.0, {f});
         },
         kelvornErrBadArgument},
        {"frame without record",
         [](LinClusterBuilder& c) { c.Entry(c.Schedule("S", 0), kLinEntryUnconditional, 0.01, {0x00512345}); },
         kelvornErrFrameNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Builders add to what the database already holds, so each case needs its own database and
        // its own write record.
        auto fresh = std::make_shared<keltest::FakeDatabase>();
        LinClusterBuilder builder(*fresh);
        c.build(builder);
        auto hw = std::make_shared<keltest::FakeDob>();
        cEnsStatus status;
        cIcoLin ico(port, hw, fresh, kCluster, false, kModeFrameInStream, &status);
        EXPECT_EQ(status.GetCode(), c.code);
        // A rejected configuration must leave no rate record, since later sessions take that
        // record as the sign of a configured port.
        EXPECT_EQ(hw->CountWrites(kInterfaceRecordPropertyId), 0u);
    }
}

// The frames sharing an event slot must agree in length and checksum, and the collision schedule
// must belong to the cluster. Each failing case changes one of these against the matching one.
TEST_F(IcoLinTest, EventTriggeredEntriesNeedMatchingFramesAndACollisionSchedule) {
    struct tCase {
        const char* name;
        uint32_t length2;
        uint32_t checksum2;
        bool collisionKnown;
        int32_t code;
    };
    const tCase cases[] = {
        {"matching", 4, 1, true, 0},
        {"payload lengths differ", 8, 1, true, kErrLinEventPayloadLength},
        {"checksums differ", 4, 0, true, kErrLinEventChecksum},
        {"unknown collision schedule", 4, 1, false, kErrLinCollisionSchedule},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fresh = std::make_shared<keltest::FakeDatabase>();
        LinClusterBuilder builder(*fresh);
        const uint32_t f1 = builder.Frame(0x1A, 4, 1);
        const uint32_t f2 = builder.Frame(0x1B, c.length2, c.checksum2);
        const uint32_t main = builder.Schedule("Main", 0);
        const uint32_t resolve = builder.Schedule("Resolve", 1, 5);
        const uint32_t entry = builder.Entry(main, kLinEntryEventTriggered, 0.01, {f1, f2});
        fresh->Set(entry, qvPropLINSchedEntry_EventID, uint32_t{0x3C});
        // The database names the collision schedule by reference, while the upload uses its index.
        // Resolve is created second, so the list carries 1.
        fresh->Set(entry, qvPropLINSchedEntry_CollisionResSched, c.collisionKnown ? resolve : 0x00699999u);
        auto hw = std::make_shared<keltest::FakeDob>();
        cEnsStatus status;
        cIcoLin ico(port, hw, fresh, kCluster, false, kModeFrameInStream, &status);
        EXPECT_EQ(status.GetCode(), c.code);
        if (c.code != 0) continue;
        const auto* list = hw->LastWrite(kHwLinEventList);
        ASSERT_NE(list, nullptr);
        // The first frame's table word is 0x141A. The mask drops its low six bits, leaving 0x1400,
        // and the event identifier 0x3C takes their place. With collision index 1 from bit 16 the
        // whole word is 0x1143C.
        EXPECT_EQ(list->Word(0), 0x3Cu | (1u << 16) | ((0x1Au | (4u << 8) | (1u << 12)) & 0xFFC0u));
        EXPECT_EQ(list->Word(1), 2u);
        EXPECT_EQ(list->Word(2), 0x1Au);
        EXPECT_EQ(list->Word(3), 0x1Bu);
        EXPECT_EQ(hw->LastWrite(kHwLinSchedule)->Word(2), 2u | (0x3Cu << 2) | (10000u << 8));
        // After the run length, the table holds slot counts at position 1 + identifier. An event
        // slot counts for the event identifier as well as for its associated frames.
        EXPECT_EQ(ico.GetScheduleTables()[0][1 + 0x3C], 1u);
        EXPECT_EQ(ico.GetScheduleTables()[0][1 + 0x1B], 1u);
    }
}

TEST_F(IcoLinTest, NodeConfigurationEntryCarriesItsDataBytes) {
    const uint32_t s = cluster.Schedule("Diag", 0);
    const uint32_t entry = cluster.Entry(s, kLinEntryNodeConfiguration, 0.02, {});
    db->values[{entry, qvPropLINSchedEntry_NC_FF_DataBytes}] = {1, 2, 3, 4, 5, 6, 7, 8};
    cEnsStatus status;
    auto ico = Make(status);
    ASSERT_TRUE(status.IsEmpty());
    const auto* block = hardware->LastWrite(kHwLinSchedule);
    // Type 3 has no identifier, so bits 2 to 7 stay zero. The eight data bytes fill the entry's
    // other two words, lowest byte first.
    EXPECT_EQ(block->Word(2), 3u | (20000u << 8));
    EXPECT_EQ(block->Word(3), 0x04030201u);
    EXPECT_EQ(block->Word(4), 0x08070605u);
}

TEST_F(IcoLinTest, OutputStreamMakesAnIdlePortMasterAndLaterSessionsOnlyCheck) {
    cluster.Frame(0x05);
    cluster.Frame(0x06);
    cEnsStatus status;
    auto first = Make(status, kModeFrameOutStream);
    ASSERT_TRUE(status.IsEmpty());
    // Without schedules both cluster frames go into the table, four bytes each. The port is made
    // master before that table is written.
    EXPECT_EQ(hardware->WrittenIds(),
              (std::vector<uint32_t>{qvPropClst_BaudRate, kHwLinTick, qvPropSession_IntfLINMaster, kHwLinFrameTable,
                                     kInterfaceRecordPropertyId}));
    EXPECT_EQ(hardware->LastWrite(kHwLinFrameTable)->bytes.size(), 8u);

    hardware->writes.clear();
    // With the interface in state 3 and the first session's record still in the fake, a matching
    // session succeeds without writing anything.
    hardware->SetInterfaceState(3);
    cEnsStatus same;
    auto second = Make(same, kModeFrameOutStream);
    EXPECT_TRUE(same.IsEmpty());
    EXPECT_TRUE(hardware->writes.empty());

    // The record still says 19200, so a cluster now asking for 9600 conflicts, and the running
    // configuration stays as it was.
    db->Set(kCluster, qvPropClst_BaudRate, uint32_t{9600});
    cEnsStatus other;
    Make(other, kModeFrameOutStream);
    EXPECT_EQ(other.GetCode(), kelvornErrInterfaceConfigConflict);
    EXPECT_TRUE(hardware->writes.empty());
}

// Another program's session configured and started the interface while
// this one wrote its rate record: this session's rate is checked against
// the other's, as for a session that came second.
TEST_F(IcoLinTest, ASessionStartedDuringTheRecordWriteIsCheckedAgainst) {
    cluster.Frame(0x05);
    const struct {
        const char* name;
        uint32_t othersRate;
        bool conflict;
    } cases[] = {
        {"same rate", 19200, false},
        {"other rate", 9600, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigning hardware releases the previous fake, which leaves port->ico dangling until the
        // next statement. Both must be done before Make.
        hardware = std::make_shared<keltest::StartedMeanwhile>(c.othersRate);
        port->ico = hardware.get();
        cEnsStatus status;
        Make(status, kModeFrameOutStream);
        EXPECT_EQ(status.IsFatal(), c.conflict) << std::hex << status.GetCode();
        if (c.conflict) {
            EXPECT_EQ(status.GetCode(), kelvornErrInterfaceConfigConflict);
        }
        uint32_t record = 0;
        std::memcpy(&record, hardware->properties.at(kInterfaceRecordPropertyId).data(), sizeof record);
        // The 9600 case is the telling one: had this session's own 19200 been stored, the values
        // would differ.
        EXPECT_EQ(record, c.othersRate) << "the running interface's record was replaced";
    }
}

TEST_F(IcoLinTest, RefusedRateRecordIsAConflictAndSubordinatesConfigureNothing) {
    // The driver's refusal of the record must reach the caller as a configuration conflict, not as
    // the raw driver code.
    hardware->FailWrite(kInterfaceRecordPropertyId, kelvornDriverErrLockedWhileRunning);
    cEnsStatus status;
    Make(status);
    EXPECT_EQ(status.GetCode(), kelvornErrInterfaceConfigConflict);

    // A separate fake, so that its empty write list speaks for the subordinate session alone and
    // is not affected by the failure set up above.
    auto hw = std::make_shared<keltest::FakeDob>();
    cEnsStatus subordinate;
    cIcoLin ico(port, hw, db, 0, true, kModeFrameInStream, &subordinate);
    EXPECT_TRUE(subordinate.IsEmpty());
    EXPECT_TRUE(hw->writes.empty());
    EXPECT_EQ(db->locks, 1);  // only the configuring session locked the cluster
}

// Times are given in seconds as doubles and written as 32-bit microseconds. Refused values must
// not reach the hardware.
TEST_F(IcoLinTest, DiagnosticTimesAreMicrosecondsInRange) {
    cEnsStatus ok;
    auto ico = Make(ok, kModeFrameInStream, 0);
    ASSERT_TRUE(ok.IsEmpty());
    hardware->writes.clear();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double seconds;
        uint32_t size;
        int32_t code;  // 1: internal error
        uint32_t microseconds;
    } cases[] = {
        {0.05, 8, 0, 50000},
        {0.0000005, 8, 0, 1},
        {-1.0, 8, kelvornErrBadArgument, 0},
        {5000.0, 8, kelvornErrBadArgument, 0},
        {nan, 8, 1, 0},
        {0.05, 4, kelvornErrBufferTooSmall, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        hardware->writes.clear();
        cEnsStatus status;
        ico->SetProperty(kPropSessionIntfLinDiagStMin, c.size, &c.seconds, &status);
        EXPECT_EQ(status.GetCode(), c.code);
        if (c.code == 0) {
            ASSERT_EQ(hardware->WrittenIds(), std::vector<uint32_t>{kHwLinDiagStMin});
            EXPECT_EQ(hardware->writes[0].Word(), c.microseconds);
        } else {
            EXPECT_TRUE(hardware->writes.empty());
        }
    }
    const double p2 = 0.15;
    ico->SetProperty(kPropSessionIntfLinDiagP2Min, 8, &p2, &ok);
    double read = 0;
    ico->GetProperty(kPropSessionIntfLinDiagP2Min, 8, &read, &ok);
    EXPECT_DOUBLE_EQ(read, 0.15);
    cEnsStatus nullValue;
    ico->SetProperty(kPropSessionIntfLinDiagP2Min, 8, nullptr, &nullValue);
    EXPECT_EQ(nullValue.GetCode(), kelvornErrNullPointer);
}

TEST_F(IcoLinTest, BaudRateChangesTheRecordOnlyOnAnUnconfiguredPort) {
    cEnsStatus status;
    auto ico = Make(status, kModeFrameInStream, 0);
    hardware->writes.clear();
    // Removing the record makes the port look unconfigured, so the first rate request must create
    // it before setting the rate property.
    hardware->properties.erase(kInterfaceRecordPropertyId);
    const uint64_t rate = 19200;
    ico->SetProperty(qvPropSession_IntfBaudRate64, 8, &rate, &status);
    EXPECT_EQ(hardware->WrittenIds(),
              (std::vector<uint32_t>{kInterfaceRecordPropertyId, qvPropSession_IntfBaudRate}));
    hardware->writes.clear();
    const uint32_t other = 9600;
    ico->SetProperty(qvPropSession_IntfBaudRate, 4, &other, &status);
    // The record now exists, so a different rate changes the property alone.
    EXPECT_EQ(hardware->WrittenIds(), std::vector<uint32_t>{qvPropSession_IntfBaudRate});
    ASSERT_TRUE(status.IsEmpty());

    uint64_t wide = 0;
    // The 32-bit and 64-bit forms share one value: 9600 was set through the narrow form and is
    // read through the wide one.
    ico->GetProperty(qvPropSession_IntfBaudRate64, 8, &wide, &status);
    EXPECT_EQ(wide, 9600u);

    // One above the largest 32-bit value. When the same number is passed with size 4, the size
    // error is reported instead of the range error.
    const uint64_t huge = uint64_t{1} << 32;
    cEnsStatus tooBig;
    ico->SetProperty(qvPropSession_IntfBaudRate64, 8, &huge, &tooBig);
    EXPECT_EQ(tooBig.GetCode(), kelvornErrValueOutOfRange32);
    cEnsStatus tooShort;
    ico->SetProperty(qvPropSession_IntfBaudRate64, 4, &huge, &tooShort);
    EXPECT_EQ(tooShort.GetCode(), kelvornErrBufferTooSmall);

    hardware->properties.erase(kInterfaceRecordPropertyId);
    // The same driver refusal is reported in two ways: as a conflict while this session has not
    // started, and as a refused record once it has.
    hardware->FailWrite(kInterfaceRecordPropertyId, kelvornDriverErrLockedWhileRunning);
    cEnsStatus othersRun;
    ico->SetProperty(qvPropSession_IntfBaudRate, 4, &other, &othersRun);
    EXPECT_EQ(othersRun.GetCode(), kelvornErrInterfaceConfigConflict);
    cEnsStatus started;
    ico->Start(&started);
    ASSERT_TRUE(started.IsNonFatal());
    cEnsStatus refused;
    ico->SetProperty(qvPropSession_IntfBaudRate, 4, &other, &refused);
    EXPECT_EQ(refused.GetCode(), kErrInterfaceRecordRefused);
}

TEST_F(IcoLinTest, ScheduleNamesPropertyNeedsRoomForTheTerminator) {
    cluster.Schedule("A", 2);
    cluster.Schedule("Bc", 2);
    cEnsStatus status;
    auto ico = Make(status);
    uint32_t size = 0;
    ico->GetPropertySize(qvPropSession_IntfLINSchedNames, &size, &status);
    // Three letters and one comma, plus the terminator, make 5. A buffer of 4 is refused outright
    // and does not receive a shortened list.
    EXPECT_EQ(size, 5u);
    char names[5];
    ico->GetProperty(qvPropSession_IntfLINSchedNames, sizeof names, names, &status);
    EXPECT_STREQ(names, "A,Bc");
    ASSERT_TRUE(status.IsEmpty());
    ico->GetProperty(qvPropSession_IntfLINSchedNames, 4, names, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrBufferTooSmall);
    cEnsStatus nullBuffer;
    ico->GetProperty(qvPropSession_IntfLINSchedNames, 5, nullptr, &nullBuffer);
    EXPECT_EQ(nullBuffer.GetCode(), kelvornErrNullPointer);
}

TEST_F(IcoLinTest, StatesOfTheLinRecord) {
    cEnsStatus status;
    auto ico = Make(status, kModeFrameInStream, 0);
    // Lays out the fake state record: the 64-bit time at offset 8, the communication word at 16
    // and data bytes 0xA0 to 0xA7 from offset 20.
    hardware->SetStateValue<uint64_t>(8, 42);
    hardware->SetStateWord(16, (5u << 21) | (1u << 16));
    for (uint8_t i = 0; i < 8; ++i) hardware->SetStateValue<uint8_t>(20 + i, static_cast<uint8_t>(0xA0 + i));

    uint8_t comm[12] = {};
    int32_t fault = 0;
    ico->ReadState(kStateLinComm, sizeof comm, comm, &fault, &status);
    // The 5 stored from bit 21 of the word is added to the base 0x3FF63000. The next read returns
    // fault 0, though the test changes nothing in between.
    EXPECT_EQ(fault, 0x3FF63005);
    EXPECT_EQ(comm[7], 0xA7);
    EXPECT_EQ(comm[8], 0);  // at most 8 bytes
    uint8_t two[2] = {};
    ico->ReadState(kStateLinComm, 2, two, &fault, &status);
    EXPECT_EQ(two[1], 0xA1);
    EXPECT_EQ(fault, 0);
    uint64_t second = 0;
    // A null fault pointer is accepted for this state.
    ico->ReadState(kStateTimeSecond, 8, &second, nullptr, &status);
    EXPECT_EQ(second, 42u);
    EXPECT_TRUE(status.IsEmpty());
    ico->ReadState(kStateCanComm, 4, &second, nullptr, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrPropertyNotServed);
}

TEST_F(IcoLinTest, MasterSettingIsReadFromTheHardware) {
    cEnsStatus status;
    auto ico = Make(status, kModeFrameInStream, 0);
    EXPECT_FALSE(ico->IsMaster(&status));
    // Stored directly in the fake, behind the session's back. The changed answer shows that
    // IsMaster asks the hardware and does not rely on a remembered value.
    hardware->Store<uint32_t>(qvPropSession_IntfLINMaster, 1);
    EXPECT_TRUE(ico->IsMaster(&status));
    EXPECT_EQ(ico->GetFrameEntrySize(0x3F), 24u);
    EXPECT_EQ(ico->GetMaxPayloadLength(), 8u);
    EXPECT_EQ(ico->HasVariablePayload(), 0u);
}

}  // namespace
