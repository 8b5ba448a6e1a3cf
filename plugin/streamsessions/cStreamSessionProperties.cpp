// Stream session properties: pending and unused frames, the output-stream
// lists, the output-stream timing, and the transport's sub-properties.
#include <cstring>

#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "plugin/hwaccess/PlugInStatus.h"
#include "plugin/streamsessions/cStreamSession.h"

namespace kelvrnpi {
namespace {

constexpr uint32_t kClusterProtocolCan = 0;
constexpr uint32_t kExtendedIdentifierBit = 0x20000000u;

std::vector<uint32_t> Words(uint32_t size, const void* value) {
    std::vector<uint32_t> words(size / 4);
    if (!words.empty()) std::memcpy(words.data(), value, words.size() * 4);
    return words;
}

}  // namespace

const std::vector<uint32_t>* cStreamSession::FindList(uint32_t id) const {
    switch (id) {
    case qvPropSession_IntfOutStrmList: return &m_outputStreamRefs;
    case qvPropSession_IntfOutStrmListById: return &m_outputStreamIds;
    case qvPropSession_IntfLINOStrSlvRspLstByNAD: return &m_slaveResponses;
    default: return nullptr;
    }
}

void cStreamSession::GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!size) {
        SetStreamError(status, __LINE__, kelvornErrNullPointer);
        return;
    }
    if (id == qvPropSession_NumPend || id == qvPropSession_NumUnused) {
        *size = 4;
    } else if (const std::vector<uint32_t>* list = FindList(id)) {
        *size = static_cast<uint32_t>(list->size() * 4);
    } else if (id == qvPropSession_IntfOutStrmTimng && GetProtocol() == kStreamProtocolCan) {
        if (iMessageTransport* transport = RequireTransport(status, __LINE__))
            transport->GetPropertySize(id, size, *status);
    } else {
        cSession::GetPropertySize(id, size, status);
    }
}

void cStreamSession::GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!value) {
        SetStreamError(status, __LINE__, kelvornErrNullPointer);
        return;
    }
    if (id == qvPropSession_NumPend || id == qvPropSession_NumUnused) {
        if (size < 4) {
            SetStreamError(status, __LINE__, kelvornErrBufferTooSmall);
            return;
        }
        iMessageTransport* transport = RequireTransport(status, __LINE__);
        if (!transport) return;
        const bool pending = id == qvPropSession_NumPend;
        const uint32_t elements = pending ? transport->GetPendingCount(*status) : transport->GetFreeCount(*status);
        if (status->IsFatal()) return;
        const uint32_t frames = ElementsToFrames(elements, m_geometry.elementSize, m_geometry.frameUnit, pending);
        std::memcpy(value, &frames, sizeof frames);
    } else if (const std::vector<uint32_t>* list = FindList(id)) {
        const uint32_t bytes = static_cast<uint32_t>(list->size() * 4);
        if (size < bytes) {
            SetStreamError(status, __LINE__, kelvornErrBufferTooSmall);
            return;
        }
        if (bytes != 0) std::memcpy(value, list->data(), bytes);
    } else if (id == qvPropSession_IntfOutStrmTimng && GetProtocol() == kStreamProtocolCan) {
        if (size < sizeof(uint32_t)) return SetStreamError(status, __LINE__, kelvornErrBufferTooSmall);
        if (iMessageTransport* transport = RequireTransport(status, __LINE__))
            transport->GetProperty(id, size, value, *status);
    } else {
        cSession::GetProperty(id, size, value, status);
    }
}

uint32_t cStreamSession::OutputStreamIdentifier(uint32_t frame, cEnsStatus* status) {
    uint32_t cluster = 0;
    uint32_t identifier = 0;
    uint32_t protocol = 0;
    m_db->GetProperty(frame, qvPropFrm_ClusterRef, sizeof cluster, &cluster, status);
    m_db->GetProperty(frame, qvPropFrm_ID, sizeof identifier, &identifier, status);
    m_db->GetProperty(cluster, qvPropClst_Protocol, sizeof protocol, &protocol, status);
    if (status->IsFatal()) return 0;
    if (protocol == kClusterProtocolCan) {
        uint8_t extended = 0;
        m_db->GetProperty(frame, qvPropFrm_CANExtID, sizeof extended, &extended, status);
        if (extended != 0) identifier |= kExtendedIdentifierBit;
    }
    return identifier;
}

void cStreamSession::SetOutputStreamRefs(uint32_t size, const void* value, cEnsStatus* status) {
    if (size < 4) {
        m_outputStreamRefs.clear();
        return;
    }
    const std::vector<uint32_t> refs = Words(size, value);
    std::vector<uint32_t> identifiers;
    identifiers.reserve(refs.size());
    for (const uint32_t ref : refs) {
        identifiers.push_back(OutputStreamIdentifier(ref, status));
        if (status->IsFatal()) return;
    }
    m_outputStreamRefs = refs;
    SetProperty(qvPropSession_IntfOutStrmListById, static_cast<uint32_t>(identifiers.size() * 4), identifiers.data(),
                status);
}

void cStreamSession::SetProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (FindList(id) != nullptr && size >= 4 && !value) {
        SetStreamError(status, __LINE__, kelvornErrNullPointer);
        return;
    }
    try {
        switch (id) {
        case qvPropSession_IntfOutStrmList:
            SetOutputStreamRefs(size, value, status);
            return;
        case qvPropSession_IntfOutStrmListById:
            m_outputStreamIds = Words(size, value);
            break;
        case qvPropSession_IntfLINOStrSlvRspLstByNAD:
            m_slaveResponses = Words(size, value);
            break;
        case qvPropSession_IntfOutStrmTimng:
            if (GetProtocol() == kStreamProtocolCan) {
                if (size < sizeof(uint32_t)) return SetStreamError(status, __LINE__, kelvornErrBufferTooSmall);
                if (iMessageTransport* transport = RequireTransport(status, __LINE__))
                    transport->SetProperty(id, size, value, *status);
                return;
            }
            break;
        default:
            break;
        }
    } catch (...) {
        CatchIntoStatus(status, kSessionComponent, kStreamSessionFileId, __LINE__);
        return;
    }
    cSession::SetProperty(id, size, value, status);
}

void cStreamSession::GetSubPropertySize(uint32_t, uint32_t id, uint32_t* size, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (iMessageTransport* transport = RequireTransport(status, __LINE__)) transport->GetPropertySize(id, size, *status);
}

void cStreamSession::GetSubProperty(uint32_t, uint32_t id, uint32_t size, void* value, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (iMessageTransport* transport = RequireTransport(status, __LINE__))
        transport->GetProperty(id, size, value, *status);
}

void cStreamSession::SetSubProperty(uint32_t, uint32_t id, uint32_t size, const void* value, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (iMessageTransport* transport = RequireTransport(status, __LINE__))
        transport->SetProperty(id, size, value, *status);
}

void cStreamSession::SetJ1939Parameter(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (iMessageTransport* transport = RequireTransport(status, __LINE__))
        transport->SetProperty(id, size, value, *status);
}

void cStreamSession::GetJ1939Parameter(uint32_t id, uint32_t size, void* value, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (iMessageTransport* transport = RequireTransport(status, __LINE__))
        transport->GetProperty(id, size, value, *status);
}

void cStreamSession::ReadJ1939State(uint32_t size, void* value, int32_t* fault, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (iMessageTransport* transport = RequireTransport(status, __LINE__)) transport->GetCommState(size, value, fault);
}

}  // namespace kelvrnpi
