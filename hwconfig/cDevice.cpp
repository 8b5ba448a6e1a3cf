/*
 * Stores ports by position, where index n lives at m_ports[n - 1], and builds the alias text from
 * them. Empty positions stay in the list so that later ports keep their index.
 */
#include "hwconfig/cDevice.h"

#include <algorithm>

namespace kelvrnhc {

cDevice::cDevice(uint32_t serialNumber, std::optional<std::string> alias)
    : m_serialNumber(serialNumber), m_alias(std::move(alias)) {}

std::shared_ptr<cPort> cDevice::GetPort(uint32_t index) const {
    if (index == 0 || index > m_ports.size()) return nullptr;
    return m_ports[index - 1];
}

// Replaces whatever the position held; CreatePort's callers make sure it is empty.
void cDevice::PutPort(const std::shared_ptr<cPort>& port) {
    const uint32_t index = port->GetPortIndex();
    if (index == 0) return;
    if (m_ports.size() < index) m_ports.resize(index);
    m_ports[index - 1] = port;
}

void cDevice::ClearPort(uint32_t index) {
    if (index != 0 && index <= m_ports.size()) m_ports[index - 1].reset();
}

std::string cDevice::GetPortListText(uint32_t portCount) const {
    // The larger count wins: one stored port CAN1 and a portCount of 3 give
    // "CAN1,Unknown,Unknown".
    const size_t count = std::max<size_t>(m_ports.size(), portCount);
    std::string text;
    for (size_t position = 0; position < count; ++position) {
        if (position) text += ',';
        const std::shared_ptr<cPort>* port = position < m_ports.size() ? &m_ports[position] : nullptr;
        text += port && *port ? (*port)->GetInterfaceName() : "Unknown";
    }
    return text;
}

std::string cDevice::GetEffectiveAlias(uint32_t portCount) const {
    // An empty explicit alias still counts as one and is returned as it is.
    if (m_alias) return *m_alias;
    return GetPortListText(portCount);
}

}  // namespace kelvrnhc
