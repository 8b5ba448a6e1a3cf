#pragma once
// Frame object of a LIN frame: 24-byte elements, type 0x40, the frame's
// checksum type, and a period from the LIN interface object's schedule.
#include <memory>

#include "plugin/frames/cMessage.h"

namespace kelvrnpi {

inline constexpr uint32_t kDobPropLinChecksumType = 0x00020050;

class cMessageLin final : public cMessage {
public:
    cMessageLin(std::shared_ptr<cDatabaseHelper> helper, uint32_t frame, int64_t multiplexerValue,
                cEnsStatus* status);

    void Bind(const tDataObjectContext& context, cEnsStatus* status) override;
    uint32_t GetDefaultQueueLength() const override;

    uint32_t GetChecksumType() const { return m_checksumType; }

private:
    uint32_t m_checksumType = 0;
};

}  // namespace kelvrnpi
