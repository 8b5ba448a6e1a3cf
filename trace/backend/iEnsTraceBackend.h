#pragma once
// Interface of the trace back ends: where records go between the begin and
// the end of a traced call.
#include "vornTrace.h"

namespace nVORNTRACE000 {

class iEnsTraceBackend {
public:
    virtual ~iEnsTraceBackend() = default;
    virtual void Begin(tEnsTraceRecord* record) = 0;
    virtual void End(tEnsTraceRecord* record) = 0;
    virtual void Flush() = 0;
};

// Component name the trace library reports platform codes with.
inline constexpr const char kTraceComponentName[] = "vornTrace";

}  // namespace nVORNTRACE000
