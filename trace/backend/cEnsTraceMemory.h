#pragma once
// Memory back end: keeps the last `depth` records in a ring and writes them
// to the trace log only on Flush (and at destruction).
#include <optional>
#include <string>

#include "foundation/kelapal/protons/tMutex.h"
#include "foundation/kelapal/quarks/tStatus.h"
#include "trace/backend/cEnsTraceLog.h"
#include "trace/backend/iEnsTraceBackend.h"

namespace nVORNTRACE000 {

class cEnsTraceMemory : public iEnsTraceBackend {
public:
    // A depth of 0 or less records kelapalerr_invalidParameter, a failed
    // mutex kelapalerr_softwareFaultAPALInternalUseOnly, a failed allocation
    // kelapalerr_memoryFull. `logFolder` replaces the product's log folder.
    cEnsTraceMemory(int depth, nKELAPAL000::tStatus& status,
                    const std::optional<std::string>& logFolder = std::nullopt);
    ~cEnsTraceMemory() override;

    void Begin(tEnsTraceRecord* record) override;
    void End(tEnsTraceRecord* record) override;
    void Flush() override;

    // Inspection for tests.
    int Count() const { return count_; }
    bool Wrapped() const { return wrapped_; }
    const tEnsTraceRecord& Entry(int index) const { return entries_[index]; }

private:
    int depth_;
    nKELAPAL000::tStatus mutexStatus_;
    nKELAPAL000::tMutex mutex_;
    int count_ = 0;
    bool wrapped_ = false;
    tEnsTraceRecord* entries_ = nullptr;
    cEnsTraceLog log_;
};

}  // namespace nVORNTRACE000
