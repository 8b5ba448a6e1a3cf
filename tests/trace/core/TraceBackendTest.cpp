// The memory and direct-write back ends, read back through the trace log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "trace/TraceLogReader.h"
#include "trace/backend/cEnsTraceFile.h"
#include "trace/backend/cEnsTraceLog.h"
#include "trace/backend/cEnsTraceMemory.h"
#include "TraceRecords.h"

using namespace nVORNTRACE000;
using tracetest::MakeRecord;

namespace {

// dir_ has to stay declared before log_, because members are initialised in declaration order and
// log_ is built from it. log_ names index 0, the name the direct-write tests find the log under
// even after it has started over.
class TraceBackendTest : public ::testing::Test {
protected:
    keltest::TempDir dir_;
    std::string log_ = dir_.file("vornTraceLog_0.txt");

    // Reads the file afresh on each call, so a test can look at the log between two steps.
    // ReadSlots stops at the first slot whose record line can't be parsed, so a pending slot with
    // empty columns ends the list early and hides what follows it.
    std::vector<tracetest::tLogRecord> Slots() const {
        return tracetest::ReadSlots(keltest::readFile(log_));
    }
    // The tests number their records through id2, so this list shows which records reached the log
    // and in what order.
    static std::vector<uint32_t> Ids(const std::vector<tracetest::tLogRecord>& slots) {
        std::vector<uint32_t> ids;
        for (const auto& s : slots) ids.push_back(s.id2);
        return ids;
    }
};

// Begins and ends one record as the engine does.
void Trace(iEnsTraceBackend& backend, tEnsTraceRecord& record) {
    // Begin leaves the place it chose in record.slot and End finds it again from there, so both
    // calls need the same record object. MakeRecord leaves finished at 0, which the log prints as
    // pending, hence the flag is set before End.
    backend.Begin(&record);
    record.finished = 1;
    backend.End(&record);
}

// With depth 3, record i lands in entry (i - 1) % 3: record 4 replaces 1 in entry 0 and record 5
// replaces 2 in entry 1, while 3 stays in entry 2. Once the ring has wrapped, the oldest record
// sits in the entry that would be overwritten next, so the flush starts at entry 2 and gives 3, 4,
// 5.
TEST_F(TraceBackendTest, MemoryRingKeepsTheLastRecordsAndFlushWritesThemOldestFirst) {
    nKELAPAL000::tStatus status;
    cEnsTraceMemory memory(3, status, dir_.path());
    ASSERT_FALSE(status.IsFatal());

    std::vector<tEnsTraceRecord> records;
    for (uint32_t i = 1; i <= 5; ++i) records.push_back(MakeRecord(1, 0, i, "Call"));
    for (auto& r : records) Trace(memory, r);

    EXPECT_EQ(memory.Entry(0).id2, 4u);
    EXPECT_EQ(memory.Entry(1).id2, 5u);
    EXPECT_EQ(memory.Entry(2).id2, 3u);
    EXPECT_TRUE(memory.Wrapped());
    EXPECT_FALSE(std::filesystem::exists(log_));  // nothing written before a flush

    memory.Flush();
    const auto slots = Slots();
    EXPECT_EQ(Ids(slots), (std::vector<uint32_t>{3, 4, 5}));
    EXPECT_EQ(keltest::readFile(log_).size(), 286u + 3 * 1024);
    // A flush also resets the ring, so the next record starts a new round and isn't taken for a
    // wrapped one.
    EXPECT_EQ(memory.Count(), 0);
    EXPECT_FALSE(memory.Wrapped());
}

// A record takes its ring entry at Begin, so the flush writes two slots although only one record
// has ended.
TEST_F(TraceBackendTest, MemoryFlushShowsARunningRecordAsPending) {
    nKELAPAL000::tStatus status;
    cEnsTraceMemory memory(4, status, dir_.path());
    tEnsTraceRecord done = MakeRecord(1, 0, 1, "Done");
    tEnsTraceRecord running = MakeRecord(1, 0, 2, "Running");
    Trace(memory, done);
    memory.Begin(&running);
    memory.Flush();

    // The raw text is examined here because ReadSlot rejects a record line with empty columns, so
    // Slots() would report only the first record.
    const std::string log = keltest::readFile(log_);
    ASSERT_EQ(log.size(), 286u + 2 * 1024);
    tracetest::tLogRecord first;
    ASSERT_TRUE(tracetest::ReadSlot(log, 0, first));
    EXPECT_FALSE(first.pending);
    EXPECT_EQ(first.function, "Done");
    // The running record's entry never held a finished record: its columns
    // are empty, its parameters replaced by the marker.
    const std::string second = log.substr(286 + 1024, 1024);
    EXPECT_NE(second.find("\n***PENDING***"), std::string::npos) << second;
}

// Begin only claims the entry and the columns are filled in at End. With depth 1 the running
// record claims the entry that "Before" filled, so the log shows the pending marker under the
// columns of the earlier record. Don't take the columns of a pending slot written from memory for
// those of the running call.
TEST_F(TraceBackendTest, MemoryFlushShowsARunningRecordInAReusedEntryAsPending) {
    nKELAPAL000::tStatus status;
    cEnsTraceMemory memory(1, status, dir_.path());
    tEnsTraceRecord before = MakeRecord(1, 0, 1, "Before");
    Trace(memory, before);
    tEnsTraceRecord running = MakeRecord(1, 0, 2, "Running");
    memory.Begin(&running);
    memory.Flush();
    const auto slots = Slots();
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_TRUE(slots[0].pending);
    EXPECT_EQ(slots[0].function, "Before");  // the entry's earlier columns
}

// A slow call can outlive its ring entry. By the time "Old" ends, entry 0 belongs to record 3, and
// copying "Old" there would destroy a newer record and break the oldest-first order.
TEST_F(TraceBackendTest, MemoryDropsARecordWhoseEntryWasTakenOver) {
    nKELAPAL000::tStatus status;
    cEnsTraceMemory memory(2, status, dir_.path());
    tEnsTraceRecord old = MakeRecord(1, 0, 1, "Old");
    memory.Begin(&old);  // entry 0
    tEnsTraceRecord b = MakeRecord(1, 0, 2, "B");
    tEnsTraceRecord c = MakeRecord(1, 0, 3, "C");
    Trace(memory, b);  // entry 1
    Trace(memory, c);  // wraps into entry 0
    old.finished = 1;
    memory.End(&old);  // dropped
    EXPECT_EQ(memory.Entry(0).id2, 3u);

    memory.Flush();
    // The ring has wrapped with entry 1 as the oldest, so record 2 comes before record 3.
    EXPECT_EQ(Ids(Slots()), (std::vector<uint32_t>{2, 3}));
}

// The slot number comes back from the caller's record, so End must check it against the depth
// before using it as an index. Null records are ignored by Begin and End alike, and the one good
// record still reaches the log.
TEST_F(TraceBackendTest, MemoryEndWithASlotOutsideTheRingChangesNothing) {
    nKELAPAL000::tStatus status;
    cEnsTraceMemory memory(2, status, dir_.path());
    tEnsTraceRecord a = MakeRecord(1, 0, 1, "A");
    Trace(memory, a);
    tEnsTraceRecord stray = MakeRecord(1, 0, 9, "Stray");
    stray.slot = 1'000'000;
    memory.End(&stray);
    memory.End(nullptr);
    memory.Begin(nullptr);
    memory.Flush();
    EXPECT_EQ(Ids(Slots()), (std::vector<uint32_t>{1}));
}

// A flush with records replaces the whole log, while a flush without records must not touch the
// file. Otherwise the second call here would wipe record 1 just after it was written.
TEST_F(TraceBackendTest, MemoryFlushEmptiesTheRingAndAnEmptyFlushLeavesTheLog) {
    nKELAPAL000::tStatus status;
    cEnsTraceMemory memory(3, status, dir_.path());
    tEnsTraceRecord a = MakeRecord(1, 0, 1, "A");
    Trace(memory, a);
    memory.Flush();
    memory.Flush();  // nothing held: the log is not truncated
    EXPECT_EQ(Ids(Slots()), (std::vector<uint32_t>{1}));

    tEnsTraceRecord b = MakeRecord(1, 0, 2, "B");
    Trace(memory, b);
    memory.Flush();  // truncates and writes only what came since
    EXPECT_EQ(Ids(Slots()), (std::vector<uint32_t>{2}));
}

TEST_F(TraceBackendTest, MemoryRingReachesTheLogWhenTheBackEndIsDestroyed) {
    {
        // The inner block ends the life of the back end before the log is read. No Flush is
        // called, so record 7 can only have been written by the destructor.
        nKELAPAL000::tStatus status;
        cEnsTraceMemory memory(3, status, dir_.path());
        tEnsTraceRecord a = MakeRecord(1, 0, 7, "A");
        Trace(memory, a);
    }
    EXPECT_EQ(Ids(Slots()), (std::vector<uint32_t>{7}));
}

// A slot is handed out at Begin, in order, and the log is closed once depth records have been
// written and none is pending. The next Begin then truncates the same file and hands out slot 0
// again.
TEST_F(TraceBackendTest, DirectWriteStartsTheLogOverAfterDepthRecords) {
    nKELAPAL000::tStatus status;
    cEnsTraceFile file(2, status, dir_.path());
    ASSERT_FALSE(status.IsFatal());

    tEnsTraceRecord r1 = MakeRecord(1, 0, 1, "One");
    tEnsTraceRecord r2 = MakeRecord(1, 0, 2, "Two");
    file.Begin(&r1);
    // Written at its start, marked pending, header plus one slot.
    EXPECT_EQ(keltest::readFile(log_).size(), 1310u);
    // Unlike the memory back end, the columns are already written at Begin, so the pending slot
    // can be parsed. The log is read while the back end still has it open, so the text must have
    // reached the file by then.
    ASSERT_EQ(Slots().size(), 1u);
    EXPECT_TRUE(Slots()[0].pending);

    // Both records run at the same time, and each End rewrites the slot its own record was given,
    // replacing the pending marker.
    file.Begin(&r2);
    r1.finished = 1;
    file.End(&r1);
    r2.finished = 1;
    file.End(&r2);
    EXPECT_EQ(r1.slot, 0u);
    EXPECT_EQ(r2.slot, 1u);
    const auto both = Slots();
    ASSERT_EQ(Ids(both), (std::vector<uint32_t>{1, 2}));
    EXPECT_FALSE(both[0].pending);
    EXPECT_FALSE(both[1].pending);
    EXPECT_FALSE(file.LogOpen());

    tEnsTraceRecord r3 = MakeRecord(1, 0, 3, "Three");
    Trace(file, r3);
    EXPECT_EQ(r3.slot, 0u);
    // 286 + 1024 = 1310 bytes again: the third record replaced the two earlier slots instead of
    // being appended to them.
    EXPECT_EQ(keltest::readFile(log_).size(), 1310u);
    EXPECT_EQ(Ids(Slots()), (std::vector<uint32_t>{3}));
}

// Depth is a lower bound for starting over, not a hard limit on slots. With depth 1, b still gets
// slot 1 because a is running: closing or truncating the log at that point would take away the
// slot that a has yet to complete. The log closes when the last pending record ends.
TEST_F(TraceBackendTest, DirectWriteKeepsTheLogWhileARecordIsPending) {
    nKELAPAL000::tStatus status;
    cEnsTraceFile file(1, status, dir_.path());
    tEnsTraceRecord a = MakeRecord(1, 0, 1, "A");
    tEnsTraceRecord b = MakeRecord(1, 0, 2, "B");
    file.Begin(&a);
    file.Begin(&b);  // beyond depth, but a is still running
    a.finished = 1;
    file.End(&a);
    EXPECT_TRUE(file.LogOpen());
    b.finished = 1;
    file.End(&b);
    EXPECT_FALSE(file.LogOpen());
    EXPECT_EQ(Ids(Slots()), (std::vector<uint32_t>{1, 2}));
}

// Slot 4,000,000 would lie about 4 GB into the file, so writing it would blow up the log. The
// unchanged size shows that nothing was written, and the pending count still stands for a alone,
// so a stray End can't make the log close early.
TEST_F(TraceBackendTest, DirectWriteIgnoresAnEndForASlotItNeverHandedOut) {
    nKELAPAL000::tStatus status;
    cEnsTraceFile file(4, status, dir_.path());
    tEnsTraceRecord a = MakeRecord(1, 0, 1, "A");
    file.Begin(&a);
    tEnsTraceRecord stray = MakeRecord(1, 0, 9, "Stray");
    stray.slot = 4'000'000;
    stray.finished = 1;
    file.End(&stray);
    EXPECT_EQ(keltest::readFile(log_).size(), 1310u);
    EXPECT_EQ(file.Pending(), 1);
}

// "Big" owns slot 0 but is completed after "Next" has filled slot 1, so any text beyond 1024
// characters would overwrite a finished neighbour.
TEST_F(TraceBackendTest, OverlongRecordDoesNotRunIntoTheNextSlot) {
    nKELAPAL000::tStatus status;
    cEnsTraceFile file(4, status, dir_.path());
    tEnsTraceRecord big = MakeRecord(1, 0, 1, "Big");
    tEnsTraceRecord next = MakeRecord(1, 0, 2, "Next");
    file.Begin(&big);
    file.Begin(&next);
    next.finished = 1;
    file.End(&next);
    const uint32_t v = 1;
    // Each entry prints 500 characters. The record line takes 106 of the 1024, so two entries are
    // already too many; the loop goes on until the parameter area is full.
    while (tracetest::AddParam(big, 2, &v, 4, "%0500u")) {
    }
    big.finished = 1;
    file.End(&big);

    const auto slots = Slots();
    ASSERT_EQ(Ids(slots), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(slots[1].function, "Next");
    EXPECT_EQ(keltest::readFile(log_).size(), 286u + 2 * 1024);
}

// The ring holds exactly the 4 * 50 = 200 records, so none is overwritten. The file gets a depth
// of 201 so that it never reaches the point of starting over, even in moments when no record is
// pending.
TEST_F(TraceBackendTest, ThreadsTracingAtOnceEachGetTheirOwnSlot) {
    constexpr int kThreads = 4;
    constexpr int kCalls = 50;
    nKELAPAL000::tStatus memoryStatus, fileStatus;
    cEnsTraceMemory memory(kThreads * kCalls, memoryStatus, dir_.path());
    cEnsTraceFile file(kThreads * kCalls + 1, fileStatus, dir_.file("direct"));
    // The folder has to exist before the first Begin on the direct back end, which opens the log
    // in it.
    std::filesystem::create_directories(dir_.file("direct"));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                // Ids run from 0 to 199 without repeats. The record goes through one back end
                // completely before the other, since both keep their place in the same slot field.
                tEnsTraceRecord r = MakeRecord(uint32_t(t), 0, uint32_t(t * kCalls + i), "Call");
                Trace(memory, r);
                Trace(file, r);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    memory.Flush();

    for (const std::string& log : {log_, dir_.file("direct/vornTraceLog_0.txt")}) {
        const auto slots = tracetest::ReadSlots(keltest::readFile(log));
        ASSERT_EQ(slots.size(), size_t(kThreads * kCalls)) << log;
        std::set<uint32_t> ids;
        for (const auto& slot : slots) {
            EXPECT_FALSE(slot.pending);
            ids.insert(slot.id2);
        }
        // 200 slots with 200 different ids mean that no record was lost and no two threads shared
        // a slot.
        EXPECT_EQ(ids.size(), size_t(kThreads * kCalls)) << log;
    }
}

// The constructors report a bad depth through the status argument, so the object exists all the
// same and its methods must cope with having no room at all.
TEST_F(TraceBackendTest, DepthOfZeroOrLessIsRefused) {
    for (int depth : {0, -1, -100000}) {
        nKELAPAL000::tStatus memoryStatus;
        cEnsTraceMemory memory(depth, memoryStatus, dir_.path());
        EXPECT_EQ(memoryStatus.code, kelapalerr_invalidParameter) << depth;
        EXPECT_STREQ(memoryStatus.component, "vornTrace");

        nKELAPAL000::tStatus fileStatus;
        cEnsTraceFile file(depth, fileStatus, dir_.path());
        EXPECT_EQ(fileStatus.code, kelapalerr_invalidParameter) << depth;

        // Records handed to a refused back end are dropped without harm.
        tEnsTraceRecord r = MakeRecord(1, 0, 1, "A");
        Trace(memory, r);
        Trace(file, r);
        memory.Flush();
    }
    EXPECT_FALSE(std::filesystem::exists(log_));
}

// The link is in place before the first Begin. One record of a depth of two would normally leave
// the log open, so LogOpen() being false shows that opening was refused, and the record is
// dropped.
TEST_F(TraceBackendTest, LogIsNeverOpenedThroughAPlantedSymlink) {
    const std::string victim = dir_.file("victim.txt");
    keltest::writeFile(victim, "keep me");
    ASSERT_EQ(symlink(victim.c_str(), log_.c_str()), 0);

    nKELAPAL000::tStatus status;
    cEnsTraceFile file(2, status, dir_.path());
    tEnsTraceRecord r = MakeRecord(1, 0, 1, "A");
    Trace(file, r);
    EXPECT_FALSE(file.LogOpen());
    EXPECT_EQ(keltest::readFile(victim), "keep me");
}

TEST_F(TraceBackendTest, NewLogIsCreatedWithMode0644) {
    // With a usual mask of 022, a file created with 0666 would end up as 0644 too. Clearing the
    // mask makes the test see the mode that the back end really asks for.
    const mode_t old = umask(0);
    nKELAPAL000::tStatus status;
    {
        cEnsTraceFile file(2, status, dir_.path());
        tEnsTraceRecord r = MakeRecord(1, 0, 1, "A");
        Trace(file, r);
    }
    // The mask belongs to the whole process, so it is put back before the first assertion that
    // could leave the test.
    umask(old);
    struct stat st {};
    ASSERT_EQ(stat(log_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// The folder is taken literally, so percent signs in it must survive the step that puts in the
// index. The fixed part "/vornTraceLog_%d.txt" adds 20 characters: a folder of 229 gives 249 and
// is accepted, one of 237 gives 257 and disables the log.
TEST_F(TraceBackendTest, LogNameFillsOnlyTheIndexOfTheFileName) {
    struct Case {
        std::string folder;
        bool disabled;
        std::string name0;
    } cases[] = {
        {"/var/lib/kel-vorn/log", false, "/var/lib/kel-vorn/log/vornTraceLog_0.txt"},
        {"/tmp/100%d%s", false, "/tmp/100%d%s/vornTraceLog_0.txt"},
        {"", true, ""},
        {"/" + std::string(236, 'd'), true, ""},   // 257-character pattern: no room for the index
        {"/" + std::string(228, 'd'), false, "/" + std::string(228, 'd') + "/vornTraceLog_0.txt"},
        {"/" + std::string(300, 'd'), true, ""},   // longer than 259 characters
    };
    for (const Case& c : cases) {
        cEnsTraceLog log;
        // Setup gives no result of its own; an unusable folder shows only through IsDisabled().
        log.Setup(c.folder);
        EXPECT_EQ(log.IsDisabled(), c.disabled) << c.folder;
        if (!c.disabled) {
            EXPECT_EQ(log.FileName(0), c.name0);
        }
    }
}

}  // namespace
