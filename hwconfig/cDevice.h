#pragma once
// A device known to the configuration: its serial number, its explicit
// alias (if any) and its ports by 1-based index.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hwconfig/cPort.h"

namespace kelvrnhc {

class cDevice {
public:
    cDevice(uint32_t serialNumber, std::optional<std::string> alias);
    cDevice(const cDevice&) = delete;
    cDevice& operator=(const cDevice&) = delete;

    uint32_t GetSerialNumber() const { return m_serialNumber; }

    const std::optional<std::string>& GetAlias() const { return m_alias; }
    void SetAlias(std::optional<std::string> alias) { m_alias = std::move(alias); }

    // The port at a 1-based index; none for index 0, an index past the list
    // or an empty position.
    std::shared_ptr<cPort> GetPort(uint32_t index) const;
    // Puts the port at its index, growing the list with empty positions.
    void PutPort(const std::shared_ptr<cPort>& port);
    // Empties the position of a 1-based index (the list never shrinks).
    void ClearPort(uint32_t index);

    // Positions in index order; entries may be empty.
    const std::vector<std::shared_ptr<cPort>>& GetPorts() const { return m_ports; }

    // The interface names of the positions, joined with ',': at least
    // `portCount` positions, "Unknown" for empty ones ("CAN1,Unknown").
    std::string GetPortListText(uint32_t portCount) const;
    // The explicit alias when there is one, else GetPortListText.
    std::string GetEffectiveAlias(uint32_t portCount) const;

private:
    uint32_t m_serialNumber;
    std::optional<std::string> m_alias;
    std::vector<std::shared_ptr<cPort>> m_ports;
};

}  // namespace kelvrnhc
