// The four exports of libvornTrace over the process-wide engine.
#include "trace/engine/cEnsTraceEngine.h"
#include "vornTrace.h"

namespace {
// Built when the library is loaded; at process exit its destruction makes
// the back end write what it still holds.
nVORNTRACE000::cEnsTraceEngine g_engine;
}  // namespace

extern "C" {

int vornTrace_EnsTraceInit(uint32_t componentId) { return g_engine.Init(componentId); }

void vornTrace_EnsTraceBegin(tEnsTraceRecord* record) { g_engine.Begin(record); }

void vornTrace_EnsTraceEnd(tEnsTraceRecord* record) { g_engine.End(record); }

void vornTrace_EnsTraceFlush(void) { g_engine.Flush(); }

}
