// Session base: the J1939 address, ECU and NAME, the ECU offer of the port
// task, and the session's binding to its port task.
#include <cstring>

#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "plugin/hwaccess/PlugInStatus.h"
#include "plugin/j1939/c1939task.h"
#include "plugin/j1939/cECU.h"
#include "plugin/session/cSession.h"

namespace kelvrnpi {
namespace {

// In J1939 the address 254 means that none is held and 255 addresses all nodes, so 0 to 253 can be
// claimed.
constexpr uint8_t kNoAddress = 254;
constexpr uint8_t kLastClaimableAddress = 253;
constexpr uint32_t kEcuNameBytes = 129;

}  // namespace

// Reading the address also has an effect: once a usable address is seen, the items that
// SetJ1939Address stopped are started again.
void cSession::GetJ1939Address(uint32_t* address) {
    if (!m_j1939Ecu) {
        *address = kNoAddress;
        return;
    }
    const uint8_t current = m_j1939Ecu->GetAddress();
    // The second test covers a preferred address of 254 or 255, which the range test alone would
    // never accept, leaving the items stopped.
    if (current <= kLastClaimableAddress || current == m_j1939PreferredAddress) {
        for (const auto& item : m_j1939Restart) {
            cEnsStatus own;
            item->Start(kScopeSession, &own);
        }
        m_j1939Restart.clear();
    }
    m_j1939Address = current;
    *address = current;
}

// Needs m_j1939Task to be set, which SetProperty checks before calling. 255 is accepted, 256 is
// refused.
void cSession::SetJ1939Address(uint32_t address, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (address > 255) {
        SetSessionError(status, __LINE__, kelvornErrBadArgument);
        return;
    }
    if (!m_autoStart && (!IsInterfaceRunning(status) || !AreFramesRunning(status))) {
        SetSessionError(status, __LINE__, kelvornErrJ1939AddressStopped);
        return;
    }
    m_j1939Address = kNoAddress;
    for (const auto& item : m_items) {
        // Must be noted before Stop, since afterwards IsStarted no longer tells which items have
        // to be restarted.
        if (item->IsStarted()) m_j1939Restart.push_back(item);
        item->Stop(kScopeSession, status);
    }
    // Only the interface is started, because claiming an address needs the bus; the items wait for
    // GetJ1939Address.
    if (!AreFramesRunning(status) && m_autoStart) StartScope(kScopeInterface, status);
    m_j1939PreferredAddress = static_cast<uint8_t>(address);
    if (status->IsFatal()) return;
    m_j1939Task->GetOrCreateEcu(this, m_ecuName.c_str(), m_j1939PreferredAddress, m_j1939Name, *status);
}

void cSession::SetJ1939Ecu(uint32_t ecuRef, cEnsStatus* status) {
    if (status->IsFatal()) return;
    char name[kEcuNameBytes] = {};
    uint32_t preferred = kNoAddress;
    uint64_t nodeName = 0;
    // All three values go into locals first, so a failed database read leaves the session's ECU
    // name and NAME unchanged.
    m_db->GetProperty(ecuRef, qvPropECU_Name, sizeof name, name, status);
    m_db->GetProperty(ecuRef, qvPropECU_J1939PreferredAddress, sizeof preferred, &preferred, status);
    m_db->GetProperty(ecuRef, qvPropECU_J1939NodeName, sizeof nodeName, &nodeName, status);
    if (status->IsFatal()) return;
    name[sizeof name - 1] = '\0';
    m_ecuName = name;
    m_j1939Name = nodeName;
    SetJ1939Address(preferred, status);
}

// If no ECU with this NAME is found, m_j1939Ecu is empty and GetJ1939Name returns the stored value
// instead.
void cSession::SetJ1939Name(uint64_t name) {
    m_j1939Ecu = c1939task::FindEcu(m_j1939Task->GetStack(), name);
    m_j1939Name = name;
}

uint64_t cSession::GetJ1939Name() const { return m_j1939Ecu ? m_j1939Ecu->GetName() : m_j1939Name; }

void cSession::OnJ1939AddressClaimed(const char* ecuName, uint8_t address, const std::shared_ptr<qvJ1939::cECU>& ecu,
                                     cEnsStatus* status) {
    m_j1939Address = address;
    // An empty m_ecuName accepts a claim by any ECU; otherwise the names must be equal, with null
    // treated as empty text.
    if (!m_ecuName.empty() && m_ecuName != (ecuName != nullptr ? ecuName : "")) return;
    m_j1939Ecu = ecu;
    for (const auto& item : m_items) item->AttachToTransport(ecu, address, status);
}

void cSession::AttachJ1939Task(cEnsStatus* status) {
    if (status->IsFatal() || !m_j1939) return;
    const int32_t portValue = m_ico ? m_ico->GetInterfaceHandle() : -1;
    m_j1939Task = c1939task::FindOrCreateForPort(PortTasks(), this, static_cast<int32_t>(m_interfaceNumber),
                                                 m_devicePort, static_cast<uint32_t>(portValue), *status);
}

// Dropping the reference makes a second call return at once.
void cSession::DetachJ1939Task(cEnsStatus* status) {
    if (!m_j1939Task) return;
    c1939task::DetachSession(PortTasks(), this, m_j1939Task, *status);
    m_j1939Task.reset();
}

void cSession::AbortJ1939Task(cEnsStatus* status) {
    if (m_j1939Task) c1939task::AbortIfLastSession(PortTasks(), *status, m_j1939Task);
}

}  // namespace kelvrnpi
