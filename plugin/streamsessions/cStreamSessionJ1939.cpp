// Stream sessions on J1939: the whole stream goes through the port's J1939
// stack, and an offered ECU binds the stream's transport.
#include "plugin/j1939/J1939ProtocolMessageTransport.h"
#include "plugin/streamsessions/cStreamSession.h"
#include "plugin/transport/DataObjectChoice.h"

namespace kelvrnpi {
namespace {

constexpr uint32_t kJ1939StreamTiming = 0;

}  // namespace

std::shared_ptr<iMessageTransport> cStreamSession::OpenJ1939StreamTransport(uint32_t* dataObjectType) {
    const tMessageAddress emptyAddress{};
    cEnsStatus probe;
    return std::make_shared<J1939ProtocolMessageTransport>(m_devicePort, m_sharedStatus, emptyAddress, kRoleStream,
                                                           dataObjectType, kJ1939StreamTiming,
                                                           GetPayloadLengthMax(&probe), m_j1939Task, GetMode());
}

void cStreamSession::OnJ1939AddressClaimed(const char* ecuName, uint8_t address,
                                           const std::shared_ptr<qvJ1939::cECU>& ecu, cEnsStatus* status) {
    if (!m_ecuName.empty() && m_ecuName != (ecuName != nullptr ? ecuName : "")) return;
    m_j1939Ecu = ecu;
    if (iMessageTransport* transport = RequireTransport(status, __LINE__)) transport->SetEcu(ecu, address, *status);
}

}  // namespace kelvrnpi
