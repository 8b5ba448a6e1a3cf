/*
 * Claims a bus address for an ECU and settles conflicts with other nodes by comparing 64-bit
 * NAMEs. StartClaim sends the claim and starts a clock, but no timer ends the wait: GetAddress
 * completes the claim when called after the timeout. Until then the ECU has the null address, and
 * GetClaimAddress tells the one it is after. Driver objects registered as listeners get a record
 * when no address can be claimed. Methods call each other with m_mutex held, so that mutex has to
 * be recursive.
 */
#include "plugin/j1939/cECU.h"

#include <algorithm>
#include <mutex>

#include "kelvornStatus.h"
#include "plugin/j1939/J1939Frames.h"
#include "plugin/j1939/J1939Ids.h"
#include "plugin/j1939/cDriverObj.h"
#include "plugin/j1939/cTask.h"

namespace qvJ1939 {

namespace {

constexpr uint8_t kInitialRandomState[4] = {0xB7, 0x5B, 0x21, 0x11};
constexpr uint32_t kMaxContentions = 4;
constexpr uint8_t kFirstSelfConfigurable = 128;
constexpr uint8_t kLastSelfConfigurable = 247;

// Shared by the ECUs of every stack, which claim on different threads.
std::mutex g_randomMutex;
uint8_t g_randomState[4] = {kInitialRandomState[0], kInitialRandomState[1], kInitialRandomState[2],
                            kInitialRandomState[3]};

}  // namespace

// Draws from 128 to 247, the 120 addresses an ECU may choose for itself. The sum is taken as int
// and does not wrap at 256. From the initial state a, b, c and d are 74, 90, 17 and 75, their sum
// 256 leaves 16, and the first draw is 144.
uint8_t RandomClaimAddress() {
    std::lock_guard lock(g_randomMutex);
    uint8_t* s = g_randomState;
    const uint8_t a = static_cast<uint8_t>(s[3] ^ s[1]);
    const uint8_t b = static_cast<uint8_t>((s[2] >> 1) + a);
    const uint8_t c = static_cast<uint8_t>(s[0] + b);
    const uint8_t d = static_cast<uint8_t>(b ^ c);
    s[3] = a;
    s[2] = b;
    s[1] = c;
    s[0] = d;
    return static_cast<uint8_t>(kFirstSelfConfigurable + (a + b + c + d) % 120);
}

void ResetClaimRandomState() {
    std::lock_guard lock(g_randomMutex);
    std::copy(std::begin(kInitialRandomState), std::end(kInitialRandomState), g_randomState);
}

cECU::cECU(const char* name, std::shared_ptr<cTask> owner)
    : m_ecuName(name != nullptr ? std::string(name).substr(0, kEcuNameChars) : std::string("tmpECU")),
      m_owner(std::move(owner)),
      m_mutex(kFileIdQueueEcu, __LINE__) {}

// The top bit of a NAME tells whether the ECU may pick another address after losing one.
void cECU::SetName(uint64_t name) {
    std::lock_guard lock(m_mutex);
    m_name = name;
    m_arbitraryAddressCapable = (name >> 63) != 0;
}

uint64_t cECU::GetName() {
    std::lock_guard lock(m_mutex);
    return m_name;
}

// The caller must hold m_mutex.
void cECU::CheckClaim() {
    if (m_claiming == 1 && m_claimClock.ElapsedMs() >= m_claimTimeout) {
        m_claiming = 0;
        m_address = m_pendingAddress;
    }
}

uint8_t cECU::GetAddress() {
    std::lock_guard lock(m_mutex);
    CheckClaim();
    return m_address;
}

uint8_t cECU::GetClaimAddress() {
    std::lock_guard lock(m_mutex);
    return m_claiming == 1 ? m_pendingAddress : m_address;
}

int32_t cECU::SendAddressClaimed(uint8_t address) {
    uint8_t payload[8];
    uint64_t name;
    {
        std::lock_guard lock(m_mutex);
        name = m_name;
    }
    // The NAME goes out with its lowest byte first, and OnAddressClaimed puts it together the same
    // way.
    for (int i = 0; i < 8; ++i) payload[i] = static_cast<uint8_t>(name >> (8 * i));
    const tClassicRecord record = MakeClassicRecord(kAddressClaimedId | address, payload);
    if (!m_owner) return kelvornErrNullPointer;
    return m_owner->WriteFramesToBus(record.data(), static_cast<uint32_t>(record.size()), kelvrnpi::cTimeout(0.0));
}

int32_t cECU::StartClaim(uint8_t address, bool wait) {
    std::lock_guard lock(m_mutex);
    // Repeating a running claim must not restart its clock, or the address might never come into
    // use.
    if (m_claiming == 1 && address == m_pendingAddress) return 0;
    m_contentionCount = 0;
    m_address = kNullAddress;
    uint8_t from = kNullAddress;
    // The null and global addresses cannot be claimed, so the message goes out from the null
    // address, which in J1939 says that no address could be claimed.
    if (address >= kNullAddress) {
        m_pendingAddress = kNullAddress;
        m_claiming = 0;
    } else {
        m_pendingAddress = address;
        m_claiming = 1;
        from = address;
    }
    const int32_t status = SendAddressClaimed(from);
    if (status < 0 || !wait) {
        m_address = m_pendingAddress;
        m_claiming = 0;
        return status;
    }
    if (m_pendingAddress == kNullAddress) {
        m_address = kNullAddress;
        m_claiming = 0;
        return status;
    }
    // From here GetAddress gives the null address until m_claimTimeout has passed without a lost
    // contest.
    m_claimClock.Restart();
    return status;
}

void cECU::OnAddressClaimed(const uint8_t* record) {
    if (record[kelvrnpi::kRawOffLength] != 8) return;
    const uint32_t id = RecordId(record);
    const uint8_t source = IdSource(id);
    const uint8_t destination = IdSpecific(id);
    // A node announcing itself from the null address holds no address and so contests none.
    if (source >= kNullAddress) return;
    std::lock_guard lock(m_mutex);
    if (destination != kGlobalAddress && destination != m_address) return;
    if (source != GetClaimAddress()) return;
    uint64_t received = 0;
    for (int i = 7; i >= 0; --i) received = received << 8 | RecordPayload(record)[i];
    // The lower NAME wins in J1939, so ours has to be strictly lower; an equal one counts as lost.
    if (m_name >= received) {
        OnClaimLost();
        return;
    }
    if (++m_contentionCount > kMaxContentions) {
        NotifyCannotClaim();
    } else {
        StartClaim(GetClaimAddress(), false);
    }
}

void cECU::OnClaimLost() {
    std::lock_guard lock(m_mutex);
    m_address = kNullAddress;
    if (m_arbitraryAddressCapable && ++m_contentionCount <= kMaxContentions) {
        uint8_t chosen = RandomClaimAddress();
        if (chosen == GetAddress()) chosen = chosen == kLastSelfConfigurable ? kFirstSelfConfigurable : chosen + 1;
        m_address = chosen;
        StartClaim(chosen, true);
        return;
    }
    // The report comes first because it records m_pendingAddress, which StartClaim then overwrites
    // with the null address.
    NotifyCannotClaim();
    StartClaim(kNullAddress, true);
}

// During a claim the answer carries the address being claimed; without any address it goes out
// from the null address.
void cECU::OnRequestForAddressClaimed(uint8_t destination) {
    std::lock_guard lock(m_mutex);
    const uint8_t address = m_claiming == 1 ? m_pendingAddress : m_address;
    if (destination == kGlobalAddress || destination == address) SendAddressClaimed(address);
}

// Listeners are plain pointers used under the mutex, so a driver object must be removed before it
// is destroyed.
void cECU::NotifyCannotClaim() {
    std::lock_guard lock(m_mutex);
    for (cDriverObj* listener : m_listeners) {
        listener->CommState.Record(kelvornErrJ1939CannotClaimAddress, 0, 0, m_pendingAddress, 0, 0);
    }
}

void cECU::AddListener(cDriverObj* listener) {
    std::lock_guard lock(m_mutex);
    // A listener added twice would get each failure twice.
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end()) {
        m_listeners.push_back(listener);
    }
}

void cECU::RemoveListener(cDriverObj* listener) {
    std::lock_guard lock(m_mutex);
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

}  // namespace qvJ1939
