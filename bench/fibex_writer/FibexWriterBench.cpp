// FIBEX saves through the deliverable: the vw_mqb database (imported from
// its DBC) and a generated database of 5,000 frames and 50,000 signals.
// Baselines measured in the same run: python3-canmatrix writing FIBEX from
// the same DBC (its load not counted), and raw SELECTs of every row and
// column the writer reads from the cache. Goal: at least 10 times faster
// than canmatrix.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "SyntheticDbc.h"
#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornDB.h"

namespace {

namespace fs = std::filesystem;

// Scratch directory for the whole run. The constructor also points the library's database cache at
// a subfolder of it, so it has to run before the first database is opened. The destructor removes
// the DBC, the scripts, the saved files and the cache together.
struct Folder {
    Folder() {
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/kelvornFibexBenchXXXXXX";
        if (const char* made = ::mkdtemp(pattern)) path = made;
        fs::create_directories(path + "/cache");
        SetDatabaseCacheDir((path + "/cache").c_str());
    }
    ~Folder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor at
        // process exit.
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
    std::string path;
};

// A function-local static is built on the first call and destroyed at exit, so the cache directory
// is set as soon as a benchmark first asks for the folder.
Folder& folder() {
    static Folder f;
    return f;
}

std::string vwMqb() { return std::string(KEL_SHARED_DIR) + "/corpus/dbc/vw_mqb.dbc"; }

// Writes the file again on each call but returns the same path, so database() still finds its
// earlier import under that key.
std::string synthetic() {
    const std::string path = folder().path + "/synthetic.dbc";
    kelbench::writeSyntheticDbc(path, 50000);
    return path;
}

// The database of a DBC file, imported once; 0 when it cannot be opened.
tDbObjectRef database(const std::string& dbc) {
    folder();  // the cache folder is set first
    // The benchmark library may call a benchmark function several times while it settles the
    // iteration count. The map keeps those calls, and the other benchmarks on the same path, from
    // importing again.
    static std::map<std::string, tDbObjectRef> opened;
    auto it = opened.find(dbc);
    if (it != opened.end()) return it->second;
    cEnsStatus status;
    tDbObjectRef ref = 0;
    dbaOpenDatabase(0, dbc.c_str(), &ref, &status);
    // A failed import is stored as 0 too, so it is not tried a second time.
    return opened[dbc] = status.IsFatal() ? 0 : ref;
}

void BM_FibexSave(benchmark::State& state, std::string (*source)()) {
    // The import happens here, ahead of the timed loop, so only the saving is measured.
    const tDbObjectRef db = database(source());
    if (!db) {
        state.SkipWithError("the DBC file cannot be imported");
        return;
    }
    const std::string target = folder().path + "/saved.xml";
    for (auto _ : state) {
        cEnsStatus status;
        dbaSaveDatabase(db, target.c_str(), &status);
        if (status.IsFatal()) state.SkipWithError("the save failed");
    }
    // Size of the file left by the last save, since the iterations write to the same target.
    state.counters["bytes"] = static_cast<double>(fs::file_size(target));
}

// canmatrix loads the file once, then writes FIBEX `count` times; the
// seconds of one write, negative on failure.
double canmatrixSecondsPerWrite(const std::string& dbc, int count) {
    const std::string script = folder().path + "/write.py";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // script before Python opens it. In the script the clock starts after the load, and the import
    // runs with stdout redirected so that its messages cannot get in front of the number read
    // below.
    std::ofstream(script) << "import contextlib, io, sys, time\n"
                             "with contextlib.redirect_stdout(io.StringIO()):\n"
                             "    import canmatrix.formats\n"
                             "db = canmatrix.formats.loadp_flat(sys.argv[1])\n"
                             "n = int(sys.argv[3])\nt = time.perf_counter()\n"
                             "for _ in range(n):\n"
                             "    canmatrix.formats.dumpp({'': db}, sys.argv[2], export_type='fibex')\n"
                             "print((time.perf_counter() - t) / n)\n";
    const std::string command = "/usr/bin/python3 '" + script + "' '" + dbc + "' '" + folder().path +
                                "/canmatrix.xml' " + std::to_string(count) + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    double seconds = -1;
    // When Python or canmatrix cannot run, nothing is printed and fscanf converts no value, so the
    // result stays at the negative failure mark.
    if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
    ::pclose(pipe);
    return seconds;
}

void BM_CanmatrixFibex(benchmark::State& state, std::string (*source)()) {
    const std::string dbc = source();
    for (auto _ : state) {
        // One process makes two writes and reports their mean: writes taking 3 s in total give 1.5
        // s.
        const double seconds = canmatrixSecondsPerWrite(dbc, 2);
        if (seconds < 0) {
            state.SkipWithError("python3-canmatrix is not usable");
            break;
        }
        // Manual time replaces the measured wall time, which would also hold the interpreter start
        // and the DBC load.
        state.SetIterationTime(seconds);
    }
}

// The cache file of the imported database (the only ".db" file whose
// tDataBase row names the source).
std::string cacheFileOf(const std::string& dbc) {
    for (const auto& entry : fs::directory_iterator(folder().path + "/cache")) {
        if (entry.path().extension() != ".db") continue;
        sqlite3* db = nullptr;
        bool match = false;
        // Opened read-only so that the probe cannot create or change a cache file.
        if (sqlite3_open_v2(entry.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* s = nullptr;
            // A file matches when tTrigs holds at least one row and its name begins with the stem
            // of the DBC: for vw_mqb.dbc that is a name starting with "vw_mqb". The first match in
            // directory order is returned.
            if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM tTrigs", -1, &s, nullptr) == SQLITE_OK &&
                sqlite3_step(s) == SQLITE_ROW)
                match = sqlite3_column_int(s, 0) > 0 && entry.path().filename().string().find(
                                                            fs::path(dbc).stem().string()) == 0;
            sqlite3_finalize(s);
        }
        // SQLite can hand out a handle even when opening fails, so the close is not tied to
        // success.
        sqlite3_close(db);
        if (match) return entry.path().string();
    }
    return "";
}

// Every row and column the writer reads, selected table by table.
void BM_RawSelects(benchmark::State& state, std::string (*source)()) {
    const std::string dbc = source();
    // Called for its side effect: the import must have taken place before there is a cache file to
    // look for.
    if (!database(dbc)) {
        state.SkipWithError("the DBC file cannot be imported");
        return;
    }
    const std::string file = cacheFileOf(dbc);
    sqlite3* db = nullptr;
    if (file.empty() || sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        state.SkipWithError("the cache file cannot be opened");
        return;
    }
    static const char* const kQueries[] = {
        "SELECT ROWID,* FROM tClusters",
        "SELECT ROWID,bytes,identifier,extended,syncStartUp,idCluster,tType,txTime,txStartTimeOfs,appProtocol,"
        "varLen,canIoMode,basCyc,cycRep,slotIDs,fxChans,name,comment FROM tTrigs",
        "SELECT ROWID,name,comment,bytes,idCluster,tType,txTime,txStartTimeOfs FROM tPDUs ORDER BY name",
        "SELECT ROWID,idPDU,pos,bitPos,updBit,idTrig FROM tPDUInsts",
        "SELECT ROWID,bitPos,byteOrder,isMux,idPDU,idSubFrm,idSig FROM tSigInsts",
        "SELECT ROWID,name,comment,idCod,defVal FROM tSignals",
        "SELECT ROWID,bitLen,dType,fac,ofs,min,max,unit FROM tCodings",
        "SELECT ROWID,swCode,idPDU,name FROM tSubFrames",
        "SELECT ROWID,* FROM tConnectors",
        "SELECT ROWID,name,comment FROM tECUs",
        "SELECT idCon,idTrig FROM tTxTrigs",
        "SELECT idCon,idTrig FROM tRxTrigs",
    };
    std::size_t values = 0;
    for (auto _ : state) {
        for (const char* query : kQueries) {
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v2(db, query, -1, &s, nullptr) != SQLITE_OK) continue;
            while (sqlite3_step(s) == SQLITE_ROW) {
                const int columns = sqlite3_column_count(s);
                for (int c = 0; c < columns; ++c) {
                    // Fetching as text makes SQLite produce the value, converting numbers on the
                    // way, so the baseline covers reading the columns and not just stepping over
                    // rows.
                    sqlite3_column_text(s, c);
                    ++values;
                }
            }
            sqlite3_finalize(s);
        }
    }
    // Gives the count a visible use, so the compiler cannot drop it.
    benchmark::DoNotOptimize(values);
    sqlite3_close(db);
}

// The source is passed as a function pointer, so a DBC is generated or imported only when a
// benchmark that needs it runs, not at registration.
BENCHMARK_CAPTURE(BM_FibexSave, vw_mqb, vwMqb)->Unit(benchmark::kMillisecond);
// Manual time needs SetIterationTime in each iteration. The fixed single iteration keeps the
// library from repeating the slow Python run to fill its minimum time.
BENCHMARK_CAPTURE(BM_CanmatrixFibex, vw_mqb, vwMqb)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawSelects, vw_mqb, vwMqb)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FibexSave, synthetic_5000x10, synthetic)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CanmatrixFibex, synthetic_5000x10, synthetic)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawSelects, synthetic_5000x10, synthetic)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
