// Session properties of the automotive-Ethernet session base: a few
// answered by the session itself, every other one forwarded to the data
// object.
#include <cmath>
#include <cstring>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "plugin-ae/common/PiaeIds.h"
#include "plugin-ae/session/cSession.h"

namespace nVORNPLUGIN_AE100 {
namespace {
constexpr uint32_t kProtocolValue = 3;

constexpr uint32_t kSessionLevelIds[] = {
    qvPropSession_AutoStart,
    qvPropSession_EnetLogMode,
    qvPropSession_EnetLogFile,
    qvPropSession_EnetLogOperation,
    qvPropSession_EnetLogEnableMultipleFiles,
    qvPropSession_EnetLogFileSizeThreshold,
    qvPropSession_EnetFrameFilter,
    qvPropSession_EnetFrameFilterListing,
    qvPropSession_IntfEnetStatsCounterNames,
    qvPropSession_IntfEnetTimePortStatsCounterValues,
    qvPropSession_IntfEnetStatsPhyCounterNames,
    qvPropSession_NumUnused,
};

bool IsPropagationDelay(uint32_t id) {
    return id == qvPropSession_IntfEnetTimePortPropDelay || id == qvPropSession_IntfEnetTimePortPropDelayConfigured ||
           id == qvPropSession_IntfEnetTimePortPropDelayThreshold;
}

// Value size by the id's type byte; 0 when the type gives none.
uint32_t SizeOfType(uint32_t id) {
    switch (id >> 24) {
    case 0x02:
        return 1;
    case 0x00:
    case 0x05:
        return 4;
    case 0x01:
    case 0x07:
    case 0x09:
        return 8;
    default:
        return 0;
    }
}
}  // namespace

bool cSession::IsSessionLevelProperty(uint32_t id) {
    for (uint32_t level : kSessionLevelIds)
        if (level == id) return true;
    return false;
}

void cSession::GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!size) {
        status->SetError(kPiaeComponent, kSessionBaseFileId, __LINE__, kelvornErrNullPointer);
        return;
    }
    if (cSessionProperties::ServesGet(id)) {
        iDobAeIF* object = DataObject(kSessionBaseFileId, __LINE__, status);
        if (!object) return;
        nKELAPAL000::tMutexGuard guard(SessionMutex());
        m_properties->GetPropertySize(object, id, *size, *status);
        return;
    }
    if (id == qvPropSession_DatabaseName || id == qvPropSession_ClusterName || id == qvPropSession_List ||
        id == qvPropSession_IntfName) {
        nKELAPAL000::tMutexGuard guard(SessionMutex());
        const std::string& text = id == qvPropSession_DatabaseName  ? m_databaseName
                                  : id == qvPropSession_ClusterName ? m_clusterName
                                  : id == qvPropSession_List        ? m_list
                                                                    : m_interfaceName;
        *size = static_cast<uint32_t>(text.size() + 1);
        return;
    }
    if (const uint32_t byType = SizeOfType(id)) {
        *size = byType;
        return;
    }
    if (IsSessionLevelProperty(id)) {
        status->SetError(kPiaeComponent, kSessionBaseFileId, __LINE__, kelvornErrPropertyNotServed);
        return;
    }
    iDobAeIF* object = DataObject(kSessionBaseFileId, __LINE__, status);
    if (!object) return;
    uint32_t returned = 0;
    object->GetProperty(id, 0, nullptr, &returned, *status);
    if (status->IsNonFatal()) *size = returned;
}

void cSession::GetText(const std::string& text, uint32_t size, void* value, cEnsStatus* status) {
    if (!CheckGetBuffer(value, size, static_cast<uint32_t>(text.size() + 1), kSessionBaseFileId, __LINE__, status)) return;
    std::memcpy(value, text.c_str(), text.size() + 1);
}

uint32_t cSession::ReadDataObjectU32(uint32_t id, cEnsStatus* status) {
    uint32_t value = 0;
    if (iDobAeIF* object = DataObject(kSessionBaseFileId, __LINE__, status)) {
        uint32_t returned = 0;
        object->GetProperty(id, sizeof value, &value, &returned, *status);
    }
    return value;
}

void cSession::GetNumUnused(uint32_t size, void* value, cEnsStatus* status) {
    if (!CheckGetBuffer(value, size, 4, kSessionBaseFileId, __LINE__, status)) return;
    nKELAPAL000::tMutexGuard guard(SessionMutex());
    const uint32_t queueSize = ReadDataObjectU32(qvPropSession_QueueSize, status);
    const uint32_t pending = ReadDataObjectU32(qvPropSession_NumPend, status);
    const uint32_t unit = ReadDataObjectU32(qvPropSession_QueueUnit, status);
    if (status->IsFatal()) return;
    if (unit == 0) {
        // Nothing to divide by: the data object has no queue unit.
        status->SetError(kPiaeComponent, kSessionBaseFileId, __LINE__, kelvornErrPropertyNotServed);
        return;
    }
    const uint32_t unused = (queueSize - pending * unit) / unit;
    std::memcpy(value, &unused, sizeof unused);
}

void cSession::GetPropagationDelay(uint32_t id, uint32_t size, void* value, cEnsStatus* status) {
    if (!CheckGetBuffer(value, size, sizeof(double), kSessionBaseFileId, __LINE__, status)) return;
    iDobAeIF* object = DataObject(kSessionBaseFileId, __LINE__, status);
    if (!object) return;
    uint64_t nanoseconds = 0;
    uint32_t returned = 0;
    {
        nKELAPAL000::tMutexGuard guard(SessionMutex());
        object->GetProperty(id, sizeof nanoseconds, &nanoseconds, &returned, *status);
    }
    if (status->IsFatal()) return;
    const double seconds = static_cast<double>(nanoseconds) / 1e9;
    std::memcpy(value, &seconds, sizeof seconds);
}

void cSession::GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) {
    if (status->IsFatal()) return;
    auto word = [&](uint32_t v) {
        if (CheckGetBuffer(value, size, sizeof v, kSessionBaseFileId, __LINE__, status)) std::memcpy(value, &v, sizeof v);
    };
    if (cSessionProperties::ServesGet(id)) {
        if (iDobAeIF* object = DataObject(kSessionBaseFileId, __LINE__, status)) {
            nKELAPAL000::tMutexGuard guard(SessionMutex());
            m_properties->GetProperty(object, id, size, value, *status);
        }
    } else if (id == qvPropSession_Mode) {
        word(m_mode);
    } else if (id == qvPropSession_NumInList || id == qvPropSession_ApplicationProtocol) {
        word(0);
    } else if (id == qvPropSession_Protocol) {
        word(kProtocolValue);
    } else if (id == qvPropSession_NumUnused) {
        GetNumUnused(size, value, status);
    } else if (IsPropagationDelay(id)) {
        GetPropagationDelay(id, size, value, status);
    } else if (id == qvPropSession_DatabaseName) {
        GetText(m_databaseName, size, value, status);
    } else if (id == qvPropSession_ClusterName) {
        GetText(m_clusterName, size, value, status);
    } else if (id == qvPropSession_List) {
        GetText(m_list, size, value, status);
    } else if (id == qvPropSession_IntfName) {
        GetText(m_interfaceName, size, value, status);
    } else if (IsSessionLevelProperty(id)) {
        status->SetError(kPiaeComponent, kSessionBaseFileId, __LINE__, kelvornErrPropertyNotServed);
    } else if (iDobAeIF* object = DataObject(kSessionBaseFileId, __LINE__, status)) {
        if (!value) {
            status->SetInternalError(kPiaeComponent, kSessionBaseFileId, __LINE__);
            return;
        }
        nKELAPAL000::tMutexGuard guard(SessionMutex());
        uint32_t returned = 0;
        object->GetProperty(id, size, value, &returned, *status);
    }
}

void cSession::SetProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (cSessionProperties::ServesSet(id)) {
        if (iDobAeIF* object = DataObject(kSessionBaseFileId, __LINE__, status)) {
            nKELAPAL000::tMutexGuard guard(SessionMutex());
            m_properties->SetProperty(object, id, size, value, *status);
        }
        return;
    }
    if (IsSessionLevelProperty(id)) {
        status->SetError(kPiaeComponent, kSessionBaseFileId, __LINE__, kelvornErrPropertyNotServed);
        return;
    }
    iDobAeIF* object = DataObject(kSessionBaseFileId, __LINE__, status);
    if (!object) return;
    if (IsPropagationDelay(id)) {
        if (!value) {
            status->SetError(kPiaeComponent, kSessionBaseFileId, __LINE__, kelvornErrNullPointer);
            return;
        }
        if (size < sizeof(double)) {
            status->SetError(kPiaeComponent, kSessionBaseFileId, __LINE__, kelvornErrBufferTooSmall);
            return;
        }
        double seconds = 0;
        std::memcpy(&seconds, value, sizeof seconds);
        const uint64_t nanoseconds = static_cast<uint64_t>(seconds * 1e9 + 0.5);
        nKELAPAL000::tMutexGuard guard(SessionMutex());
        object->SetProperty(id, size, &nanoseconds, *status, 0);
        return;
    }
    nKELAPAL000::tMutexGuard guard(SessionMutex());
    object->SetProperty(id, size, value, *status, 0);
}

}  // namespace nVORNPLUGIN_AE100
