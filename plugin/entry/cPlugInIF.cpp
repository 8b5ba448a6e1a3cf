/*
 * Keeps the process-wide plug-in object and swaps its session facade under a mutex. Construction
 * errors are stored and handed over by Init; a fatal one keeps both Init and Release away from the
 * mutex.
 */
#include "plugin/entry/cPlugInIF.h"

#include "plugin/entry/PlugInModule.h"
#include "plugin/hwaccess/PlugInStatus.h"

namespace kelvrnpi {
namespace {
constexpr uint32_t kFileIdPlugInIF = 7;
}  // namespace

cPlugInIF::cPlugInIF() {
    try {
        cApalEnsStatusLink link(m_constructionStatus, kEntryComponent, kFileIdPlugInIF, __LINE__);
        m_mutex = std::make_unique<nKELAPAL000::tMutex>(link.GetApalStatus());
        m_mutexReady = m_mutex->IsCreated();
    } catch (...) {
        CatchIntoStatus(&m_constructionStatus, kEntryComponent, kFileIdPlugInIF, __LINE__);
    }
    // A try of its own, so the gateway is still created after the mutex has failed.
    try {
        m_db = std::make_shared<keldynlibgen::ImplicitVornDb>();
    } catch (...) {
        CatchIntoStatus(&m_constructionStatus, kEntryComponent, kFileIdPlugInIF, __LINE__);
    }
}

cPlugInIF::~cPlugInIF() = default;

uint32_t cPlugInIF::GetConstant() const { return GetPlugInModuleNumber(); }

void cPlugInIF::Init(const void* descriptor, cEnsStatus* status) {
    // Must come before the guard, since m_mutex may be null after a failed construction.
    status->Merge(m_constructionStatus);
    if (status->IsFatal()) return;
    if (!descriptor) {
        status->SetInternalError(kEntryComponent, kFileIdPlugInIF, __LINE__);
        return;
    }
    nKELAPAL000::tMutexGuard guard(*m_mutex);
    // The old facade goes first and the pointer is cleared, so a failed build leaves null and not
    // a deleted object.
    delete m_sessionInterface;
    m_sessionInterface = nullptr;
    auto* services = *static_cast<iDm2PlugInIF* const*>(descriptor);
    auto* facade = new cPlugInSessionIF(services, m_db, status);
    if (status->IsFatal()) {
        delete facade;
        return;
    }
    m_sessionInterface = facade;
}

void cPlugInIF::Release(cEnsStatus*) {
    if (m_constructionStatus.IsFatal()) return;
    nKELAPAL000::tMutexGuard guard(*m_mutex);
    delete m_sessionInterface;
    m_sessionInterface = nullptr;
}

cPlugInIF& GetPlugIn() {
    // Lives until the process ends.
    static cPlugInIF* plugIn = new cPlugInIF();
    return *plugIn;
}

}  // namespace kelvrnpi
