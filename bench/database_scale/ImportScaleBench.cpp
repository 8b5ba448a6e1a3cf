// Cold import of synthetic DBC files of 1k..500k signals through the public
// API, in CPU time, beside the baselines of the same run: raw SQLite writing
// exactly the rows of the cache the import made (same schema, prepared
// statements, the import's journal and sync settings) and canmatrix and
// cantools loading the same file (CPU time inside Python), the floor pass
// over the file (ImportFloorPass.h) and our DBC reader alone (the file into
// the in-memory model, no rows written). The import's peak memory is taken
// in a fresh process, as the peers' is.
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include <benchmark/benchmark.h>

#include "ImportFloorPass.h"
#include "ScaleSetup.h"
#include "database/dbc/DbcFileDispatch.h"
#include "kelvorn.h"

namespace kelbench {

namespace {

// One import's CPU seconds, as microseconds per signal and as the summary
// figure "import/<name>/<signals>".
void reportImportSeconds(benchmark::State& state, const std::string& name, int signals, double seconds) {
    state.counters["us/signal"] = seconds * 1e6 / signals;
    summaryFigures()["import/" + name + "/" + std::to_string(signals)] = seconds;
}

using Cell = std::variant<std::monostate, sqlite3_int64, double, std::string>;

struct TableRows {
    std::string name;
    int columns = 0;  // ROWID first
    std::vector<std::vector<Cell>> rows;
};

// The schema (tables and indexes in creation order) and every row of a cache.
struct CacheContent {
    std::vector<std::string> schema;
    std::vector<TableRows> tables;
};

Cell readCell(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER: return sqlite3_column_int64(statement, column);
        case SQLITE_FLOAT: return sqlite3_column_double(statement, column);
        case SQLITE_NULL: return std::monostate{};
        default: return std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)));
    }
}

bool readContent(const std::string& file, CacheContent& content) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return false;
    sqlite3_stmt* list = nullptr;
    sqlite3_prepare_v2(db, "SELECT type,name,sql FROM sqlite_master WHERE sql NOT NULL ORDER BY rowid", -1, &list,
                       nullptr);
    std::vector<std::string> tables;
    while (list && sqlite3_step(list) == SQLITE_ROW) {
        content.schema.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 2)));
        if (std::string(reinterpret_cast<const char*>(sqlite3_column_text(list, 0))) == "table")
            tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 1)));
    }
    sqlite3_finalize(list);
    for (const std::string& table : tables) {
        TableRows& rows = content.tables.emplace_back();
        rows.name = table;
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, ("SELECT ROWID,* FROM " + table + " ORDER BY ROWID").c_str(), -1, &select, nullptr);
        rows.columns = sqlite3_column_count(select);
        while (sqlite3_step(select) == SQLITE_ROW) {
            std::vector<Cell>& row = rows.rows.emplace_back();
            for (int c = 0; c < rows.columns; ++c) row.push_back(readCell(select, c));
        }
        sqlite3_finalize(select);
    }
    sqlite3_close(db);
    return !content.tables.empty();
}

void bindCell(sqlite3_stmt* statement, int n, const Cell& cell) {
    if (const auto* i = std::get_if<sqlite3_int64>(&cell)) sqlite3_bind_int64(statement, n, *i);
    else if (const auto* d = std::get_if<double>(&cell)) sqlite3_bind_double(statement, n, *d);
    else if (const auto* t = std::get_if<std::string>(&cell)) sqlite3_bind_text(statement, n, t->data(), static_cast<int>(t->size()), SQLITE_STATIC);
    else sqlite3_bind_null(statement, n);
}

// Writes the content into a new file as the import writes a cache: no
// journal, no syncs but the last commit's, one transaction.
bool writeContent(const std::string& file, const CacheContent& content) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return false;
    sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
    bool ok = true;
    for (const std::string& statement : content.schema)
        ok = ok && sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    for (const TableRows& table : content.tables) {
        std::string sql = "INSERT INTO " + table.name + "(ROWID";
        sqlite3_stmt* probe = nullptr;
        sqlite3_prepare_v2(db, ("SELECT * FROM " + table.name).c_str(), -1, &probe, nullptr);
        std::string values = "?";
        for (int c = 0; c < sqlite3_column_count(probe); ++c) {
            sql += std::string(",") + sqlite3_column_name(probe, c);
            values += ",?";
        }
        sqlite3_finalize(probe);
        sql += ") VALUES(" + values + ")";
        sqlite3_stmt* insert = nullptr;
        ok = ok && sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr) == SQLITE_OK;
        for (const std::vector<Cell>& row : table.rows) {
            if (!ok) break;
            for (int c = 0; c < table.columns; ++c) bindCell(insert, c + 1, row[static_cast<size_t>(c)]);
            ok = sqlite3_step(insert) == SQLITE_DONE;
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
    }
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

void BM_ImportOurs(benchmark::State& state) {
    const int signals = static_cast<int>(state.range(0));
    const std::string source = syntheticSource("import", signals);
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        removeCachesOf(source);
        state.ResumeTiming();
        const double start = processCpuSeconds();
        uint32_t database = 0;
        if (qvdbOpenDatabase(source.c_str(), &database) != 0) return state.SkipWithError("import failed");
        cpu += processCpuSeconds() - start;
        qvdbCloseDatabase(database, 1);
    }
    const double perImport = cpu / static_cast<double>(state.iterations());
    const ImportProbe probe = probeImportInNewProcess(syntheticSource("probe", signals));
    reportImportSeconds(state, "ours", signals, perImport);
    state.counters["peak_KiB"] = probe.peakKiB;
    if (probe.ok) summaryFigures()["import/ours-peak/" + std::to_string(signals)] = probe.peakKiB;
}

void BM_ImportRawSqlite(benchmark::State& state) {
    const int signals = static_cast<int>(state.range(0));
    const std::string cache = cacheFileOf(syntheticSource("import", signals));
    CacheContent content;
    if (cache.empty() || !readContent(cache, content)) return state.SkipWithError("no cache to copy");
    const std::string file = scaleFolder() + "/raw.db";
    double cpu = 0;
    for (auto _ : state) {
        const double start = processCpuSeconds();
        if (!writeContent(file, content)) return state.SkipWithError("raw insert failed");
        cpu += processCpuSeconds() - start;
    }
    const double perInsert = cpu / static_cast<double>(state.iterations());
    reportImportSeconds(state, "raw", signals, perInsert);
}

void BM_ImportFloorParse(benchmark::State& state) {
    const int signals = static_cast<int>(state.range(0));
    const std::string source = syntheticSource("import", signals);
    std::string buffer;
    double cpu = 0;
    for (auto _ : state) {
        const double start = processCpuSeconds();
        const FloorPass pass = floorPass(source, buffer);
        cpu += processCpuSeconds() - start;
        benchmark::DoNotOptimize(pass);
        if (!pass.read) return state.SkipWithError("cannot read the source");
        if (pass.signals < static_cast<std::size_t>(signals)) return state.SkipWithError("signals missed");
    }
    const double perPass = cpu / static_cast<double>(state.iterations());
    reportImportSeconds(state, "floor-parse", signals, perPass);
}

void BM_ImportReaderOurs(benchmark::State& state) {
    const int signals = static_cast<int>(state.range(0));
    const std::string source = syntheticSource("import", signals);
    double cpu = 0;
    for (auto _ : state) {
        const double start = processCpuSeconds();
        std::unique_ptr<kelvorndc::CDbAccess> model = kelvorndc::openDbcKcdFile(source, true);
        const bool read = model != nullptr;
        model.reset();  // freeing the model is part of an import
        cpu += processCpuSeconds() - start;
        if (!read) return state.SkipWithError("the reader failed");
    }
    const double perRead = cpu / static_cast<double>(state.iterations());
    reportImportSeconds(state, "reader", signals, perRead);
}

void peerLoad(benchmark::State& state, const char* tool) {
    const int signals = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const PeerResult& result = peerResult(tool, signals);
        if (!result.ok) return state.SkipWithError("the peer did not run");
        state.SetIterationTime(result.loadCpuSeconds);
        reportImportSeconds(state, tool, signals, result.loadCpuSeconds);
        state.counters["peak_KiB"] = result.peakKiB;
        summaryFigures()["import/" + std::string(tool) + "-peak/" + std::to_string(signals)] = result.peakKiB;
    }
}

void BM_ImportCanmatrix(benchmark::State& state) { peerLoad(state, "canmatrix"); }
void BM_ImportCantools(benchmark::State& state) { peerLoad(state, "cantools"); }

void sizes(benchmark::internal::Benchmark* b) {
    for (int n : kSizes) b->Arg(n);
    b->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(1);
}

BENCHMARK(BM_ImportOurs)->Apply(sizes);
BENCHMARK(BM_ImportRawSqlite)->Apply(sizes);
BENCHMARK(BM_ImportFloorParse)->Apply(sizes);
BENCHMARK(BM_ImportReaderOurs)->Apply(sizes);
BENCHMARK(BM_ImportCanmatrix)->Apply(sizes)->UseManualTime();
BENCHMARK(BM_ImportCantools)->Apply(sizes)->UseManualTime();

}  // namespace

}  // namespace kelbench
