#pragma once
// The trace library's engine: the settings, read once per process on the
// first Init, and the back end they choose.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "trace/backend/iEnsTraceBackend.h"
#include "trace/engine/tEnsTraceSettings.h"
#include "vornTrace.h"

namespace nVORNTRACE000 {

// Where an engine finds its files; unset members mean the product folders.
struct tEnsTraceLocations {
    std::optional<std::string> settingsPath;
    std::optional<std::string> logFolder;
};

class cEnsTraceEngine {
public:
    explicit cEnsTraceEngine(tEnsTraceLocations locations = {});
    ~cEnsTraceEngine();
    cEnsTraceEngine(const cEnsTraceEngine&) = delete;
    cEnsTraceEngine& operator=(const cEnsTraceEngine&) = delete;

    // 1 when records of the component are to be traced. The first call
    // reads the settings and creates the back end; when that fails, the
    // next call tries again.
    int Init(uint32_t componentId);
    void Begin(tEnsTraceRecord* record);
    void End(tEnsTraceRecord* record);
    void Flush();

    // Inspection for tests.
    int InitCount() const { return initCount_.load(std::memory_order_acquire); }
    const tEnsTraceSettings& Settings() const { return settings_; }
    iEnsTraceBackend* Backend() const { return backend_.load(std::memory_order_acquire); }

private:
    void Initialise();
    int Answer(uint32_t componentId) const;

    tEnsTraceLocations locations_;
    std::mutex initMutex_;
    std::atomic<int> initCount_{0};
    tEnsTraceSettings settings_;
    std::atomic<iEnsTraceBackend*> backend_{nullptr};
};

}  // namespace nVORNTRACE000
