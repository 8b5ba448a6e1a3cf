// LIN schedules and schedule entries, and the integer list text their
// frames are stored in.
#include "ReadFixture.h"
#include "database/propread/IntListText.h"

using namespace readtest;
using kelvorndb::IntListText;

namespace {

// Every test starts with one cluster and two schedules. The literal idCluster 1 in SetUp and the
// ROWID=1 in the tests stand for the first row inserted into each table, so a new insert placed
// ahead of these would redirect them.
class LinScheduleReadTest : public ReadTest {
protected:
    void SetUp() override {
        ReadTest::SetUp();
        cluster_ = insert("INSERT INTO tClusters(name,protocol) VALUES('Lin',2)");
        schedule_ = insert("INSERT INTO tSchedules(name,idCluster) VALUES('Normal',1)");
        other_ = insert("INSERT INTO tSchedules(name,idCluster) VALUES('Collisions',1)");
    }
    // columns and values are pasted in right after the three fixed ones, so each must begin with a
    // comma and both must list the same items in the same order, as in ",delay" with ",0.01". The
    // counter gives the entries the names E1, E2 and so on.
    uint32_t entry(uint32_t schedule, int tabPos, const std::string& columns = "", const std::string& values = "") {
        return insert("INSERT INTO tSchedEntrs(name,idSchedule,tabPos" + columns + ") VALUES('E" +
                      std::to_string(++n_) + "'," + std::to_string(schedule) + "," + std::to_string(tabPos) + values +
                      ")");
    }
    uint32_t cluster_ = 0, schedule_ = 0, other_ = 0;
    int n_ = 0;
};

TEST_F(LinScheduleReadTest, ScheduleValuesAndDefaults) {
    EXPECT_EQ(read<std::string>(schedule_, qvPropLINSched_Name), "Normal");
    EXPECT_EQ(read<std::string>(schedule_, qvPropLINSched_Comment), "");
    EXPECT_EQ(readRow(schedule_, qvPropLINSched_ClstRef), cluster_);
    // The insert gave no prio, yet the read succeeds with 42; once a value is stored, that value
    // is returned.
    EXPECT_EQ(read<uint32_t>(schedule_, qvPropLINSched_Priority), 42u);
    exec("UPDATE tSchedules SET prio=3,runMode=2 WHERE ROWID=1");
    EXPECT_EQ(read<uint32_t>(schedule_, qvPropLINSched_Priority), 3u);
    EXPECT_EQ(read<uint32_t>(schedule_, qvPropLINSched_RunMode), 2u);
    // The entry for position 2 is inserted first and so gets the lower row id. The list has to
    // come back by tabPos, which a read in row order would fail.
    const uint32_t second = entry(schedule_, 2);
    const uint32_t first = entry(schedule_, 1);
    EXPECT_EQ(readRows(schedule_, qvPropLINSched_Entries), (std::vector<uint32_t>{first, second}));
    // A cluster reference of 0 ends in code 1 here, while an entry whose schedule reference is 0
    // reports kelvornErrDbRowNotFound.
    exec("UPDATE tSchedules SET idCluster=0 WHERE ROWID=1");
    EXPECT_EQ(readCode(schedule_, qvPropLINSched_ClstRef), 1);  // internal error
}

TEST_F(LinScheduleReadTest, RunModeWithoutValueTellsWhetherTheScheduleResolvesCollisions) {
    // The entry sits in schedule_ and points at other_. Run mode 1 goes to the schedule pointed
    // at, not to the one holding the entry, and neither row has a stored runMode.
    entry(schedule_, 1, ",entryType,idColResTab", ",2," + std::to_string(other_));
    EXPECT_EQ(read<uint32_t>(other_, qvPropLINSched_RunMode), 1u);
    EXPECT_EQ(read<uint32_t>(schedule_, qvPropLINSched_RunMode), 0u);
}

TEST_F(LinScheduleReadTest, ConfigStatusReportsTheFirstIncompleteEntry) {
    entry(schedule_, 1, ",delay,entryType,frames", ",0.01,0,'1'");
    EXPECT_EQ(read<uint32_t>(schedule_, qvPropLINSched_ConfigStatus), 0u);
    // An entry of type 0 was complete with delay and frames; type 2 also needs an event id and a
    // collision schedule. The gaps are reported one at a time, in the order event id, collision
    // schedule, frames.
    const uint32_t eventEntry = entry(schedule_, 2, ",delay,entryType,frames", ",0.01,2,'1'");
    // The last undefined property outlasts the read that set it, so it is reset first; otherwise
    // an older id could satisfy the check.
    clearLastUndefined();
    EXPECT_EQ(static_cast<int32_t>(read<uint32_t>(schedule_, qvPropLINSched_ConfigStatus)), kelvornErrDbValueUndefined);
    EXPECT_EQ(lastUndefined(), qvPropLINSchedEntry_EventID);
    exec("UPDATE tSchedEntrs SET evFrmID=3 WHERE ROWID=" + std::to_string(eventEntry));
    // Read for its side effect on the last undefined property. The read itself still has to
    // succeed, because the error travels as the value.
    read<uint32_t>(schedule_, qvPropLINSched_ConfigStatus);
    EXPECT_EQ(lastUndefined(), qvPropLINSchedEntry_CollisionResSched);
    exec("UPDATE tSchedEntrs SET idColResTab=" + std::to_string(other_) + ",frames=NULL WHERE ROWID=" +
         std::to_string(eventEntry));
    EXPECT_EQ(static_cast<int32_t>(read<uint32_t>(schedule_, qvPropLINSched_ConfigStatus)), kelvornErrDbValueUndefined);
    EXPECT_EQ(lastUndefined(), qvPropLINSchedEntry_Frames);
    // The entry itself reads an empty frame list without an error.
    EXPECT_TRUE(readRows(eventEntry, qvPropLINSchedEntry_Frames).empty());
}

TEST_F(LinScheduleReadTest, EntryValues) {
    // The frame numbers are deliberately out of order: 3,7,5 must come back as stored, not sorted.
    const uint32_t row = entry(schedule_, 1, ",delay,evFrmID,frames,idColResTab",
                               ",0.02,7,'3,7,5'," + std::to_string(other_));
    EXPECT_EQ(read<double>(row, qvPropLINSchedEntry_Delay), 0.02);
    EXPECT_EQ(read<uint32_t>(row, qvPropLINSchedEntry_Type), 0u);
    EXPECT_EQ(read<uint32_t>(row, qvPropLINSchedEntry_EventID), 7u);
    EXPECT_EQ(readRows(row, qvPropLINSchedEntry_Frames), (std::vector<uint32_t>{3, 7, 5}));
    EXPECT_EQ(readRow(row, qvPropLINSchedEntry_CollisionResSched), other_);
    EXPECT_EQ(readRow(row, qvPropLINSchedEntry_Sched), schedule_);
    // The cluster is reached through the entry's schedule, which is why clearing idSchedule
    // further down makes both references fail.
    EXPECT_EQ(readRow(row, qvPropLINSchedEntry_ClusterRef), cluster_);

    const uint32_t bare = entry(schedule_, 2);
    // An absent collision schedule is a valid answer, row 0 with code 0, whereas an absent delay
    // or event id is an error.
    EXPECT_EQ(readRow(bare, qvPropLINSchedEntry_CollisionResSched), 0u);
    EXPECT_EQ(readCode(bare, qvPropLINSchedEntry_Delay), kelvornErrDbValueUndefined);
    EXPECT_EQ(readCode(bare, qvPropLINSchedEntry_EventID), kelvornErrDbValueUndefined);
    exec("UPDATE tSchedEntrs SET idSchedule=0 WHERE ROWID=" + std::to_string(bare));
    EXPECT_EQ(readCode(bare, qvPropLINSchedEntry_Sched), kelvornErrDbRowNotFound);
    EXPECT_EQ(readCode(bare, qvPropLINSchedEntry_ClusterRef), kelvornErrDbRowNotFound);
}

TEST_F(LinScheduleReadTest, NodeConfigurationBytesNeedAllEight) {
    // 261 is 256 + 5, so the fifth byte reads as 5: just the low eight bits of a column are kept,
    // and 255 still fits whole.
    const uint32_t row = entry(schedule_, 1, ",lncD1,lncD2,lncD3,lncD4,lncD5,lncD6,lncD7,lncD8",
                               ",1,2,3,4,261,6,7,255");
    EXPECT_EQ(read<std::vector<uint8_t>>(row, qvPropLINSchedEntry_NC_FF_DataBytes),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 255}));
    exec("UPDATE tSchedEntrs SET lncD5=NULL");
    EXPECT_EQ(readCode(row, qvPropLINSchedEntry_NC_FF_DataBytes), kelvornErrDbValueUndefined);
}

TEST(IntListTextTest, AppendStopsNearTheTextCapacity) {
    IntListText list(0, 2);
    EXPECT_EQ(list.textCapacity(), 28u);
    // Each value takes 11 characters. Two with a comma make 23, and a third would need 35, over
    // the capacity of 28, so the refused append must leave the text as it was.
    int appended = 0;
    while (list.append(-1000000000) == 0) ++appended;
    EXPECT_GE(std::strlen(list.text()), 17u);
    EXPECT_LE(std::strlen(list.text()), 28u);
    EXPECT_EQ(appended, 2);
    EXPECT_STREQ(list.text(), "-1000000000,-1000000000");

    IntListText wide(1, 100);
    EXPECT_EQ(wide.textCapacity(), 64u * 19u);
}

TEST(IntListTextTest, SetTextAndParse) {
    IntListText list(0, 2);
    // 29 characters are one more than fits. The text is refused whole and the list stays empty
    // instead of holding a cut copy.
    EXPECT_EQ(list.setText(std::string(29, '1').c_str()), kelvornErrInternal);
    EXPECT_STREQ(list.text(), "");
    // An empty item between commas counts as 0, a trailing comma adds nothing, and parsing stops
    // at two values, so "1,,2" yields 1 and 0.
    struct Case {
        const char* text;
        std::vector<int32_t> values;
    } cases[] = {
        {"1,,2", {1, 0}},  // capacity 2
        {"1,2,", {1, 2}},
        {"", {}},
        {"-4", {-4}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(list.setText(c.text), 0);
        uint32_t count = 0;
        const int32_t* values = list.parse(&count);
        EXPECT_EQ(std::vector<int32_t>(values, values + count), c.values) << c.text;
    }
    // With room for 64 values the same text yields its third value too, which shows that the
    // capacity made the cut above.
    IntListText roomy(0, 64);
    ASSERT_EQ(roomy.setText("1,,2"), 0);
    uint32_t count = 0;
    const int32_t* values = roomy.parse(&count);
    EXPECT_EQ(std::vector<int32_t>(values, values + count), (std::vector<int32_t>{1, 0, 2}));
}

}  // namespace
