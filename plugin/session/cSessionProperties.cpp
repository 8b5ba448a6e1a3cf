// Session base: properties and sub-properties.
#include <cstdio>
#include <cstring>

#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "plugin/session/cSession.h"

namespace kelvrnpi {
namespace {

constexpr uint32_t kSessionClass = 0x10;
constexpr uint32_t kJ1939TransportPayload = 1785;

// Bits 16 to 23 of an id hold its class and the top byte its type. An id of 0x02100001 would have
// class 0x10 and type 0x02.
uint32_t ClassOf(uint32_t id) { return (id >> 16) & 0xFF; }
uint32_t TypeOf(uint32_t id) { return id >> 24; }

// The range tests depend on how the header numbers the ids: a property added between the end
// points counts as a stack parameter too.
bool IsJ1939StackParameter(uint32_t id) {
    return (id >= qvPropSession_J1939NumPacketsRecv && id <= qvPropSession_J1939WriteQueueSize) ||
           (id >= qvPropSession_J1939TimeoutT1 && id <= qvPropSession_J1939HoldTimeTh) ||
           id == qvPropSession_J1939ECUBusy || id == qvPropSession_J1939IncludeDestAddrInPGN;
}

bool IsJ1939Property(uint32_t id) {
    return IsJ1939StackParameter(id) || id == qvPropSession_J1939Address || id == qvPropSession_J1939ECU ||
           id == qvPropSession_J1939Name;
}

// What a session reports of itself: set by its creation and its list.
bool IsReportedBySession(uint32_t id) {
    switch (id) {
    case qvPropSession_Mode: case qvPropSession_NumInList: case qvPropSession_NumPend:
    case qvPropSession_Protocol: case qvPropSession_PayldLenMax: case qvPropSession_NumUnused:
    case qvPropSession_NumFrames: case qvPropSession_ApplicationProtocol: case qvPropSession_IntfName:
    case qvPropSession_DatabaseName: case qvPropSession_ClusterName: case qvPropSession_List:
        return true;
    default:
        return false;
    }
}

// Bytes a value needs according to its type. Types not listed fall back to 4, which says nothing
// about text, so SetProperty applies this minimum only to fixed-size types.
uint32_t MinimumSize(uint32_t id) {
    switch (TypeOf(id)) {
    case 0x01: case 0x09: return 8;
    case 0x02: return 1;
    default: return 4;
    }
}

// Whether a rate write asks a running interface for the rate it runs at
// already: that changes nothing and is taken.
bool RunsAtAlready(iSessionIco& ico, uint32_t id, uint32_t size, const void* value) {
    const bool rate = id == qvPropSession_IntfBaudRate || id == qvPropSession_IntfBaudRate64 ||
                      id == qvPropSession_IntfCanFdBaudRate || id == qvPropSession_IntfCanFdBaudRate64;
    const uint32_t bytes = MinimumSize(id);
    // Checked before anything is read, because the comparison below reads that many bytes from the
    // caller's value.
    if (!rate || !value || size < bytes) return false;
    cEnsStatus own;
    // State 0 means there is no running rate to compare with. The local status keeps a failed
    // probe away from the caller: the result is false and the write takes its normal way.
    if (ico.GetInterfaceState(&own) == 0 || own.IsFatal()) return false;
    uint8_t current[8] = {};
    ico.GetProperty(id, bytes, current, &own);
    // A running interface at 500000 that is asked for 500000 gives true; asked for 250000 it gives
    // false, and the write goes on to the interface.
    return own.IsNonFatal() && std::memcmp(current, value, bytes) == 0;
}

}  // namespace

// The text is built on the first call and kept, so a later change of number or cluster does not
// alter it. The pointer refers to a member and is valid only as long as the session.
const char* cSession::GetInterfaceName() {
    if (m_interfaceName[0] == '\0') {
        const char* pattern = nullptr;
        switch (m_protocol) {
        case 1: pattern = "CAN%u"; break;
        case 2: pattern = "FlexRay%u"; break;
        case 3: pattern = "LIN%u"; break;
        default: break;
        }
        // Protocol 1 with interface 3 gives "CAN3". Number 0 is used only if a cluster is named,
        // giving "CAN0"; without one, or with an unknown protocol, the name is "<Undefined>".
        if (pattern && (m_interfaceNumber != 0 || !m_clusterName.empty()))
            std::snprintf(m_interfaceName, sizeof m_interfaceName, pattern, m_interfaceNumber);
        else
            std::snprintf(m_interfaceName, sizeof m_interfaceName, "%s", "<Undefined>");
    }
    return m_interfaceName;
}

// Returns the member itself, not a copy, or null when the id is not a text kept by the session,
// which lets callers try the next source.
const std::string* cSession::FindTextProperty(uint32_t id) {
    switch (id) {
    case qvPropSession_DatabaseName: return &m_databaseName;
    case qvPropSession_ClusterName: return &m_clusterName;
    case qvPropSession_List: return &m_listText;
    case qvPropSession_IntfCustCodeFile: return &m_customCodePath;
    default: return nullptr;
    }
}

// False means the id is not one of the session's own numbers and is not an error; value is then
// left as it was.
bool cSession::FindU32Property(uint32_t id, uint32_t* value, cEnsStatus* status) {
    switch (id) {
    case qvPropSession_Mode: *value = m_mode; return true;
    case qvPropSession_NumInList: *value = GetNumInList(); return true;
    // Reported values start at 0 while m_protocol starts at 1, so 1 to 3 become 0 to 2 and
    // anything else becomes 0xFFFFFFFF.
    case qvPropSession_Protocol: *value = m_protocol >= 1 && m_protocol <= 3 ? m_protocol - 1 : 0xFFFFFFFFu; return true;
    case qvPropSession_PayldLenMax: *value = GetPayloadLengthMax(status); return true;
    case qvPropSession_QueueSize: *value = GetQueueSize(status); return true;
    case qvPropSession_NumFrames: *value = static_cast<uint32_t>(m_frames.size()); return true;
    case qvPropSession_ApplicationProtocol: *value = m_j1939 ? 1 : 0; return true;
    default: return false;
    }
}

// Finds the longest frame payload once and keeps it. Zero marks it as not yet known, so a session
// whose frames all report 0 searches again on each call.
uint32_t cSession::GetPayloadLengthMax(cEnsStatus*) {
    if (m_payloadLengthMax == 0) {
        for (const auto& frame : m_frames) {
            const uint32_t length = frame->GetPayloadLength(m_j1939);
            if (length > m_payloadLengthMax) m_payloadLengthMax = length;
        }
        // The J1939 transport protocol carries at most 255 packets of 7 bytes, which is 1785.
        if (m_j1939 && m_payloadLengthMax > kJ1939TransportPayload) m_payloadLengthMax = kJ1939TransportPayload;
    }
    return m_payloadLengthMax;
}

// Queues of 4096 and 1024 bytes report 1024. Without items the starting value 0xFFFFFFFF is
// returned.
uint32_t cSession::GetQueueSize(cEnsStatus*) {
    uint32_t smallest = 0xFFFFFFFFu;
    for (const auto& item : m_items) {
        const uint32_t bytes = item->GetQueueBytes();
        if (bytes < smallest) smallest = bytes;
    }
    return smallest;
}

// Each item is asked for the full size; the bytes are not divided among the queues.
void cSession::SetQueueSize(uint32_t bytes, cEnsStatus* status) {
    for (const auto& item : m_items) item->ResizeQueue(bytes, status);
}

// Decides whether an id may go to the interface and sets the error itself when it may not, so
// callers only test the result. After true, m_ico is not null.
bool cSession::ToIco(uint32_t id, cEnsStatus* status) {
    if (ClassOf(id) != kSessionClass) {
        SetSessionError(status, __LINE__, kelvornErrPropertyNotServed);
        return false;
    }
    if (!m_ico) {
        // A session without an interface (conversion) has no interface
        // properties; one with a port must have its interface object.
        if (m_devicePort)
            SetSessionInternalError(status, __LINE__);
        else
            SetSessionError(status, __LINE__, kelvornErrPropertyNotServed);
        return false;
    }
    return true;
}

void cSession::GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!size) {
        SetSessionError(status, __LINE__, kelvornErrNullPointer);
        return;
    }
    uint32_t scratch = 0;
    cEnsStatus probe;
    // FindU32Property is called only to learn whether it knows the id; value and probe status are
    // dropped. The address is named separately because that function does not serve it.
    if (id == qvPropSession_J1939Address || (TypeOf(id) == 0x00 && FindU32Property(id, &scratch, &probe))) {
        *size = 4;
    } else if (id == qvPropSession_ResampRate) {
        *size = 8;
    } else if (id == qvPropSession_AutoStart) {
        *size = 1;
    } else if (id == qvPropSession_IntfName) {
        *size = static_cast<uint32_t>(std::strlen(GetInterfaceName()) + 1);
    } else if (const std::string* text = FindTextProperty(id)) {
        *size = static_cast<uint32_t>(text->size() + 1);
    } else if (ToIco(id, status)) {
        m_ico->GetPropertySize(id, size, status);
    }
}

void cSession::GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!value) {
        SetSessionError(status, __LINE__, kelvornErrNullPointer);
        return;
    }
    // Copies exactly the bytes needed, or nothing if the buffer is too small; the rest of a larger
    // buffer stays untouched.
    auto put = [&](const void* data, uint32_t need) {
        if (size < need) {
            SetSessionError(status, __LINE__, kelvornErrBufferTooSmall);
            return;
        }
        std::memcpy(value, data, need);
    };
    // Comes before the lookups so that a session without J1939 gets this specific error and not
    // one from the interface.
    if (IsJ1939Property(id) && !m_j1939) {
        SetSessionError(status, __LINE__, kelvornErrNotJ1939Session);
        return;
    }
    uint32_t u32 = 0;
    if (id == qvPropSession_J1939Address) {
        // This may restart stopped items, so reading the property is not free of effects.
        GetJ1939Address(&u32);
        put(&u32, 4);
    } else if (id == qvPropSession_J1939Name) {
        const uint64_t name = GetJ1939Name();
        put(&name, 8);
    } else if (IsJ1939StackParameter(id)) {
        GetJ1939Parameter(id, size, value, status);
    } else if (FindU32Property(id, &u32, status)) {
        put(&u32, 4);
    } else if (id == qvPropSession_ResampRate) {
        put(&m_resampleRate, 8);
    } else if (id == qvPropSession_AutoStart) {
        const uint8_t flag = m_autoStart ? 1 : 0;
        put(&flag, 1);
    } else if (id == qvPropSession_IntfName) {
        const char* name = GetInterfaceName();
        put(name, static_cast<uint32_t>(std::strlen(name) + 1));
    } else if (const std::string* text = FindTextProperty(id)) {
        put(text->c_str(), static_cast<uint32_t>(text->size() + 1));
    } else if (ToIco(id, status)) {
        m_ico->GetProperty(id, size, value, status);
    }
}

// Checks run in a fixed order: read-only ids, then size, then null. After that the value is used
// by the session, by its items or by the interface, and some ids pass through the switch on their
// way to the interface.
void cSession::SetProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (IsReportedBySession(id)) {
        SetSessionError(status, __LINE__, kelvornErrDbPropertyReadOnly);
        return;
    }
    const bool fixed = TypeOf(id) <= 0x02 || TypeOf(id) == 0x05 || TypeOf(id) == 0x09;
    const bool handledHere = id == qvPropSession_QueueSize || id == qvPropSession_ResampRate ||
                             id == qvPropSession_AutoStart || id == qvPropSession_IntfEchoTx ||
                             id == qvPropSession_IntfCustCodeFile || IsJ1939Property(id);
    // Only ids whose value is read in this method are checked here; for the others size and
    // pointer go on to the interface unchecked.
    if (handledHere) {
        if (fixed && size < MinimumSize(id)) {
            SetSessionError(status, __LINE__, kelvornErrBufferTooSmall);
            return;
        }
        if (!value) {
            SetSessionError(status, __LINE__, kelvornErrNullPointer);
            return;
        }
    }
    if (IsJ1939Property(id)) {
        // The task is needed as well as the protocol, because the address and NAME setters use
        // m_j1939Task without testing it.
        if (!m_j1939 || !m_j1939Task) {
            SetSessionError(status, __LINE__, kelvornErrNotJ1939Session);
            return;
        }
        if (id == qvPropSession_J1939Address) {
            uint32_t address = 0;
            // memcpy is used since the caller's buffer need not be aligned for a 32-bit read.
            std::memcpy(&address, value, 4);
            SetJ1939Address(address, status);
        } else if (id == qvPropSession_J1939ECU) {
            uint32_t ecu = 0;
            std::memcpy(&ecu, value, 4);
            SetJ1939Ecu(ecu, status);
        } else if (id == qvPropSession_J1939Name) {
            uint64_t name = 0;
            std::memcpy(&name, value, 8);
            SetJ1939Name(name);
        } else {
            SetJ1939Parameter(id, size, value, status);
        }
        return;
    }
    switch (id) {
    case qvPropSession_QueueSize: {
        uint32_t bytes = 0;
        std::memcpy(&bytes, value, 4);
        SetQueueSize(bytes, status);
        return;
    }
    case qvPropSession_ResampRate:
        std::memcpy(&m_resampleRate, value, 8);
        return;
    case qvPropSession_AutoStart: {
        const bool on = *static_cast<const uint8_t*>(value) != 0;
        // Only output modes may turn this off; turning it on is accepted in every mode.
        if (!on && !IsOutputMode(m_mode)) {
            SetSessionError(status, __LINE__, kelvornErrAutoStartInput);
            return;
        }
        m_autoStart = on;
        return;
    }
    case qvPropSession_IntfEchoTx:
        // Only switching the echo on is refused for J1939. Switching it off goes on to the
        // interface like any other property.
        if (*static_cast<const uint8_t*>(value) != 0 && m_j1939) {
            SetSessionError(status, __LINE__, kelvornErrNotJ1939Session);
            return;
        }
        break;
    case qvPropSession_IntfCustCodeFile: {
        const char* path = static_cast<const char*>(value);
        // strnlen stops at size, so the path may come without a terminator.
        m_customCodePath.assign(path, strnlen(path, size));
        if (!m_devicePort || !m_ico) {
            SetSessionInternalError(status, __LINE__);
            return;
        }
        m_devicePort->UpdateFirmwareFromFile(0, m_customCodePath.c_str(), status);
        return;
    }
    case qvPropSession_IntfCanFdIsoMode:
        // The frames take the new mode before the interface does. A short or null value skips them
        // and is left to the interface to judge.
        if (size >= 4 && value) {
            uint32_t mode = 0;
            std::memcpy(&mode, value, 4);
            for (const auto& frame : m_frames) frame->SetTypeCode(mode, m_canIoMode, status);
        }
        break;
    default:
        break;
    }
    if (status->IsFatal() || !ToIco(id, status)) return;
    // Must stay ahead of SetProperty: repeating the current rate on a running interface counts as
    // success and never reaches it.
    if (RunsAtAlready(*m_ico, id, size, value)) return;
    m_ico->SetProperty(id, size, value, status);
}

// Index 0 is the first PDU of a FlexRay session that has PDUs, and the first frame otherwise. With
// three entries, 3 is refused. The error is already set when null is returned, so callers just
// skip the access.
iSessionMessage* cSession::SubObject(uint32_t index, cEnsStatus* status) {
    const auto& list = (m_flexRay && !m_pdus.empty()) ? m_pdus : m_frames;
    if (index >= list.size()) {
        SetSessionError(status, __LINE__, kelvornErrSubPropertyIndex);
        return nullptr;
    }
    return list[index].get();
}

void cSession::GetSubPropertySize(uint32_t index, uint32_t id, uint32_t* size, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (iSessionMessage* message = SubObject(index, status)) message->GetPropertySize(id, size, status);
}

void cSession::GetSubProperty(uint32_t index, uint32_t id, uint32_t size, void* value, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (iSessionMessage* message = SubObject(index, status)) message->GetProperty(id, size, value, status);
}

void cSession::SetSubProperty(uint32_t index, uint32_t id, uint32_t size, const void* value, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (iSessionMessage* message = SubObject(index, status)) message->SetProperty(id, size, value, status);
}

// The same value goes to each item that accepts such parameters; the others are passed over
// without an error.
void cSession::SetJ1939Parameter(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) {
    for (const auto& item : m_items)
        if (item->AcceptsJ1939Parameters()) item->SetProperty(id, size, value, status);
}

// Only the first item is asked, so values set differently on single items do not show here.
void cSession::GetJ1939Parameter(uint32_t id, uint32_t size, void* value, cEnsStatus* status) {
    if (m_items.empty()) {
        SetSessionInternalError(status, __LINE__);
        return;
    }
    m_items.front()->GetProperty(id, size, value, status);
}

}  // namespace kelvrnpi
