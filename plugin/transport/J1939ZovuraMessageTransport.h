#pragma once
// Transport for single-frame J1939 messages: every frame an output writes
// goes out with its frame's identifier, the low byte of an extended one the
// source address of the session's ECU.
#include <cstdint>

#include "hwmanager/core/proxy/tMessageAddress.h"
#include "plugin/transport/ZovuraMessageTransport.h"

namespace kelvrnpi {

inline constexpr uint32_t kDobPropJ1939Identifier = 0x0002FEFD;

class J1939ZovuraMessageTransport : public ZovuraMessageTransport {
public:
    // Keeps the first address word as the identifier for output transports
    // other than streams (role 2).
    J1939ZovuraMessageTransport(std::shared_ptr<iDevPortEnsIF> port, std::shared_ptr<cEnsStatus> portStatus,
                                std::shared_ptr<iDobEnsIF> dob, uint32_t dataStreamType, bool isOutput,
                                uint32_t payloadLength, uint32_t sessionMode, uint32_t role,
                                const tMessageAddress& address);

    void SetEcu(const std::shared_ptr<qvJ1939::cECU>& ecu, uint8_t sourceAddress, cEnsStatus& status) override;
    void GetCommState(uint32_t bufferSize, void* buffer, int32_t* code) override;

    uint32_t GetIdentifier() const { return m_identifier; }
    bool IsExtendedId() const { return m_isExtendedId; }

protected:
    void WriteChunk(const uint8_t* chunk, uint32_t size, cEnsStatus& status) override;

private:
    uint32_t m_identifier = 0;
    bool m_isExtendedId = false;
    bool m_replacesIdentifier = false;  // an output other than a stream
    uint32_t m_sentIdentifier = 0;      // the identifier word of every record sent
};

}  // namespace kelvrnpi
