#pragma once
// Links between the FlexRay frames of a session and the PDUs they carry.
// The objects of each session are remembered as they are made; a new frame
// is linked with the PDUs of its session that it carries, a new PDU with the
// frames of its session that carry it.
#include <memory>
#include <vector>

class cEnsStatus;

namespace kelvrnpi {

class cDatabaseHelper;
class cMessage;

// `owner` identifies the session (its shared status, which lives as long as
// any of the session's objects).
void LinkNewFlexRayFrame(const std::shared_ptr<void>& owner, cDatabaseHelper& helper,
                         const std::shared_ptr<cMessage>& frame, cEnsStatus* status);
void LinkNewFlexRayPdu(const std::shared_ptr<void>& owner, cDatabaseHelper& helper,
                       const std::shared_ptr<cMessage>& pdu, cEnsStatus* status);

// Links a frame with the given PDUs it carries (both directions), from the
// frame's PDU references, start bits and update bits in the database.
void LinkPdus(cDatabaseHelper& helper, cMessage& frame, const std::vector<std::shared_ptr<cMessage>>& pdus,
              cEnsStatus* status);

}  // namespace kelvrnpi
