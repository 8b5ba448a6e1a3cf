#pragma once
// PDU object of a FlexRay session: a PDU carried by one or more FlexRay
// frames (its links), with a data object of its own.
#include <memory>

#include "plugin/frames/cMessage.h"

namespace kelvrnpi {

inline constexpr uint32_t kDobPropPduPayloadLength = 0x00080003;
inline constexpr uint32_t kDobPropPduFrames = 0x0808FFFF;

class cPduFlex final : public cMessage {
public:
    cPduFlex(std::shared_ptr<cDatabaseHelper> helper, uint32_t pdu, cEnsStatus* status);

    void Bind(const tDataObjectContext& context, cEnsStatus* status) override;
    // Period, queue and the list of carrying frames, once every object is bound.
    void SetupTransport(cEnsStatus* status) override;
    std::vector<uint32_t> GetSignalRefs() override;
};

}  // namespace kelvrnpi
