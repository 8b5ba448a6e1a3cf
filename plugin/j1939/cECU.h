#pragma once
// A J1939 node a session acts as: its NAME, the source address it claims
// with the address-claimed parameter group, the defence of that address and
// the choice of a new one when a claim is lost.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin/j1939/J1939Clock.h"
#include "plugin/j1939/J1939Mutex.h"

namespace qvJ1939 {

class cTask;
class cDriverObj;

// Identifier word of an address-claimed frame, the source address or-ed in.
inline constexpr uint32_t kAddressClaimedId = 0x38EEFF00u;
inline constexpr uint32_t kDefaultClaimTimeoutMs = 300;
inline constexpr size_t kEcuNameChars = 135;

// Draws an address of the self-configurable range 128-247 from the
// process-wide generator.
uint8_t RandomClaimAddress();
// Puts the process-wide generator back to its initial state.
void ResetClaimRandomState();

class cECU {
public:
    // A null name gives "tmpECU"; longer names are cut to 135 characters.
    cECU(const char* name, std::shared_ptr<cTask> owner);
    cECU(const cECU&) = delete;
    cECU& operator=(const cECU&) = delete;
    virtual ~cECU() = default;

    void SetName(uint64_t name);
    uint64_t GetName();
    const std::string& GetEcuName() const { return m_ecuName; }
    // The current address after the claim check (254 none).
    uint8_t GetAddress();
    uint8_t GetClaimAddress();
    // 254 or more gives the address up. Returns the send's status code.
    int32_t StartClaim(uint8_t address, bool wait);
    int32_t SendAddressClaimed(uint8_t address);
    void OnAddressClaimed(const uint8_t* record);
    void OnRequestForAddressClaimed(uint8_t destination);
    void OnClaimLost();
    void NotifyCannotClaim();
    void AddListener(cDriverObj* listener);
    void RemoveListener(cDriverObj* listener);

private:
    void CheckClaim();

    std::string m_ecuName;
    std::shared_ptr<cTask> m_owner;
    std::vector<cDriverObj*> m_listeners;
    cRecursiveMutex m_mutex;
    uint8_t m_address = 254;
    uint8_t m_pendingAddress = 254;
    uint64_t m_name = 0;
    bool m_arbitraryAddressCapable = false;
    uint32_t m_claiming = 0;
    cStopwatch m_claimClock;
    uint32_t m_claimTimeout = kDefaultClaimTimeoutMs;
    uint32_t m_contentionCount = 0;
};

}  // namespace qvJ1939
