#pragma once
// One port of a device: its place on the device, its protocol and the
// logical interface number it answers to.
#include <cstdint>
#include <string>

namespace kelvrnhc {

class cPort {
public:
    cPort(uint32_t serialNumber, uint32_t portIndex, uint32_t protocol, uint32_t portNumber);
    virtual ~cPort();
    cPort(const cPort&) = delete;
    cPort& operator=(const cPort&) = delete;

    uint32_t GetSerialNumber() const { return m_serialNumber; }
    uint32_t GetPortIndex() const { return m_portIndex; }
    uint32_t GetProtocol() const { return m_protocol; }
    uint32_t GetPortNumber() const { return m_portNumber; }
    void SetPortNumber(uint32_t number) { m_portNumber = number; }

    // Protocol name and number ("CAN1"), or "Unassigned" for number 0.
    // A protocol without a name is an internal error.
    std::string GetInterfaceName() const;

private:
    uint32_t m_serialNumber;
    uint32_t m_portIndex;
    uint32_t m_protocol;
    uint32_t m_portNumber;
};

}  // namespace kelvrnhc
