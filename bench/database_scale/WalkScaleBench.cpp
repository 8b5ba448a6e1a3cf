// A full walk of every frame and signal of a cluster and their properties
// through qvdbGetProperty, as a tool listing a database does, beside one
// joined SELECT of the same rows and columns (the floor), prepared SELECTs
// row at a time, both on a copy of the same cache file, and canmatrix and
// cantools iterating the same file (CPU time inside Python).
// One iteration walks the next 100 frames, round the cluster.
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "ScaleSetup.h"
#include "kelvorn.h"
#include "kelvornProperties.h"

namespace kelbench {

namespace {

// Both the API walk and the row SELECT walk take this many frames per iteration, about 1000
// signals at ten a frame, whatever the size of the database.
constexpr size_t kFramesPerIteration = 100;

// A handle of 0 means not opened yet. The frames are those of the first cluster, and an empty list
// is how a failed open shows to the benchmark.
struct OpenedDatabase {
    uint32_t database = 0;
    std::vector<uint32_t> frames;
};

// Asks for the size in bytes, then reads that many: 40 bytes are ten references. Any status other
// than 0 gives an empty list, so callers cannot tell a failed read from an object without
// references.
std::vector<uint32_t> readRefs(uint32_t object, uint32_t property) {
    uint32_t size = 0;
    if (qvdbGetPropertySize(object, property, &size) != 0) return {};
    std::vector<uint32_t> refs(size / sizeof(uint32_t));
    if (qvdbGetProperty(object, property, size, refs.data()) != 0) return {};
    return refs;
}

// The walk database of `signals` signals, opened once (its import is not timed).
const OpenedDatabase& walkDatabase(int signals) {
    // One entry per size lives for the whole run. Since std::map does not move its entries, the
    // returned reference stays valid when another size is opened.
    static std::map<int, OpenedDatabase> opened;
    OpenedDatabase& db = opened[signals];
    if (db.database != 0) return db;
    const std::string source = syntheticSource("walk", signals);
    if (qvdbOpenDatabase(source.c_str(), &db.database) != 0) return db;
    const std::vector<uint32_t> clusters = readRefs(db.database, qvPropDatabase_ClstRefs);
    if (!clusters.empty()) db.frames = readRefs(clusters.front(), qvPropClst_FrmRefs);
    return db;
}

// Reads a text property (size, then value); its status.
int32_t readText(uint32_t object, uint32_t property, char* buffer, uint32_t capacity) {
    // Only a negative status stops here; a positive one goes on to the read. The size asked for is
    // capped at the buffer, so a 300-byte comment is requested as 256 bytes.
    uint32_t size = 0;
    int32_t status = qvdbGetPropertySize(object, property, &size);
    if (status < 0) return status;
    return qvdbGetProperty(object, property, size <= capacity ? size : capacity, buffer);
}

// The type of the variable sets the size asked for: 4 bytes for uint32_t, 8 for double, 1 for
// uint8_t. It therefore has to fit the property being read.
template <typename T>
int32_t readValue(uint32_t object, uint32_t property, T& value) {
    return qvdbGetProperty(object, property, sizeof value, &value);
}

// Totals over a walk. Failures count objects, frames as well as signals, with at least one
// negative status, not single reads.
struct WalkCount {
    int64_t signals = 0;
    int64_t failures = 0;
};

// Reads the signal's properties one call at a time into a few variables that are overwritten again
// and again, as only the cost of the calls matters. The lowest status is kept, so a signal adds at
// most one failure however many of its reads fail, and it is counted as walked either way.
void walkSignal(uint32_t signal, WalkCount& count) {
    char text[256];
    uint32_t u = 0;
    double d = 0;
    uint8_t b = 0;
    uint32_t ref = 0;
    int32_t worst = 0;
    auto note = [&](int32_t status) {
        if (status < worst) worst = status;
    };
    note(readText(signal, qvPropSig_Name, text, sizeof text));
    note(readValue(signal, qvPropSig_StartBit, u));
    note(readValue(signal, qvPropSig_NumBits, u));
    note(readValue(signal, qvPropSig_ByteOrdr, u));
    note(readValue(signal, qvPropSig_DataType, u));
    note(readValue(signal, qvPropSig_ScaleFac, d));
    note(readValue(signal, qvPropSig_ScaleOff, d));
    note(readValue(signal, qvPropSig_Min, d));
    note(readValue(signal, qvPropSig_Max, d));
    note(readValue(signal, qvPropSig_Default, d));
    note(readText(signal, qvPropSig_Unit, text, sizeof text));
    note(readText(signal, qvPropSig_Comment, text, sizeof text));
    note(readValue(signal, qvPropSig_MuxIsDataMux, b));
    note(readValue(signal, qvPropSig_FrameRef, ref));
    benchmark::DoNotOptimize(text);
    count.signals += 1;
    if (worst < 0) count.failures += 1;
}

// Kept out of line: profiles collect from here (valgrind --toggle-collect).
[[gnu::noinline]] void walkFrame(uint32_t frame, WalkCount& count) {
    char text[256];
    uint32_t u = 0;
    uint8_t b = 0;
    int32_t worst = 0;
    auto note = [&](int32_t status) {
        if (status < worst) worst = status;
    };
    note(readText(frame, qvPropFrm_Name, text, sizeof text));
    note(readValue(frame, qvPropFrm_ID, u));
    note(readValue(frame, qvPropFrm_PayloadLen, u));
    note(readValue(frame, qvPropFrm_CANExtID, b));
    note(readText(frame, qvPropFrm_Comment, text, sizeof text));
    // Has to be the last read into b: the branch below tests it for multiplexing, and the same
    // variable held the extended identifier flag just before.
    note(readValue(frame, qvPropFrm_MuxIsMuxed, b));
    if (worst < 0) count.failures += 1;
    std::vector<uint32_t> signals = readRefs(frame, qvPropFrm_SigRefs);
    if (b != 0) {
        // A multiplexed frame: its data multiplexer and its subframes' signals too.
        uint32_t mux = 0;
        // Added only when the read succeeds, so mux is never walked with its initial 0. In a
        // synthetic multiplexed frame the ten signals are one switch, two static ones and seven
        // that depend on the switch.
        if (readValue(frame, qvPropFrm_MuxDataMuxSigRef, mux) == 0) signals.push_back(mux);
        for (uint32_t subframe : readRefs(frame, qvPropFrm_MuxSubframeRefs))
            for (uint32_t signal : readRefs(subframe, qvPropSubfrm_DynSigRefs)) signals.push_back(signal);
    }
    for (uint32_t signal : signals) walkSignal(signal, count);
}

// Opens or reuses the database before the clock starts, then reports signals per CPU second. The
// benchmark library may call this several times while it settles the iteration count; each call
// overwrites the summary figure, so the last one stays.
void BM_WalkOurs(benchmark::State& state) {
    const int signals = static_cast<int>(state.range(0));
    const OpenedDatabase& db = walkDatabase(signals);
    if (db.frames.empty()) return state.SkipWithError("database not opened");
    WalkCount count;
    // Every run goes on round the cluster where the last one stopped, so the
    // runs that size the iteration count leave no frame read for the timed one.
    static std::map<int, size_t> nextOfSize;
    size_t& next = nextOfSize[signals];
    // Taken once around the whole loop, which keeps the cost of reading the clock out of the
    // iterations.
    const double start = processCpuSeconds();
    for (auto _ : state) {
        // next only grows and the remainder wraps it: with 1000 frames, the eleventh iteration
        // after a start at 0 begins at frame 0 again.
        for (size_t i = 0; i < kFramesPerIteration; ++i, ++next) walkFrame(db.frames[next % db.frames.size()], count);
    }
    const double cpu = processCpuSeconds() - start;
    if (count.failures != 0) state.SetLabel(std::to_string(count.failures) + " objects with a failed read");
    state.SetItemsProcessed(count.signals);
    summaryFigures()["walk/ours/" + std::to_string(signals)] = static_cast<double>(count.signals) / cpu;
}

// The raw walk runs on a copy of the cache that has the link indexes, so
// that it is the same floor whatever the cache's own schema.
struct RawWalk {
    // The connection and its statements are kept for later runs of the same size. A null db means
    // not set up yet, and a null signal statement tells the row walk that preparing failed.
    sqlite3* db = nullptr;
    sqlite3_stmt* frame = nullptr;
    sqlite3_stmt* signalsOfFrame = nullptr;
    sqlite3_stmt* signal = nullptr;
    // The highest ROWID in tTrigs, used as the number of frames to go round; 0 when the table is
    // empty or cannot be read.
    int64_t frames = 0;
};

const RawWalk& rawWalk(int signals) {
    static std::map<int, RawWalk> walks;
    RawWalk& walk = walks[signals];
    if (walk.db) return walk;
    // Called for its effect, not its result: opening the source has it imported, so there is a
    // cache to copy.
    walkDatabase(signals);
    const std::string cache = cacheFileOf(syntheticSource("walk", signals));
    const std::string copy = scaleFolder() + "/rawwalk_" + std::to_string(signals) + ".db";
    std::error_code ignored;
    // Overwriting gives each run of the program a fresh copy, and the indexes added below leave
    // the cache that the API reads unchanged.
    std::filesystem::copy_file(cache, copy, std::filesystem::copy_options::overwrite_existing, ignored);
    if (sqlite3_open(copy.c_str(), &walk.db) != SQLITE_OK) return walk;
    // These cover the links the statements follow: from a frame to its PDU instances by idTrig,
    // and between PDU instances and signal instances by idPDU. Without them those lookups could
    // need a scan of the table.
    sqlite3_exec(walk.db,
                 "CREATE INDEX IF NOT EXISTS IxRawPduInstTrig ON tPDUInsts(idTrig);"
                 "CREATE INDEX IF NOT EXISTS IxRawPduInstPdu ON tPDUInsts(idPDU);"
                 "CREATE INDEX IF NOT EXISTS IxRawSigInstPdu ON tSigInsts(idPDU);",
                 nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(walk.db, "SELECT name,identifier,bytes,extended,comment FROM tTrigs WHERE ROWID=?", -1,
                       &walk.frame, nullptr);
    // A frame reaches its signals through tPDUInsts, whose idPDU is shared by the signal
    // instances.
    sqlite3_prepare_v2(walk.db,
                       "SELECT tSigInsts.ROWID FROM tPDUInsts,tSigInsts WHERE tPDUInsts.idTrig=? AND "
                       "tSigInsts.idPDU=tPDUInsts.idPDU",
                       -1, &walk.signalsOfFrame, nullptr);
    // Starts from one signal instance and gathers its signal, coding and PDU instance. The walk
    // steps it once per signal, so only the first row is read if a PDU has several instances.
    sqlite3_prepare_v2(walk.db,
                       "SELECT tSignals.name,tSigInsts.bitPos,tSigInsts.byteOrder,tSigInsts.isMux,tCodings.bitLen,"
                       "tCodings.dType,tCodings.fac,tCodings.ofs,tCodings.min,tCodings.max,tSignals.defVal,"
                       "tCodings.unit,tSignals.comment,tSigInsts.idSubFrm,tPDUInsts.idTrig FROM "
                       "tSigInsts,tSignals,tCodings,tPDUInsts WHERE tSigInsts.ROWID=? AND "
                       "tSignals.ROWID=tSigInsts.idSig AND tCodings.ROWID=tSignals.idCod AND "
                       "tPDUInsts.idPDU=tSigInsts.idPDU",
                       -1, &walk.signal, nullptr);
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(walk.db, "SELECT MAX(ROWID) FROM tTrigs", -1, &count, nullptr);
    if (count && sqlite3_step(count) == SQLITE_ROW) walk.frames = sqlite3_column_int64(count, 0);
    sqlite3_finalize(count);
    return walk;
}

// Copies every column as the API hands it out (texts into a buffer).
void readColumns(sqlite3_stmt* statement, char* text, size_t capacity) {
    // Everything that is not text goes through sqlite3_column_double, integers included, and a
    // NULL reads as 0. The copy stops at capacity - 1 and never writes the last byte, so the text
    // stays terminated only because callers pass a zeroed buffer.
    for (int c = 0; c < sqlite3_column_count(statement); ++c) {
        if (sqlite3_column_type(statement, c) == SQLITE_TEXT) {
            const unsigned char* value = sqlite3_column_text(statement, c);
            std::strncpy(text, reinterpret_cast<const char*>(value), capacity - 1);
        } else {
            benchmark::DoNotOptimize(sqlite3_column_double(statement, c));
        }
    }
}

void BM_WalkRawSelect(benchmark::State& state) {
    const int signals = static_cast<int>(state.range(0));
    const RawWalk& walk = rawWalk(signals);
    if (!walk.signal || walk.frames == 0) return state.SkipWithError("cache not readable");
    char text[256] = {};
    int64_t walked = 0;
    int64_t next = 0;
    std::vector<int64_t> rows;
    // One transaction around the loop spares each SELECT from taking and releasing its own lock on
    // the file.
    sqlite3_exec(walk.db, "BEGIN", nullptr, nullptr, nullptr);
    const double start = processCpuSeconds();
    for (auto _ : state) {
        for (size_t i = 0; i < kFramesPerIteration; ++i, ++next) {
            // ROWIDs count from 1: next 0 is row 1 and, with 1000 frames, next 1000 is row 1
            // again.
            const int64_t frame = 1 + next % walk.frames;
            sqlite3_bind_int64(walk.frame, 1, frame);
            if (sqlite3_step(walk.frame) == SQLITE_ROW) readColumns(walk.frame, text, sizeof text);
            // A stepped statement must be reset before it takes a new binding, or SQLite refuses
            // the bind.
            sqlite3_reset(walk.frame);
            // The ROWIDs are gathered first and their query reset before the signals are read;
            // clearing keeps the vector's memory for the next frame.
            rows.clear();
            sqlite3_bind_int64(walk.signalsOfFrame, 1, frame);
            while (sqlite3_step(walk.signalsOfFrame) == SQLITE_ROW) rows.push_back(sqlite3_column_int64(walk.signalsOfFrame, 0));
            sqlite3_reset(walk.signalsOfFrame);
            for (int64_t row : rows) {
                sqlite3_bind_int64(walk.signal, 1, row);
                if (sqlite3_step(walk.signal) == SQLITE_ROW) readColumns(walk.signal, text, sizeof text);
                sqlite3_reset(walk.signal);
                ++walked;
            }
        }
    }
    const double cpu = processCpuSeconds() - start;
    sqlite3_exec(walk.db, "COMMIT", nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(text);
    state.SetItemsProcessed(walked);
    summaryFigures()["walk/raw/" + std::to_string(signals)] = static_cast<double>(walked) / cpu;
}

// The floor of a whole walk: one SELECT joining every signal of the
// database to its frame, instance and coding, stepped through once per
// iteration; the frame's columns are read when the frame changes.
void BM_WalkJoinedSelect(benchmark::State& state) {
    const int signals = static_cast<int>(state.range(0));
    const RawWalk& walk = rawWalk(signals);
    // Belongs to this run alone and is finalized at its end; only the connection is shared with
    // the row walk. A failed prepare leaves it null, so the early return has nothing to free.
    sqlite3_stmt* all = nullptr;
    if (!walk.db ||
        sqlite3_prepare_v2(walk.db,
                           "SELECT tTrigs.ROWID,tTrigs.name,tTrigs.identifier,tTrigs.bytes,tTrigs.extended,"
                           "tTrigs.comment,tSignals.name,tSigInsts.bitPos,tSigInsts.byteOrder,tSigInsts.isMux,"
                           "tCodings.bitLen,tCodings.dType,tCodings.fac,tCodings.ofs,tCodings.min,tCodings.max,"
                           "tSignals.defVal,tCodings.unit,tSignals.comment,tSigInsts.idSubFrm FROM tTrigs "
                           "JOIN tPDUInsts ON tPDUInsts.idTrig=tTrigs.ROWID "
                           "JOIN tSigInsts ON tSigInsts.idPDU=tPDUInsts.idPDU "
                           "JOIN tSignals ON tSignals.ROWID=tSigInsts.idSig "
                           "JOIN tCodings ON tCodings.ROWID=tSignals.idCod ORDER BY tTrigs.ROWID",
                           -1, &all, nullptr) != SQLITE_OK)
        return state.SkipWithError("cache not readable");
    char text[256] = {};
    int64_t walked = 0;
    const double start = processCpuSeconds();
    for (auto _ : state) {
        // 0 stands for no frame yet, so the first row reads the frame's columns too.
        int64_t frame = 0;
        while (sqlite3_step(all) == SQLITE_ROW) {
            const int64_t row = sqlite3_column_int64(all, 0);
            // Columns 1 to 5 belong to the frame and 6 to 19 to the signal; column 0 is only
            // compared. In a frame of ten signals the first row reads from column 1 and the other
            // nine from column 6. This relies on ORDER BY keeping a frame's rows together.
            const int first = row == frame ? 6 : 1;
            frame = row;
            for (int c = first; c < sqlite3_column_count(all); ++c) {
                if (sqlite3_column_type(all, c) == SQLITE_TEXT)
                    std::strncpy(text, reinterpret_cast<const char*>(sqlite3_column_text(all, c)), sizeof text - 1);
                else
                    benchmark::DoNotOptimize(sqlite3_column_double(all, c));
            }
            ++walked;
        }
        // Rewinds the query, so the next iteration runs it again from the first row.
        sqlite3_reset(all);
    }
    const double cpu = processCpuSeconds() - start;
    sqlite3_finalize(all);
    benchmark::DoNotOptimize(text);
    state.SetItemsProcessed(walked);
    summaryFigures()["walk/joined/" + std::to_string(signals)] = static_cast<double>(walked) / cpu;
}

// Nothing is walked here: peerResult runs the tool or returns its stored figures, and the time the
// tool measured is handed over as manual time. A walk time of 0 is refused because the rate
// divides by it.
void peerWalk(benchmark::State& state, const char* tool) {
    const int signals = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const PeerResult& result = peerResult(tool, signals);
        if (!result.ok || result.walkCpuSeconds <= 0) return state.SkipWithError("the peer did not run");
        state.SetIterationTime(result.walkCpuSeconds);
        state.SetItemsProcessed(static_cast<int64_t>(result.signals));
        summaryFigures()["walk/" + std::string(tool) + "/" + std::to_string(signals)] =
            result.signals / result.walkCpuSeconds;
    }
}

void BM_WalkCanmatrix(benchmark::State& state) { peerWalk(state, "canmatrix"); }
void BM_WalkCantools(benchmark::State& state) { peerWalk(state, "cantools"); }

// The summary's walk table has rows for these two sizes only, since it skips sizes without a
// figure.
void walkSizes(benchmark::internal::Benchmark* b) {
    b->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_WalkOurs)->Apply(walkSizes)->MeasureProcessCPUTime();
BENCHMARK(BM_WalkJoinedSelect)->Apply(walkSizes)->MeasureProcessCPUTime();
BENCHMARK(BM_WalkRawSelect)->Apply(walkSizes)->MeasureProcessCPUTime();
// One iteration is enough for the peers, as a second would get the same stored result.
BENCHMARK(BM_WalkCanmatrix)->Apply(walkSizes)->UseManualTime()->Iterations(1);
BENCHMARK(BM_WalkCantools)->Apply(walkSizes)->UseManualTime()->Iterations(1);

}  // namespace

}  // namespace kelbench
