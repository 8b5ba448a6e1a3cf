#pragma once
// Direct-write back end: writes every record into the trace log at the
// start of its call (marked pending) and again at its end. Once `depth`
// records were written and none is pending, the next record starts the log
// over.
#include <optional>
#include <string>

#include "foundation/kelapal/protons/tMutex.h"
#include "foundation/kelapal/quarks/tStatus.h"
#include "trace/backend/cEnsTraceLog.h"
#include "trace/backend/iEnsTraceBackend.h"

namespace nVORNTRACE000 {

class cEnsTraceFile : public iEnsTraceBackend {
public:
    // A depth of 0 or less records kelapalerr_invalidParameter, a failed
    // mutex kelapalerr_softwareFaultAPALInternalUseOnly. `logFolder`
    // replaces the product's log folder.
    cEnsTraceFile(int depth, nKELAPAL000::tStatus& status,
                  const std::optional<std::string>& logFolder = std::nullopt);
    ~cEnsTraceFile() override;

    void Begin(tEnsTraceRecord* record) override;
    void End(tEnsTraceRecord* record) override;
    void Flush() override {}

    int Count() const { return count_; }
    int Pending() const { return pending_; }
    bool LogOpen() const { return log_.IsOpen(); }

private:
    int depth_;
    nKELAPAL000::tStatus mutexStatus_;
    nKELAPAL000::tMutex mutex_;
    int pending_ = 0;
    int count_ = 0;
    cEnsTraceLog log_;
};

}  // namespace nVORNTRACE000
