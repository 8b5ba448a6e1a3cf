#pragma once
// What the port task asks of a J1939 session: the offer of an ECU.
#include <cstdint>
#include <memory>

class cEnsStatus;

namespace qvJ1939 {
class cECU;
}

namespace kelvrnpi {

class iJ1939Session {
public:
    virtual ~iJ1939Session() = default;
    // An ECU for `ecuName` now claims `address`: a session whose own ECU name
    // is set and differs keeps its ECU; otherwise it takes this one.
    virtual void OnJ1939AddressClaimed(const char* ecuName, uint8_t address, const std::shared_ptr<qvJ1939::cECU>& ecu,
                                       cEnsStatus* status) = 0;
};

}  // namespace kelvrnpi
