// Cold open (import into a new cache) and warm open (cache valid) of a
// database of 2,000 frames and 20,000 signals, each beside raw SQLite doing
// the same rows and opens.
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/cold/ColdSample.h"
#include "database/core/DbCoreState.h"
#include "database/import/ImportInterface.h"
#include "database/open/ImporterDispatch.h"
#include "kelvornDB.h"
#include "foundation/ensStatus/cEnsStatus.h"

namespace {

// Both fill loops below, through the import interface and through raw SQLite, run over these two
// constants, so a change here keeps the two workloads the same size. 2000 frames of 10 signals
// give 20,000 signals.
constexpr int kFrames = 2000;
constexpr int kSignalsPerFrame = 10;

// Owns a new temporary directory for the life of the process. mkdtemp rewrites the XXXXXX in
// place, so the pattern has to be a writable array. When it fails, path stays empty and the
// destructor removes nothing.
struct Folder {
    Folder() {
        char pattern[] = "/tmp/kelvornBenchXXXXXX";
        if (const char* made = ::mkdtemp(pattern)) path = made;
    }
    ~Folder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

Folder& folder() {
    // Created on the first call and destroyed at normal exit, which is when the directory is
    // deleted.
    static Folder f;
    return f;
}
std::string sourcePath() { return folder().path + "/bench.dbc"; }
std::string cacheDir() { return folder().path + "/cache"; }

// The rows a format reader makes, through the import interface: per frame a
// placement, a PDU and ten signals, each with its placement and coding.
void benchImporter(const std::string&, kelvorndb::DbIndex index, cEnsStatus& status) {
    using namespace kelvorndb;
    DbIndex database = index;
    int32_t failure = 0;
    // Keeps only the first negative result, so later failures that follow from it do not hide the
    // cause. The frame loop tests it before each frame; the frame in progress still runs to its
    // end.
    auto check = [&](int32_t result) {
        if (result < 0 && failure == 0) failure = result;
    };
    auto create = [&](uint32_t type, const char* name, uint32_t parentType, ImportObjectId parent) {
        ImportObjectId id = 0;
        check(CreateChildObject(&database, type, name, parentType, parent, &id));
        return id;
    };
    // The byte count handed over is the size of the argument's own type, so callers spell out the
    // width: int16_t{0} passes 2 bytes, where a plain 0 would pass an int.
    auto set = [&](ImportObjectId id, uint32_t property, auto value) {
        check(importSetProperty(&database, id, property, &value, sizeof value));
    };
    const ImportObjectId cluster = create(CLUSTER, "Bus", DATABASE, 0);
    set(cluster, IDIP_CLUSTER_PROTOCOL_I16, int16_t{0});
    char name[64];
    for (int f = 0; f < kFrames && failure == 0; ++f) {
        std::snprintf(name, sizeof name, "Frame%d", f);
        const ImportObjectId frame = create(TRIGGERING, name, CLUSTER, cluster);
        set(frame, IDIP_TRIG_IDENTIFIER_I32, int32_t{f});
        set(frame, IDIP_TRIG_NUM_BYTES_U32, uint32_t{8});
        // The placement belongs to the frame while the PDU belongs to the cluster, so neither
        // creation ties them together. The Link call below does that.
        const ImportObjectId placement = create(PDU_INST, nullptr, TRIGGERING, frame);
        set(placement, IDIP_PDUI_START_BIT_U16, uint16_t{0});
        std::snprintf(name, sizeof name, "Pdu%d", f);
        const ImportObjectId pdu = create(PDU, name, CLUSTER, cluster);
        set(pdu, IDI_PDU_NUM_BYTES_U32, uint32_t{8});
        check(Link(&database, PDU, pdu, PDU_INST, placement));
        for (int s = 0; s < kSignalsPerFrame; ++s) {
            std::snprintf(name, sizeof name, "Sig%d_%d", f, s);
            // Signals sit 6 bits apart: signal 0 starts at bit 0 and signal 9 at bit 54, ending at
            // bit 59, inside the 64 bits of an 8-byte PDU.
            const ImportObjectId instance = create(SIG_INST, nullptr, PDU, pdu);
            set(instance, IDIP_SGI_START_BIT_U16, static_cast<uint16_t>(s * 6));
            const ImportObjectId signal = create(SIGNAL, name, SIG_INST, instance);
            const ImportObjectId coding = create(CODING, nullptr, SIGNAL, signal);
            set(coding, IDIP_COD_NUM_BITS_U32, uint32_t{6});
        }
    }
    if (failure != 0) status.SetError(14, 99, __LINE__, failure);
}

// Runs once per process, though each benchmark calls it and the library may enter a benchmark
// function several times. The cache folder and the importer must be in place before the first
// open.
void setUp() {
    static bool done = false;
    if (done) return;
    done = true;
    std::error_code ignored;
    std::filesystem::create_directories(cacheDir(), ignored);
    // The text is only a placeholder: benchImporter ignores the path it is given and makes its
    // rows from the constants.
    std::ofstream(sourcePath()) << "bench source\n";
    SetDatabaseCacheDir(cacheDir().c_str());
    kelvorndb::setImporter(kelvorndb::DbFileType::Dbc, &benchImporter);
}

// The cache files (*.db) in the cache folder.
std::vector<std::filesystem::path> cacheFiles() {
    std::vector<std::filesystem::path> files;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(cacheDir(), ignored))
        if (entry.path().extension() == ".db") files.push_back(entry.path());
    return files;
}

// Forces the next open to import again. The list is complete before the first removal, so no
// directory is changed while it is being iterated.
void removeCaches() {
    std::error_code ignored;
    for (const auto& file : cacheFiles()) std::filesystem::remove(file, ignored);
}

// The unit of work of both the cold and the warm benchmark. Whether it imports or reuses a cache
// depends only on what the caller left in the cache folder.
bool openAndClose() {
    cEnsStatus status;
    tDbObjectRef ref = 0;
    dbaOpenDatabase(0, sourcePath().c_str(), &ref, &status);
    if (status.IsFatal()) return false;
    dbaCloseDatabase(0, ref, 0, &status);
    return true;
}

// Raw SQLite: the same tables and rows with prepared statements.
void rawInsert(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // The BEGIN here stays open until the COMMIT at the end, so tables and rows are written as one
    // transaction instead of one per insert.
    sqlite3_exec(db,
                 "BEGIN;"
                 "CREATE TABLE tClusters(name TEXT, protocol INTEGER);"
                 "CREATE TABLE tTrigs(name TEXT, idCluster INTEGER, identifier INTEGER, bytes INTEGER);"
                 "CREATE TABLE tPDUs(name TEXT, idCluster INTEGER, bytes INTEGER);"
                 "CREATE TABLE tPDUInsts(idTrig INTEGER, idPDU INTEGER, pos INTEGER, bitPos INTEGER);"
                 "CREATE TABLE tSignals(name TEXT, idCod INTEGER);"
                 "CREATE TABLE tCodings(bitLen INTEGER);"
                 "CREATE TABLE tSigInsts(idPDU INTEGER, idSig INTEGER, bitPos INTEGER);"
                 "INSERT INTO tClusters VALUES('Bus', 0);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *frame, *pdu, *inst, *coding, *signal, *sigInst;
    // Statements can be prepared only once their tables exist. The literal 1 is the row id of the
    // 'Bus' cluster, the first row of its new table.
    sqlite3_prepare_v2(db, "INSERT INTO tTrigs VALUES(?, 1, ?, 8)", -1, &frame, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO tPDUs VALUES(?, 1, 8)", -1, &pdu, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO tPDUInsts VALUES(?, ?, 1, 0)", -1, &inst, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO tCodings VALUES(6)", -1, &coding, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO tSignals VALUES(?, ?)", -1, &signal, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO tSigInsts VALUES(?, ?, ?)", -1, &sigInst, nullptr);
    // A statement must be reset before it can be bound again, so each run leaves it ready for the
    // next row.
    auto run = [](sqlite3_stmt* stmt) {
        sqlite3_step(stmt);
        sqlite3_reset(stmt);
    };
    char name[64];
    for (int f = 0; f < kFrames; ++f) {
        std::snprintf(name, sizeof name, "Frame%d", f);
        // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because the name buffer is
        // reused for the signals.
        sqlite3_bind_text(frame, 1, name, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(frame, 2, f);
        run(frame);
        // The row id must be saved now, since the next insert on this connection replaces it.
        sqlite3_int64 frameRow = sqlite3_last_insert_rowid(db);
        sqlite3_bind_text(pdu, 1, name, -1, SQLITE_TRANSIENT);
        run(pdu);
        sqlite3_int64 pduRow = sqlite3_last_insert_rowid(db);
        sqlite3_bind_int64(inst, 1, frameRow);
        sqlite3_bind_int64(inst, 2, pduRow);
        run(inst);
        for (int s = 0; s < kSignalsPerFrame; ++s) {
            std::snprintf(name, sizeof name, "Sig%d_%d", f, s);
            run(coding);
            sqlite3_bind_text(signal, 1, name, -1, SQLITE_TRANSIENT);
            // The last insert was the coding, so this is its row id. After the signal is inserted,
            // the same call below returns the signal's row id. Changing the order of these inserts
            // would link the wrong rows.
            sqlite3_bind_int64(signal, 2, sqlite3_last_insert_rowid(db));
            run(signal);
            sqlite3_bind_int64(sigInst, 1, pduRow);
            sqlite3_bind_int64(sigInst, 2, sqlite3_last_insert_rowid(db));
            sqlite3_bind_int(sigInst, 3, s * 6);
            run(sigInst);
        }
    }
    // All statements are finalized before the close, because sqlite3_close refuses a connection
    // that still has some.
    for (sqlite3_stmt* stmt : {frame, pdu, inst, coding, signal, sigInst}) sqlite3_finalize(stmt);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Opens a cache file and reads its signature row, as the warm path must.
bool rawOpen(const std::string& path) {
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error rather than a new empty database.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return false;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT ROWID,file,version,tmHigh,tmLow,size,impVersion,impStatus FROM tDataBase", -1,
                       &stmt, nullptr);
    // stmt is still null if the query could not be prepared, for instance when the table is
    // absent. Finalizing a null statement does nothing.
    bool ok = stmt && sqlite3_step(stmt) == SQLITE_ROW;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return ok;
}

// Takes the first file in directory order, or an empty string when there is none. Callers clear
// the folder and import once beforehand.
std::string anyCacheFile() {
    const auto files = cacheFiles();
    return files.empty() ? std::string() : files.front().string();
}

// Runs `work` in a new process and waits for it.
template <typename Work>
bool inChildProcess(Work work) {
    pid_t pid = ::fork();
    // _exit skips static destructors, so the child does not delete the temporary folder that the
    // parent still uses. The result of the work travels back as exit code 0 or 1.
    if (pid == 0) ::_exit(work() ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has not exited normally and so counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_ColdOpenImport(benchmark::State& state) {
    setUp();
    for (auto _ : state) {
        // Deleting the old cache is kept out of the time. Without the deletion, each iteration
        // after the first would find a cache already there.
        state.PauseTiming();
        removeCaches();
        state.ResumeTiming();
        if (!openAndClose()) state.SkipWithError("open failed");
    }
}
BENCHMARK(BM_ColdOpenImport)->Unit(benchmark::kMillisecond);

void BM_RawSqliteInsert(benchmark::State& state) {
    setUp();
    const std::string path = folder().path + "/raw.db";
    for (auto _ : state) {
        // The file from the previous iteration has to go, or CREATE TABLE would meet existing
        // tables; the removal is not timed.
        state.PauseTiming();
        ::unlink(path.c_str());
        state.ResumeTiming();
        rawInsert(path);
    }
}
BENCHMARK(BM_RawSqliteInsert)->Unit(benchmark::kMillisecond);

// Warm opens run in a new process each, so that nothing of an earlier open
// is held in this one.
void BM_WarmOpenFreshProcess(benchmark::State& state) {
    setUp();
    removeCaches();
    // The one import that fills the cache also happens in a child, so the parent holds no state of
    // it that later forks would inherit. The timed loop includes the fork and the wait, as does
    // the raw counterpart below.
    if (!inChildProcess(openAndClose)) return state.SkipWithError("import failed");
    for (auto _ : state)
        if (!inChildProcess(openAndClose)) state.SkipWithError("open failed");
}
BENCHMARK(BM_WarmOpenFreshProcess)->Unit(benchmark::kMillisecond);

void BM_RawSqliteOpenFreshProcess(benchmark::State& state) {
    setUp();
    removeCaches();
    if (!inChildProcess(openAndClose)) return state.SkipWithError("import failed");
    // Looked up before the loop so that listing the directory is not part of the measured time.
    const std::string cache = anyCacheFile();
    for (auto _ : state)
        if (!inChildProcess([&] { return rawOpen(cache); })) state.SkipWithError("open failed");
}
BENCHMARK(BM_RawSqliteOpenFreshProcess)->Unit(benchmark::kMillisecond);

}  // namespace

// The cold-sample check comes before the benchmarks, so a process started as a sample runs only
// that sample.
int main(int argc, char** argv) { return kelbench::benchmarkMain(argc, argv); }
