// The trace settings file: the input becomes "vornTrace.ini" in the trace
// settings folder of the simulated root. It is read as the trace library
// reads it on the first vornTrace_EnsTraceInit; a bad file must be rebuilt
// from the template with tracing off. Then a fresh engine (the object behind
// the library's exports) starts from it, traces one call and flushes, which
// writes the trace log.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "foundation/kelapal/quarks/tStatus.h"
#include "support/FuzzSandbox.h"
#include "trace/engine/cEnsTraceEngine.h"
#include "trace/engine/tEnsTraceSettings.h"
#include "trace/engine/vornTraceFolders.h"

namespace {

using namespace nVORNTRACE000;

// The depth is a record count the file sets without a bound: the memory back
// end allocates and clears that many records. Larger depths are only read.
constexpr int32_t kLargestDepthRun = 4096;
constexpr char kTemplateStart[] = "; Trace settings:";

std::string g_file;
std::string g_settingsFolder;
std::string g_logFolder;

void CheckAfterRead(const tEnsTraceSettings& settings, const std::string& text) {
    const std::string now = kelfuzz::ReadFile(g_file);
    if (now == text) return;  // a good file stays as it is
    if (now.rfind(kTemplateStart, 0) != 0) kelfuzz::Fail("a bad settings file was not rebuilt from the template");
    tEnsTraceSettings defaults;
    ResetTraceSettings(defaults);
    if (settings.enable != defaults.enable || settings.depth != defaults.depth ||
        settings.allComponents != defaults.allComponents || settings.directWrite != defaults.directWrite)
        kelfuzz::Fail("a rebuilt settings file left settings other than the defaults");
}

void TraceOneCall(const tEnsTraceSettings& settings) {
    cEnsTraceEngine engine;
    for (uint32_t component = 0; component <= kTraceComponentCount; ++component) {
        const int answer = engine.Init(component);
        if (answer != 0 && answer != 1) kelfuzz::Fail("Init answered %d", answer);
        if (component == kTraceComponentCount && answer != 0) kelfuzz::Fail("component 32 is traced");
    }
    if (engine.Settings().enable != settings.enable || engine.Settings().depth != settings.depth)
        kelfuzz::Fail("the engine read other settings than the reader");
    tEnsTraceRecord record{};
    record.component = 1;
    std::strcpy(record.function, "fuzz");
    engine.Begin(&record);
    engine.End(&record);
    engine.Flush();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kelfuzz::EnterSandbox(argc, argv);
    g_file = BuildTraceSettingsPath();
    if (g_file.empty()) kelfuzz::Fail("no trace settings path");
    g_settingsFolder = std::filesystem::path(g_file).parent_path().string();
    g_logFolder = std::filesystem::path(ProductTracePath(kTraceLogFolderKind, "x")).parent_path().string();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        kelfuzz::RunScope run;
        const std::string text(reinterpret_cast<const char*>(data), size);
        kelfuzz::WriteFile(g_file, text);
        tEnsTraceSettings settings;
        nKELAPAL000::tStatus status;
        ReadTraceSettings(settings, status);
        CheckAfterRead(settings, text);
        if (settings.depth <= kLargestDepthRun) TraceOneCall(settings);
    }
    kelfuzz::ClearFolder(g_settingsFolder);
    kelfuzz::ClearFolder(g_logFolder);
    return 0;
}
