// Reading every signal's name (size query, then read) and layout record of
// a 20,000-signal database through the property exports, beside a raw
// prepared SELECT of the same columns on the same cache file.
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "database/core/DbCoreState.h"
#include "database/core/SqlHelpers.h"
#include "database/open/ImporterDispatch.h"
#include "kelvornDB.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace {

// The importer fills by these counts and the benchmarks check or iterate by them: 2000 * 10 =
// 20,000 signals, with row ids from 1.
constexpr int kFrames = 2000;
constexpr int kSignalsPerFrame = 10;
// Size in bytes of the buffer offered for each layout record, passed along as the read size.
constexpr uint32_t kSignalRecordSize = 80;

// State shared by both benchmarks and the exit cleanup. ready only says that a build was
// attempted; whether it worked shows in signals and cachePath, which stay empty if the open fails.
struct Database {
    std::string folder;
    tDbObjectRef ref = 0;
    std::vector<tDbObjectRef> signals;
    std::string cachePath;
    bool ready = false;
};

// Rows as a reader writes them: a CAN cluster, frames with one PDU each and
// signals with their codings.
void fillDatabase(const std::string&, kelvorndb::DbIndex index, cEnsStatus& status) {
    // The importer is given only an index, so it looks up the open database's record to write on
    // that connection.
    kelvorndb::OpenDatabaseRecord* record = kelvorndb::openDbTable().find(index);
    if (!record) return status.SetInternalError(14, 99, __LINE__);
    // Gives the row id of the latest insert on this connection. Each id is stored before the next
    // insert, because the rows that follow refer to it.
    auto lastRow = [&] { return static_cast<unsigned>(sqlite3_last_insert_rowid(record->connection)); };
    kelvorndb::sqlExecPrintf(*record, "INSERT INTO tClusters(name,protocol,speedL) VALUES('Bus',0,500000)");
    const unsigned cluster = lastRow();
    char name[64];
    for (int f = 0; f < kFrames; ++f) {
        std::snprintf(name, sizeof name, "Frame%d", f);
        // %Q is SQLite's own format: it puts the text in quotes and doubles any quote inside it.
        kelvorndb::sqlExecPrintf(*record, "INSERT INTO tTrigs(name,idCluster,identifier,bytes) VALUES(%Q,%u,%d,8)", name,
                                 cluster, f);
        const unsigned frame = lastRow();
        std::snprintf(name, sizeof name, "Frame%d_pdu", f);
        kelvorndb::sqlExecPrintf(*record, "INSERT INTO tPDUs(name,idCluster,bytes) VALUES(%Q,%u,8)", name, cluster);
        const unsigned pdu = lastRow();
        kelvorndb::sqlExecPrintf(*record, "INSERT INTO tPDUInsts(idTrig,idPDU,pos,bitPos) VALUES(%u,%u,1,0)", frame, pdu);
        for (int s = 0; s < kSignalsPerFrame; ++s) {
            // The coding goes first, then the signal that refers to it, then the placement that
            // refers to both signal and PDU.
            kelvorndb::sqlExecPrintf(*record, "INSERT INTO tCodings(bitLen,dType,fac,ofs,min,max) "
                                              "VALUES(6,1,0.5,0,0,31)");
            const unsigned coding = lastRow();
            std::snprintf(name, sizeof name, "Signal%d_%d", f, s);
            kelvorndb::sqlExecPrintf(*record, "INSERT INTO tSignals(name,idCod,defVal) VALUES(%Q,%u,0)", name, coding);
            const unsigned signal = lastRow();
            // Start bits step by the 6-bit length: signal 3 starts at bit 18, and signal 9 covers
            // bits 54 to 59 of the 8-byte PDU.
            kelvorndb::sqlExecPrintf(*record, "INSERT INTO tSigInsts(idPDU,idSig,bitPos,byteOrder) VALUES(%u,%u,%d,0)",
                                     pdu, signal, s * 6);
        }
    }
}

// Never destroyed, so the exit-time cleanup below still finds it.
Database& builtOrEmpty() {
    static Database* db = new Database;
    return *db;
}

// Builds the database on the first call and returns the same object afterwards. It stays open
// between benchmarks, and the cleanup closes it at exit.
Database& database() {
    Database& db = builtOrEmpty();
    if (db.ready) return db;
    // Set before the work, so a failed build is not tried again by the next benchmark.
    db.ready = true;
    char pattern[] = "/tmp/kelvornSignalBenchXXXXXX";
    if (const char* made = ::mkdtemp(pattern)) db.folder = made;
    std::error_code ignored;
    std::filesystem::create_directories(db.folder + "/cache", ignored);
    const std::string source = db.folder + "/signals.ldf";
    std::ofstream(source) << "bench source\n";
    // The cache folder and the importer have to be set before the open below, which runs the
    // import.
    SetDatabaseCacheDir((db.folder + "/cache").c_str());
    kelvorndb::setImporter(kelvorndb::DbFileType::Ldf, &fillDatabase);
    cEnsStatus status;
    dbaOpenDatabase(0, source.c_str(), &db.ref, &status);
    // The signal list and the cache path are still empty here, and this is what makes both
    // benchmarks skip.
    if (status.IsFatal()) return db;

    tDbObjectRef cluster = 0;
    dbaFindObject(db.ref, qvClassCluster, "Bus", &cluster, &status);
    // The size query returns bytes, so the list is sized by dividing by the size of one reference,
    // and the read then fills it in place.
    uint32_t size = 0;
    dbaGetPropertySize(cluster, qvPropClst_SigRefs, &size, &status);
    db.signals.resize(size / sizeof(tDbObjectRef));
    dbaGetProperty(cluster, qvPropClst_SigRefs, size, db.signals.data(), &status);
    // Turns the public reference into the index that the table of open databases uses, to learn
    // which cache file the raw benchmark must open.
    const kelvorndb::DbIndex index = kelvorndb::refRegistry().lookup(db.ref).index;
    if (const kelvorndb::OpenDatabaseRecord* record = kelvorndb::openDbTable().find(index))
        db.cachePath = record->cachePath;
    return db;
}

// Runs at process exit through the global object below. It closes the database first and then
// removes the folder that holds its cache.
struct Cleanup {
    // Only what was built: a run that skipped the signal benchmarks builds nothing.
    ~Cleanup() {
        Database& db = builtOrEmpty();
        if (db.ref != 0) {
            cEnsStatus status;
            dbaCloseDatabase(0, db.ref, 1, &status);
        }
        std::error_code ignored;
        if (!db.folder.empty()) std::filesystem::remove_all(db.folder, ignored);
    }
} g_cleanup;

void BM_SignalNameAndRecordByExports(benchmark::State& state) {
    Database& db = database();
    // Any count other than 20,000 means the build failed or is incomplete, and the figures would
    // not be comparable.
    if (db.signals.size() != kFrames * kSignalsPerFrame) return state.SkipWithError("database not built");
    char name[64];
    unsigned char record[kSignalRecordSize];
    // Keeps the code of the last record read, which is checked once after the timed loop.
    int32_t recordStatus = 0;
    for (auto _ : state) {
        for (tDbObjectRef signal : db.signals) {
            cEnsStatus status;
            uint32_t size = 0;
            dbaGetPropertySize(signal, qvPropSig_Name, &size, &status);
            // A name that would not fit the 64-byte buffer is asked for with size 0, so nothing
            // can be written past its end. The longest name here, Signal1999_9, has 12 characters.
            dbaGetProperty(signal, qvPropSig_Name, size <= sizeof name ? size : 0, name, &status);
            // A separate status keeps the outcome of the name calls out of the code saved for the
            // record.
            cEnsStatus recordRead;
            dbaGetProperty(signal, qvPropInternalSig_LayoutRecord, sizeof record, record, &recordRead);
            recordStatus = recordRead.GetCode();
            // Marks the buffers as used, so that the compiler cannot drop the work that fills
            // them.
            benchmark::DoNotOptimize(name);
            benchmark::DoNotOptimize(record);
        }
    }
    // Counts one item per signal and pass, which makes the rate comparable with the raw benchmark.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(db.signals.size()));
    // The signal record comes from the signal class reader; say so when it
    // is not installed in this build.
    if (recordStatus == kelvornErrPropertyNotServed) state.SetLabel("signal record not served by this build");
}

void BM_SignalColumnsByRawSelect(benchmark::State& state) {
    Database& db = database();
    if (db.cachePath.empty()) return state.SkipWithError("database not built");
    sqlite3* raw = nullptr;
    // Opened read-only, because the same file still belongs to the database that was built above
    // and left open.
    if (sqlite3_open_v2(db.cachePath.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return state.SkipWithError("cache file cannot be opened");
    sqlite3_stmt* select = nullptr;
    // Prepared once and reused for each row. The placement is found by row id, and its signal,
    // coding and PDU are then reached by their row ids too.
    sqlite3_prepare_v2(raw,
                       "SELECT tSignals.name,tSigInsts.bitPos,tSigInsts.byteOrder,tSigInsts.isMux,tCodings.bitLen,"
                       "tCodings.dType,tCodings.fac,tCodings.ofs,tCodings.min,tCodings.max,tSignals.defVal,"
                       "tPDUs.idCluster FROM tSigInsts,tSignals,tCodings,tPDUs WHERE tSigInsts.ROWID=? AND "
                       "tSignals.ROWID=tSigInsts.idSig AND tCodings.ROWID=tSignals.idCod AND tPDUs.ROWID=tSigInsts.idPDU",
                       -1, &select, nullptr);
    const int64_t rows = kFrames * kSignalsPerFrame;
    char name[64];
    double values[11];
    for (auto _ : state) {
        sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);  // one read transaction per pass
        // The import wrote one placement per signal into a new cache, so the row ids run from 1 to
        // 20,000.
        for (int64_t row = 1; row <= rows; ++row) {
            sqlite3_bind_int64(select, 1, row);
            if (sqlite3_step(select) == SQLITE_ROW) {
                const unsigned char* text = sqlite3_column_text(select, 0);
                // The text belongs to the statement and is valid only until the reset below, so it
                // is copied here. A NULL name becomes an empty string.
                std::snprintf(name, sizeof name, "%s", text ? reinterpret_cast<const char*>(text) : "");
                // Column 0 is the name, so columns 1 to 11 fill values 0 to 10; bitPos, for
                // example, lands in values[0]. A column added to the query needs a larger array
                // and a higher limit here.
                for (int c = 1; c < 12; ++c) values[c - 1] = sqlite3_column_double(select, c);
            }
            // Needed before the next bind, which SQLite rejects on a statement that is still
            // running.
            sqlite3_reset(select);
            benchmark::DoNotOptimize(name);
            benchmark::DoNotOptimize(values);
        }
        sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * rows);
    // The statement has to be finalized first, or sqlite3_close would refuse to close the
    // connection.
    sqlite3_finalize(select);
    sqlite3_close(raw);
}

BENCHMARK(BM_SignalNameAndRecordByExports)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignalColumnsByRawSelect)->Unit(benchmark::kMillisecond);

}  // namespace
