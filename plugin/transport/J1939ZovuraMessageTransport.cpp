#include "plugin/transport/J1939ZovuraMessageTransport.h"

#include <cstring>
#include <vector>

#include "plugin/frames/tRawFrame.h"
#include "plugin/transport/DataObjectChoice.h"

namespace kelvrnpi {
namespace {

// The identifier and the extended flag of an address word (the cyclic and
// remote-timed flags above them are the data object's).
constexpr uint32_t kRecordIdentifierBits = 0x3FFFFFFFu;

}  // namespace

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
        m_replacesIdentifier = true;
        m_sentIdentifier = m_identifier & kRecordIdentifierBits;
    }
}

void J1939ZovuraMessageTransport::SetEcu(const std::shared_ptr<qvJ1939::cECU>& /*ecu*/, uint8_t sourceAddress,
                                         cEnsStatus& status) {
    if (status.IsFatal() || !m_isExtendedId) {
        return;
    }
    const uint32_t identifier = (m_identifier & ~0xFFu) | sourceAddress;
    SetProperty(kDobPropJ1939Identifier, sizeof identifier, &identifier, status);
    if (!status.IsFatal()) m_sentIdentifier = identifier & kRecordIdentifierBits;
}

void J1939ZovuraMessageTransport::WriteChunk(const uint8_t* chunk, uint32_t size, cEnsStatus& status) {
    if (!m_replacesIdentifier) {
        ZovuraMessageTransport::WriteChunk(chunk, size, status);
        return;
    }
    // The chunk holds whole records: each frame takes the frame's identifier;
    // a transmit-complete marker keeps its own.
    std::vector<uint8_t> records(chunk, chunk + size);
    cEnsStatus walk;
    tRawFrameWalker walker(records.data(), size);
    const uint8_t* record = nullptr;
    uint32_t recordSize = 0;
    while (walker.Next(&record, &recordSize, walk)) {
        if (record[kRawOffType] == kFrameTypeMarker) continue;
        uint8_t* writable = records.data() + (record - records.data());
        std::memcpy(writable + kRawOffIdentifier, &m_sentIdentifier, sizeof m_sentIdentifier);
    }
    ZovuraMessageTransport::WriteChunk(records.data(), size, status);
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
