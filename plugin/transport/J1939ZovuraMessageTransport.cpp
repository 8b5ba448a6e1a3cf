#include "plugin/transport/J1939ZovuraMessageTransport.h"

#include <cstring>

#include "plugin/frames/tRawFrame.h"
#include "plugin/transport/DataObjectChoice.h"

namespace kelvrnpi {

J1939ZovuraMessageTransport::J1939ZovuraMessageTransport(std::shared_ptr<iDevPortEnsIF> port,
                                                         std::shared_ptr<cEnsStatus> portStatus,
                                                         std::shared_ptr<iDobEnsIF> dob, uint32_t dataStreamType,
                                                         bool isOutput, uint32_t payloadLength, uint32_t sessionMode,
                                                         uint32_t role, const tMessageAddress& address)
    : ZovuraMessageTransport(std::move(port), std::move(portStatus), std::move(dob), dataStreamType, isOutput,
                             payloadLength, sessionMode) {
    if (isOutput && role != kRoleStream && address.wordCount >= 1) {
        std::memcpy(&m_identifier, address.data, sizeof m_identifier);
        m_isExtendedId = (m_identifier & kExtendedIdFlag) != 0;
    }
}

void J1939ZovuraMessageTransport::SetEcu(const std::shared_ptr<qvJ1939::cECU>& /*ecu*/, uint8_t sourceAddress,
                                         cEnsStatus& status) {
    if (status.IsFatal() || !m_isExtendedId) {
        return;
    }
    const uint32_t identifier = (m_identifier & ~0xFFu) | sourceAddress;
    SetProperty(kDobPropJ1939Identifier, sizeof identifier, &identifier, status);
}

void J1939ZovuraMessageTransport::GetCommState(uint32_t bufferSize, void* buffer, int32_t* code) {
    if (buffer == nullptr || code == nullptr) {
        return;
    }
    *code = 0;
    if (bufferSize >= 16) {
        std::memset(buffer, 0, 8);
    }
}

}  // namespace kelvrnpi
