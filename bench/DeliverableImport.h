#pragma once
// Imports through the database deliverable loaded with dlopen, for the
// reader benchmarks: the exports they call, a temporary folder for sources
// and caches, one import into an emptied cache, the bare Expat parse they
// are measured against, and the same as samples run first in a fresh
// process (bench/cold/ColdSample.h).
#include <dlfcn.h>
#include <benchmark/benchmark.h>
#include <expat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/cold/CacheRows.h"
#include "bench/cold/ColdSample.h"

namespace kelbench {

// The largest file with `extension` in ../shared/corpus/<kind>; empty when
// the shared data is absent.
inline std::string largestCorpusFile(const char* kind, const char* extension) {
    std::string best;
    std::uintmax_t bestSize = 0;
    std::error_code absent;
    for (const auto& e : std::filesystem::directory_iterator(std::string(KEL_SHARED_DIR) + "/corpus/" + kind, absent)) {
        std::error_code unreadable;
        const std::uintmax_t size = e.file_size(unreadable);
        if (!unreadable && e.path().extension() == extension && size > bestSize) {
            bestSize = size;
            best = e.path().string();
        }
    }
    return best;
}

// Whether a benchmark has its source file; skips it, saying so, when not.
inline bool haveSource(benchmark::State& state, const std::string& path) {
    if (!path.empty()) return true;
    state.SkipWithError("shared data absent: no source file (needs ../shared beside the clone)");
    return false;
}

// The two status words the exports take (code, info).
struct StatusWords {
    int32_t code = 0;
    uint32_t info = 0;
};

struct DeliverableLibrary {
    using SetDirFn = void (*)(const char*);
    using OpenFn = void (*)(uint8_t, const char*, uint32_t*, StatusWords*);
    using CloseFn = void (*)(uint8_t, uint32_t, uint8_t, StatusWords*);
    DeliverableLibrary() {
        handle = dlopen((std::string(KEL_BINARY_DIR) + "/lib/libkelvornDB.so.1").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        setCacheDir = reinterpret_cast<SetDirFn>(dlsym(handle, "SetDatabaseCacheDir"));
        open = reinterpret_cast<OpenFn>(dlsym(handle, "dbaOpenDatabase"));
        close = reinterpret_cast<CloseFn>(dlsym(handle, "dbaCloseDatabase"));
    }
    bool ok() const { return handle && setCacheDir && open && close; }
    void* handle = nullptr;
    SetDirFn setCacheDir = nullptr;
    OpenFn open = nullptr;
    CloseFn close = nullptr;
};

inline DeliverableLibrary& deliverable() {
    static DeliverableLibrary lib;
    return lib;
}

// A temporary folder, removed when the program ends.
inline const std::string& benchFolder() {
    static struct Folder {
        Folder() {
            char pattern[] = "/tmp/kelvornReaderBenchXXXXXX";
            if (const char* made = ::mkdtemp(pattern)) path = made;
        }
        ~Folder() {
            std::error_code ignored;
            if (!path.empty()) std::filesystem::remove_all(path, ignored);
        }
        std::string path;
    } folder;
    return folder.path;
}

// Opens `source` with the cache in `cache` and closes it; false when the
// import failed.
inline bool importInto(const std::string& source, const std::string& cache) {
    DeliverableLibrary& lib = deliverable();
    if (!lib.ok()) return false;
    lib.setCacheDir(cache.c_str());
    StatusWords status;
    uint32_t ref = 0;
    lib.open(0, source.c_str(), &ref, &status);
    StatusWords closed;
    lib.close(0, ref, 1, &closed);
    return status.code >= 0;
}

// Opens `source` into an emptied cache and closes it; false when the import failed.
inline bool importOnce(const std::string& source) {
    const std::string cache = benchFolder() + "/cache";
    std::filesystem::remove_all(cache);
    std::filesystem::create_directories(cache);
    return importInto(source, cache);
}

// The benchmark loop of an import: `path` imported once per iteration, its
// size in the "bytes" counter.
inline void importEachIteration(benchmark::State& state, const std::string& path) {
    if (!haveSource(state, path)) return;
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
    for (auto _ : state) {
        if (!importOnce(path)) {
            state.SkipWithError("the import failed");
            break;
        }
    }
}

// Expat alone over a text, with the namespace processing the readers ask
// for and empty handlers; false when the text does not parse.
inline bool expatParse(const std::string& text) {
    XML_Parser parser = XML_ParserCreateNS(nullptr, ':');
    XML_SetElementHandler(parser, [](void*, const XML_Char*, const XML_Char**) {}, [](void*, const XML_Char*) {});
    XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
    const bool parsed = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return parsed;
}

// The benchmark loop of a bare parse: the file at `path` read once, then
// parsed by Expat once per iteration.
inline void expatParseEachIteration(benchmark::State& state, const std::string& path) {
    if (!haveSource(state, path)) return;
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (auto _ : state) {
        if (!expatParse(text)) {
            state.SkipWithError("the file does not parse");
            break;
        }
    }
}

// Cold work "import <source> <cache folder>": the folder emptied (not
// timed), then the deliverable loaded and the source imported into it.
inline bool registerImportWork() {
    return registerColdWork("import", [](const std::vector<std::string>& args) -> ColdStep {
        if (args.size() != 2) return {};
        std::error_code ignored;
        std::filesystem::remove_all(args[1], ignored);
        if (!std::filesystem::create_directories(args[1], ignored)) return {};
        return [source = args[0], cache = args[1]] { return importInto(source, cache); };
    });
}

// Cold work "expat-parse <file>": the file read (not timed), then parsed.
inline bool registerExpatParseWork() {
    return registerColdWork("expat-parse", [](const std::vector<std::string>& args) -> ColdStep {
        if (args.size() != 1) return {};
        std::ifstream in(args[0], std::ios::binary);
        auto text = std::make_shared<std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in && !in.eof()) return {};
        return [text] { return expatParse(*text); };
    });
}

// The cold import of `source`, in a fresh cache folder of its own.
inline ColdRun coldImport(const std::string& source) {
    return ColdRun{"import", {source, benchFolder() + "/cold-cache"}};
}

// The cold raw insert of the rows the import of `source` writes: imported
// once here, its cache's rows kept in a flat file; an empty work name when
// the import failed.
inline ColdRun coldRawInsertOf(const std::string& source) {
    const std::string cache = benchFolder() + "/cache";
    if (!importOnce(source)) return {};
    CacheContent content;
    for (const auto& entry : std::filesystem::directory_iterator(cache))
        if (entry.path().extension() == ".db" && readCacheContent(entry.path().string(), content)) break;
    const std::string dump = benchFolder() + "/" + std::filesystem::path(source).filename().string() + ".rows";
    if (content.tables.empty() || !saveCheckedCacheContent(dump, benchFolder() + "/check.db", content)) return {};
    return ColdRun{"raw-insert", {dump, benchFolder() + "/raw.db"}};
}

// The benchmark loop of a warm raw insert: the rows the import of `source`
// writes, inserted into a fresh file once per iteration.
inline void rawInsertEachIteration(benchmark::State& state, const std::string& source) {
    if (!haveSource(state, source)) return;
    const ColdRun raw = coldRawInsertOf(source);
    CacheContent content;
    if (raw.work.empty() || !loadCacheContent(raw.args[0], content)) return state.SkipWithError("the import failed");
    for (auto _ : state) {
        if (!writeCacheContent(raw.args[1], content)) return state.SkipWithError("the insert failed");
    }
}

// The benchmark of a cold import against the cold raw insert of its rows,
// in `rounds` interleaved rounds.
inline void coldImportAgainstRaw(benchmark::State& state, const std::string& source, int rounds) {
    if (!haveSource(state, source)) return;
    reportCold(state, compareCold(coldImport(source), coldRawInsertOf(source), rounds), "import", "raw");
}

// The benchmark of two cold imports against each other ("a" over "b").
inline void coldImportAgainstImport(benchmark::State& state, const std::string& a, const std::string& b,
                                    int rounds) {
    if (!haveSource(state, a) || !haveSource(state, b)) return;
    reportCold(state, compareCold(coldImport(a), coldImport(b), rounds), "a", "b");
}

}  // namespace kelbench
