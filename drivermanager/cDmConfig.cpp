/*
 * Copies a caller's descriptor into a configuration the driver manager owns, on creation and when
 * the module is registered again. CopyFrom leaves loader, load count and services alone.
 */
#include "drivermanager/cDmConfig.h"

#include <cstring>

#include "drivermanager/DmStatus.h"

namespace nVORNDM120 {

cDmConfig::cDmConfig(const iDmConfig& descriptor, cSessionHandleTable& table, cHwmRegistry& registry)
    : m_mutex(m_mutexStatus), m_services(std::make_unique<cDm2PlugIn>(this, table, registry)) {
    CopyFrom(descriptor);
    if (m_mutexStatus.IsFatal() || !m_mutex.IsCreated()) {
        m_status.SetSystemError(kDmComponent, kFileDmConfig, __LINE__, kelapalerr_softwareFaultAPALInternalUseOnly);
    }
}

cDmConfig::~cDmConfig() = default;

void cDmConfig::CopyFrom(const iDmConfig& descriptor) {
    moduleId = descriptor.moduleId;
    configurationFlag = descriptor.configurationFlag;
    std::memcpy(folder, descriptor.folder, kFolderSize);
    // A folder that fills the whole array without a NUL loses its last character here.
    folder[kFolderSize - 1] = '\0';
}

}  // namespace nVORNDM120
