#include "drivermanager/cDriverManager.h"

#include "drivermanager/DmStatus.h"

namespace nVORNDM120 {

cDriverManager::cDriverManager()
    : m_mutex(m_mutexStatus), m_table(std::make_unique<cSessionHandleTable>()), m_api(*this) {
    if (m_mutexStatus.IsFatal() || !m_mutex.IsCreated()) {
        m_status.SetSystemError(kDmComponent, kFileDriverManager, __LINE__,
                                kelapalerr_softwareFaultAPALInternalUseOnly);
    }
}

// Configurations still registered are destroyed without closing their
// plug-in libraries; hardware-system objects still open are dropped.
cDriverManager::~cDriverManager() = default;

cDriverManager& TheDriverManager() {
    static cDriverManager instance;
    return instance;
}

}  // namespace nVORNDM120
