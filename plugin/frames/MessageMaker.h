#pragma once
// The one message maker the session base calls: it picks the frame or PDU
// class by the session's protocol (1 CAN, 2 FlexRay, 3 LIN). CAN and LIN
// are built in; the FlexRay classes register themselves.
#include <cstdint>
#include <memory>

#include "plugin/session/SessionSeams.h"

namespace kelvrnpi {

void RegisterProtocolMessageMaker(uint32_t protocol, tMessageMaker maker);

std::shared_ptr<iSessionMessage> MakeSessionMessage(cSession& session, uint32_t ref, bool isPdu,
                                                    cEnsStatus* status);

// Protocol (1-3) of a frame or PDU's cluster, from the session when it knows
// it, else from the database.
uint32_t SessionMessageProtocol(cSession& session, uint32_t ref, bool isPdu);

}  // namespace kelvrnpi
