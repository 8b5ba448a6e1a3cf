// Cold import of DBC files (the largest corpus file and a synthetic file of
// 2,000 frames and 20,000 signals) through the deliverable, beside two
// baselines measured in the same run: python3-canmatrix loading the same
// file, and raw SQLite inserting the same rows.
//
// The deliverable is loaded with dlopen, so this file needs nothing linked
// beyond SQLite; the build tree's libkelvornDB.so.1 must exist.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/DeliverableImport.h"

namespace {

namespace fs = std::filesystem;

using kelbench::StatusWords;
using Library = kelbench::DeliverableLibrary;

Library& library() {
    static Library lib;
    return lib;
}

struct Folder {
    Folder() {
        char pattern[] = "/tmp/kelvornDbcBenchXXXXXX";
        if (const char* made = ::mkdtemp(pattern)) path = made;
    }
    ~Folder() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
    std::string path;
};

Folder& folder() {
    static Folder f;
    return f;
}

std::string largestCorpusFile() {
    std::string best;
    std::uintmax_t bestSize = 0;
    for (const auto& e : fs::directory_iterator(std::string(KEL_SHARED_DIR) + "/corpus/dbc")) {
        if (e.path().extension() != ".dbc") continue;
        if (e.file_size() > bestSize) {
            bestSize = e.file_size();
            best = e.path().string();
        }
    }
    return best;
}

// 2,000 frames of 10 signals each, with comments, a value table and cycle times.
std::string syntheticFile() {
    const std::string path = folder().path + "/synthetic.dbc";
    if (fs::exists(path)) return path;
    std::ostringstream out;
    out << "VERSION \"\"\n\nNS_ :\n\tCM_\n\tBA_DEF_\n\tBA_\n\tVAL_\n\nBS_:\n\nBU_: Node1 Node2\n\n";
    for (int f = 0; f < 2000; ++f) {
        out << "BO_ " << (f + 1) << " Frame" << f << ": 8 Node1\n";
        for (int s = 0; s < 10; ++s) {
            out << " SG_ F" << f << "_S" << s << " : " << (s * 6) << "|6@1+ (0.5,-10) [-10|21.5] \"unit\" Node2\n";
        }
        out << "\n";
    }
    out << "BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 10000;\nBA_DEF_DEF_ \"GenMsgCycleTime\" 100;\n";
    for (int f = 0; f < 2000; ++f) out << "CM_ BO_ " << (f + 1) << " \"Frame number " << f << "\";\n";
    for (int f = 0; f < 2000; ++f) out << "VAL_ " << (f + 1) << " F" << f << "_S0 0 \"Off\" 1 \"On\" ;\n";
    std::ofstream(path) << out.str();
    return path;
}

// Frame and signal names of a DBC file, for the raw SQLite baseline.
struct Rows {
    std::vector<std::string> frames;
    std::vector<std::vector<std::string>> signals;
};

Rows scanRows(const std::string& path) {
    Rows rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string keyword, a, b;
        words >> keyword >> a >> b;
        if (keyword == "BO_") {
            rows.frames.push_back(b.substr(0, b.find(':')));
            rows.signals.emplace_back();
        } else if (keyword == "SG_" && !rows.signals.empty()) {
            rows.signals.back().push_back(a);
        }
    }
    return rows;
}

void importOnce(benchmark::State& state, const std::string& source) {
    Library& lib = library();
    const std::string cache = folder().path + "/cache";
    fs::remove_all(cache);
    fs::create_directories(cache);
    lib.setCacheDir(cache.c_str());
    StatusWords status;
    uint32_t ref = 0;
    lib.open(0, source.c_str(), &ref, &status);
    if (status.code < 0) state.SkipWithError("the import failed");
    StatusWords closeStatus;
    lib.close(0, ref, 1, &closeStatus);
}

void BM_ImportDbc(benchmark::State& state, std::string (*source)()) {
    if (!library().ok()) {
        state.SkipWithError("libkelvornDB.so.1 is not built");
        return;
    }
    const std::string path = source();
    for (auto _ : state) importOnce(state, path);
}

// Loads the file with python3-canmatrix `count` times in one interpreter and
// returns the seconds of one load (interpreter start and module import are
// not counted); negative on failure.
double canmatrixSecondsPerLoad(const std::string& path, int count) {
    const std::string script = folder().path + "/load.py";
    std::ofstream(script) << "import sys, time\nimport canmatrix.formats\n"
                             "n = int(sys.argv[2])\nt = time.perf_counter()\n"
                             "for _ in range(n):\n    canmatrix.formats.loadp_flat(sys.argv[1])\n"
                             "print((time.perf_counter() - t) / n)\n";
    const std::string command = "/usr/bin/python3 '" + script + "' '" + path + "' " + std::to_string(count) + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    double seconds = -1;
    if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
    ::pclose(pipe);
    return seconds;
}

void BM_CanmatrixLoad(benchmark::State& state, std::string (*source)()) {
    const std::string path = source();
    for (auto _ : state) {
        double seconds = canmatrixSecondsPerLoad(path, 3);
        if (seconds < 0) {
            state.SkipWithError("python3-canmatrix is not usable");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

// The rows an import writes for the file (cluster, frame, PDU, placement,
// and instance, signal and coding per signal), inserted with prepared
// statements in one transaction into a fresh database file.
void BM_RawSqliteRows(benchmark::State& state, std::string (*source)()) {
    const Rows rows = scanRows(source());
    const std::string file = folder().path + "/raw.db";
    for (auto _ : state) {
        fs::remove(file);
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        sqlite3_exec(db,
                     "CREATE TABLE tTrigs(name TEXT, idCluster INTEGER, identifier INTEGER, bytes INTEGER);"
                     "CREATE TABLE tPDUs(name TEXT, idCluster INTEGER, bytes INTEGER);"
                     "CREATE TABLE tPDUInsts(idTrig INTEGER, idPDU INTEGER, pos INTEGER);"
                     "CREATE TABLE tSigInsts(idPDU INTEGER, idSig INTEGER, bitPos INTEGER);"
                     "CREATE TABLE tSignals(name TEXT, idCod INTEGER);"
                     "CREATE TABLE tCodings(bitLen INTEGER, fac REAL, ofs REAL, unit TEXT);"
                     "BEGIN;",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt *frame, *pdu, *inst, *sigInst, *signal, *coding;
        sqlite3_prepare_v2(db, "INSERT INTO tTrigs VALUES(?,1,?,8)", -1, &frame, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO tPDUs VALUES(?,1,8)", -1, &pdu, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO tPDUInsts VALUES(?,?,1)", -1, &inst, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO tSigInsts VALUES(?,?,0)", -1, &sigInst, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO tSignals VALUES(?,?)", -1, &signal, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO tCodings VALUES(8,0.5,-10,'unit')", -1, &coding, nullptr);
        auto run = [db](sqlite3_stmt* s) {
            sqlite3_step(s);
            sqlite3_reset(s);
            return sqlite3_last_insert_rowid(db);
        };
        for (std::size_t f = 0; f < rows.frames.size(); ++f) {
            sqlite3_bind_text(frame, 1, rows.frames[f].c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int64(frame, 2, static_cast<sqlite3_int64>(f));
            const sqlite3_int64 frameRow = run(frame);
            sqlite3_bind_text(pdu, 1, rows.frames[f].c_str(), -1, SQLITE_STATIC);
            const sqlite3_int64 pduRow = run(pdu);
            sqlite3_bind_int64(inst, 1, frameRow);
            sqlite3_bind_int64(inst, 2, pduRow);
            run(inst);
            for (const std::string& name : rows.signals[f]) {
                const sqlite3_int64 codingRow = run(coding);
                sqlite3_bind_text(signal, 1, name.c_str(), -1, SQLITE_STATIC);
                sqlite3_bind_int64(signal, 2, codingRow);
                const sqlite3_int64 signalRow = run(signal);
                sqlite3_bind_int64(sigInst, 1, pduRow);
                sqlite3_bind_int64(sigInst, 2, signalRow);
                run(sigInst);
            }
        }
        for (sqlite3_stmt* s : {frame, pdu, inst, sigInst, signal, coding}) sqlite3_finalize(s);
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
}

BENCHMARK_CAPTURE(BM_ImportDbc, largest_corpus, largestCorpusFile)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CanmatrixLoad, largest_corpus, largestCorpusFile)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawSqliteRows, largest_corpus, largestCorpusFile)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportDbc, synthetic_2000x10, syntheticFile)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CanmatrixLoad, synthetic_2000x10, syntheticFile)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawSqliteRows, synthetic_2000x10, syntheticFile)->Unit(benchmark::kMillisecond);

}  // namespace
