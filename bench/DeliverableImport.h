#pragma once
// Cold imports through the database deliverable loaded with dlopen, for the
// reader benchmarks: the exports they call, a temporary folder for sources
// and caches, one import into an emptied cache, and the bare Expat parse
// they are measured against.
#include <dlfcn.h>
#include <benchmark/benchmark.h>
#include <expat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kelbench {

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

// Opens `source` into an emptied cache and closes it; false when the import failed.
inline bool importOnce(const std::string& source) {
    DeliverableLibrary& lib = deliverable();
    const std::string cache = benchFolder() + "/cache";
    std::filesystem::remove_all(cache);
    std::filesystem::create_directories(cache);
    lib.setCacheDir(cache.c_str());
    StatusWords status;
    uint32_t ref = 0;
    lib.open(0, source.c_str(), &ref, &status);
    StatusWords closed;
    lib.close(0, ref, 1, &closed);
    return status.code >= 0;
}

// The benchmark loop of an import: `path` imported once per iteration, its
// size in the "bytes" counter.
inline void importEachIteration(benchmark::State& state, const std::string& path) {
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
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (auto _ : state) {
        if (!expatParse(text)) {
            state.SkipWithError("the file does not parse");
            break;
        }
    }
}

}  // namespace kelbench
