/*
 * Holds one port's values and turns protocol and number into its display name.
 */
#include "hwconfig/cPort.h"

#include "hwconfig/HwConfigStatus.h"
#include "hwconfig/Protocol.h"

namespace kelvrnhc {

cPort::cPort(uint32_t serialNumber, uint32_t portIndex, uint32_t protocol, uint32_t portNumber)
    : m_serialNumber(serialNumber), m_portIndex(portIndex), m_protocol(protocol), m_portNumber(portNumber) {}

cPort::~cPort() = default;

std::string cPort::GetInterfaceName() const {
    const char* name = ProtocolName(m_protocol);
    // Checked before the number, so a protocol without a name fails even for an unassigned port.
    if (!name) ThrowInternal(fileid::kPort, __LINE__);
    if (m_portNumber == 0) return "Unassigned";
    return name + std::to_string(m_portNumber);
}

}  // namespace kelvrnhc
