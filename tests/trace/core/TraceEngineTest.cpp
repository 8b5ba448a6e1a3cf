// The engine behind the exports: settings read once, component selection,
// back-end choice and stamping of records.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/TestSupport.h"
#include "trace/TraceLogReader.h"
#include "trace/backend/cEnsTraceFile.h"
#include "trace/backend/cEnsTraceMemory.h"
#include "trace/engine/cEnsTraceEngine.h"
#include "TraceRecords.h"

using namespace nVORNTRACE000;
using tracetest::MakeRecord;

namespace {

// Settings file and log share one temporary folder, and each test builds its own engine from
// Locations(), because an engine keeps the settings it has read.
class TraceEngineTest : public ::testing::Test {
protected:
    keltest::TempDir dir_;
    std::string settings_ = dir_.file("vornTrace.ini");
    std::string log_ = dir_.file("vornTraceLog_0.txt");

    tEnsTraceLocations Locations() const { return {settings_, dir_.path()}; }
};

// Tracing that is switched off counts as a completed initialisation: the count becomes 1 and there
// is simply no back end. A back end that fails leaves the count at 0 instead.
TEST_F(TraceEngineTest, WithoutSettingsFileNothingIsTracedAndTheFileIsCreated) {
    cEnsTraceEngine engine(Locations());
    EXPECT_EQ(engine.Init(3), 0);
    EXPECT_TRUE(std::filesystem::exists(settings_));
    EXPECT_EQ(engine.Backend(), nullptr);
    EXPECT_EQ(engine.InitCount(), 1);
}

// An empty list selects the ids 0 to 31 and nothing above. A bad value such as [40] or "yes"
// discards the whole file, so in the fourth case enable=1 has no effect either and the defaults
// leave tracing off.
TEST_F(TraceEngineTest, ComponentsSelectWhatIsTraced) {
    struct Case {
        const char* settings;
        std::vector<uint32_t> traced;
        std::vector<uint32_t> untraced;
    } cases[] = {
        {"enable=1\ncomponents=[] ; all\n", {0, 3, 8, 31}, {32, 1000}},
        {"enable=1\ncomponents=[3, 8] ; c\n", {3, 8}, {0, 5, 31, 32}},
        {"enable=0\ncomponents=[3] ; c\n", {}, {3, 5}},
        {"components=[40] ; c\nenable=1\n", {}, {3, 40}},
        {"enable=yes\n", {}, {0}},
    };
    for (const Case& c : cases) {
        // Written anew for each case, since reading a bad file replaces it with the template.
        keltest::writeFile(settings_, c.settings);
        cEnsTraceEngine engine(Locations());
        for (uint32_t id : c.traced) EXPECT_EQ(engine.Init(id), 1) << c.settings << id;
        for (uint32_t id : c.untraced) EXPECT_EQ(engine.Init(id), 0) << c.settings << id;
    }
}

// The second Init must answer from the stored settings. The file says enable=0 by then, so reading
// it again would change the result to 0.
TEST_F(TraceEngineTest, SettingsAreReadOnceForTheEngineLife) {
    keltest::writeFile(settings_, "enable=1\n");
    cEnsTraceEngine engine(Locations());
    EXPECT_EQ(engine.Init(1), 1);
    keltest::writeFile(settings_, "enable=0\n");
    EXPECT_EQ(engine.Init(1), 1);
    EXPECT_EQ(engine.InitCount(), 1);
}

// directWrite decides the class of the back end. The second file leaves it out and so gets its
// default of 0, the memory ring.
TEST_F(TraceEngineTest, SettingsChooseTheBackEnd) {
    keltest::writeFile(settings_, "enable=1\ndirectWrite=1\ndepth=5\n");
    cEnsTraceEngine direct(Locations());
    direct.Init(0);
    EXPECT_NE(dynamic_cast<cEnsTraceFile*>(direct.Backend()), nullptr);

    keltest::writeFile(settings_, "enable=1\ndepth=5\n");
    cEnsTraceEngine memory(Locations());
    memory.Init(0);
    EXPECT_NE(dynamic_cast<cEnsTraceMemory*>(memory.Backend()), nullptr);
}

// Depth 0 parses as a number but is refused by the back end. Init still answers 1 because the
// component is selected, so callers go on handing in records and the engine has to accept them
// without a back end.
TEST_F(TraceEngineTest, FailedBackEndIsRetriedAndRecordsAreDroppedMeanwhile) {
    keltest::writeFile(settings_, "enable=1\ndepth=0\ndirectWrite=0\n");
    cEnsTraceEngine engine(Locations());
    EXPECT_EQ(engine.Init(2), 1);
    EXPECT_EQ(engine.Backend(), nullptr);
    EXPECT_EQ(engine.InitCount(), 0);

    tEnsTraceRecord r = MakeRecord(2, 0, 1, "Dropped");
    engine.Begin(&r);
    engine.End(&r);
    engine.Flush();
    // End marks the record as finished even when there is no back end to pass it to.
    EXPECT_EQ(r.finished, 1);
    EXPECT_FALSE(std::filesystem::exists(log_));

    // The next Init reads the settings again.
    keltest::writeFile(settings_, "enable=1\ndepth=2\n");
    EXPECT_EQ(engine.Init(2), 1);
    // Only the successful attempt is counted, which is what stops later calls from trying again.
    EXPECT_EQ(engine.InitCount(), 1);
    EXPECT_NE(engine.Backend(), nullptr);
}

// The fields are filled with leftovers first, so the zeros checked below can only come from Begin.
// Callers may therefore reuse a record without clearing these fields.
TEST_F(TraceEngineTest, BeginAndEndStampTheRecord) {
    struct Case {
        const char* settings;
        bool duration;
    } cases[] = {{"enable=1\nduration=1\n", true}, {"enable=1\nduration=0\n", false}};
    for (const Case& c : cases) {
        keltest::writeFile(settings_, c.settings);
        cEnsTraceEngine engine(Locations());
        ASSERT_EQ(engine.Init(1), 1);
        tEnsTraceRecord r = MakeRecord(1, 2, 3, "Stamped");
        r.status = 0x55;
        r.end = 99;
        r.finished = 7;
        r.self = nullptr;
        engine.Begin(&r);
        EXPECT_EQ(r.process, int32_t(getpid()));
        // The thread number is the value of pthread_self() cut to 32 bits, so it need not match
        // the thread id that system tools show.
        EXPECT_EQ(r.thread, int32_t(uint64_t(pthread_self())));
        EXPECT_EQ(r.status, 0u);
        EXPECT_EQ(r.end, 0u);
        EXPECT_EQ(r.finished, 0);
        EXPECT_EQ(r.self, &r);
        usleep(2000);
        engine.End(&r);
        EXPECT_EQ(r.finished, 1);
        if (c.duration) {
            EXPECT_GT(r.start, 0u);
            // Times are in nanoseconds: the sleep of 2000 microseconds gives at least 2,000,000.
            // There is no upper bound because a sleep may last longer than asked.
            EXPECT_GE(r.end - r.start, 2'000'000u);
        } else {
            EXPECT_EQ(r.start, 0u);
            EXPECT_EQ(r.end, 0u);
        }
        engine.Begin(nullptr);
        engine.End(nullptr);
    }
}

TEST_F(TraceEngineTest, MemoryRecordsReachTheLogOnFlushAndAtDestruction) {
    keltest::writeFile(settings_, "enable=1\ncomponents=[4] ; c\nduration=1\n");
    {
        cEnsTraceEngine engine(Locations());
        ASSERT_EQ(engine.Init(4), 1);
        tEnsTraceRecord r = MakeRecord(4, 17, 120, "Flushed");
        engine.Begin(&r);
        // Status has to be set after Begin, which clears it.
        r.status = 0xBFF63001;
        const int32_t value = -9;
        tracetest::AddParam(r, VORNTRACE_PARAM_SIGNED, &value, 4, "v %d");
        engine.End(&r);
        engine.Flush();

        const auto slots = tracetest::ReadSlots(keltest::readFile(log_));
        ASSERT_EQ(slots.size(), 1u);
        EXPECT_EQ(slots[0].component, 4u);
        EXPECT_EQ(slots[0].id1, 17u);
        EXPECT_EQ(slots[0].id2, 120u);
        EXPECT_EQ(slots[0].status, 0xBFF63001u);
        EXPECT_EQ(slots[0].process, getpid());
        EXPECT_EQ(slots[0].rest, "v -9");

        // Begun after the flush, so this record is held in memory until the engine is destroyed.
        tEnsTraceRecord late = MakeRecord(4, 17, 121, "AtExit");
        engine.Begin(&late);
        engine.End(&late);
    }
    const auto slots = tracetest::ReadSlots(keltest::readFile(log_));
    // The flush at destruction truncates the log, so "Flushed" is gone and only the record held
    // since then remains.
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0].function, "AtExit");
}

}  // namespace
