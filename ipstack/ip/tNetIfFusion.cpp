/*
 * Moves Ethernet frames between a port's receive and transmit objects and the TCP/IP kit. Each
 * turn of the port thread reads a batch into kit buffers, hands the frames up under the kit lock,
 * then writes what the transmit queue holds. The kit reaches an object through static callbacks
 * that look up the device's owner and turn exceptions into kit result codes. Transmit writes
 * directly when it may and queues otherwise; m_txMutex guards the queue and the write scratch
 * vectors. The device outlives the object in the kit, so the owner link has to be cut before the
 * object goes.
 */
#include "ipstack/ip/tNetIfFusion.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <sstream>

#include "ipstack/ip/DeviceRequest.h"
#include "ipstack/ip/FusionHelpers.h"
#include "ipstack/ip/InterfaceConfiguration.h"
#include "ipstack/ip/IpStackPropertyIds.h"
#include "ipstack/ip/tIPsecFusion.h"
#include "ipstack/shared/IpStackLocation.h"
#include "kelvornStatus.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

using kelvrnhm_ae_1_0::iInterfaceProxy_ae;
using kelvrnhm_ae_1_0::tDriverStatus;

constexpr uint32_t kNetIfPropStatistics = 0x506;
constexpr uint32_t kNetIfPropDisabled = 0x515;
constexpr uint32_t kNetIfPropRxDropInterval = 0x516;
constexpr uint32_t kNetIfPropRxDropBurst = 0x517;
constexpr uint32_t kNetIfPropTxDropInterval = 0x518;
constexpr uint32_t kNetIfPropTxDropBurst = 0x519;
constexpr uint32_t kPropInterruptCount = 0x0910FEF3;

constexpr size_t kBatchSize = 200;
constexpr uint32_t kReadTimeoutMs = 20;
constexpr uint32_t kReadMode = 1;
constexpr int32_t kRxFlagDrop = 0x8;
constexpr int32_t kRxFlagLooped = 0x10;
constexpr uint32_t kWriteExternal = 1, kWriteBoth = 3, kWriteInternal = 7;
constexpr uint32_t kLoopbackInternalOnly = 1, kLoopbackBoth = 2;
constexpr int kKitDone = 0, kKitFailed = 5;
constexpr int kKitNoDeviceRoom = 2019;
constexpr uint32_t kOpenFlagsSet = 0x1B00, kOpenFlagsCleared = 0x2000;



// An interrupted nanosleep puts the remaining time into `wait`, so the loop sleeps only the rest.
// The argument must stay below one second, because it all goes into the nanosecond field.
void Sleep(long nanoseconds) {
    timespec wait{0, nanoseconds};
    while (nanosleep(&wait, &wait) == -1 && errno == EINTR) {
    }
}


// The value of a fault-injection or flag property: exactly `size` bytes.
void CheckValueSize(const std::string& value, size_t size) {
    if (value.size() == size) return;
    kelerr::Status status;
    status.SetCodeWithLocation(kelvrnipstackErrBufferTooSmall, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrBufferTooSmall));
    throw kelerr::Exception(std::move(status));
}

// Reads the first four bytes in host byte order. The caller checks the size first, as SetProperty
// does with CheckValueSize; memcpy avoids any alignment demand on the string's data.
uint32_t U32(const std::string& value) {
    uint32_t v;
    std::memcpy(&v, value.data(), sizeof v);
    return v;
}

size_t PacketSize(const fns_packet& packet) {
    size_t size = packet.pkt_head_length;
    for (uint16_t i = 0; i < packet.pkt_frag_count; ++i) size += packet.pkt_frags[i].frag_length;
    return size;
}

// The head part, then each fragment; 0 when it does not fit.
size_t CopyPacket(const fns_packet& packet, uint8_t* out, size_t room) {
    // The total is checked before the first byte is copied, so a packet that does not fit leaves
    // `out` untouched. An empty packet also gives 0, which WriteFrames treats as nothing to send.
    if (PacketSize(packet) > room) return 0;
    size_t at = packet.pkt_head_length;
    std::memcpy(out, packet.pkt_data_start, at);
    for (uint16_t i = 0; i < packet.pkt_frag_count; ++i) {
        std::memcpy(out + at, packet.pkt_frags[i].frag_data, packet.pkt_frags[i].frag_length);
        at += packet.pkt_frags[i].frag_length;
    }
    return at;
}

// Null for a null device and for one whose owner was detached; the callbacks answer that with
// kKitFailed instead of touching a destroyed object.
tNetIfFusion* OwnerOf(const fns_netdev* device) {
    return device != nullptr ? static_cast<tNetIfFusion*>(GetKitDeviceOwner(device)) : nullptr;
}

}  // namespace

// With interval 5 and burst 3, item 5 starts a burst (dropCount 1), items 6 and 7 raise it to 3,
// item 8 ends the burst and passes, 9 passes and 10 starts the next. The counter also runs while
// injection is off, so the first drop after switching it on depends on the items already counted.
bool tFaultInjection::Drop() {
    ++counter;
    // Each setting is read once, since SetProperty may change it from another thread; testing and
    // dividing by the same copy rules out a modulo by zero.
    const uint32_t a = interval, b = burst;
    if (a == 0 || b == 0) return false;
    if (!dropping) {
        if (counter % a != 0) return false;
        dropping = true;
        dropCount = 1;
        return true;
    }
    if (dropCount < b) {
        ++dropCount;
        return true;
    }
    dropping = false;
    dropCount = 0;
    return false;
}

tNetIfFusion::tNetIfFusion(const tNetIfSettings& settings, const tIpStackConfig::Vlan& vlan)
    : tNetIf(settings), m_vlan(vlan), m_hidden(vlan.hidden) {
    fns_netdev_desc descriptor{};
    // The descriptor starts zeroed and one byte less than the name size is copied, so a longer
    // VLAN name is cut but still terminated.
    std::strncpy(descriptor.nd_name, m_vlan.name.c_str(), FNS_IFNAMSIZ - 1);
    descriptor.nd_link = FNS_NETDEV_LINK_ETHERNET;
    // The first user word is what OwnerOf later reads back to get from a kit device to this
    // object.
    descriptor.nd_user[0] = this;
    descriptor.nd_user[1] = &m_vlan;
    descriptor.nd_type = FNS_NETDEV_TYPE_ETHERNET;
    descriptor.nd_open = &tNetIfFusion::OnOpen;
    descriptor.nd_close = &tNetIfFusion::OnClose;
    descriptor.nd_link_routine = &en_scomm;
    descriptor.nd_transmit = &tNetIfFusion::OnTransmit;
    descriptor.nd_control = &tNetIfFusion::OnControl;
    int error = 0;
    m_device = fnsNetDevCreate(&descriptor, &error);
    // Running out of memory or device slots gets its own status code, so a caller can tell
    // exhausted resources from other kit failures.
    if (error == kKitNoMemory || error == kKitNoDeviceRoom)
        ThrowKitFailureWithCode(kelvrnipstackErrKitNoResources, error,
                                KELVRNIPSTACKP_LOCATION(kelvrnipstackErrKitNoResources));
    if (error != 0 || m_device == nullptr) ThrowKitFailure(error, KELVRNIPSTACKP_LOCATION(qvError));
    if (m_vlan.isTagged) {
        const int result = fnsIfJoin802_1Q_VLAN(m_device->ndp_name, m_vlan.id, m_vlan.priority, 0, nullptr);
        if (result != 0) {
            // A constructor that throws never runs its destructor, so the owner has to be detached
            // here; otherwise the device left in the kit would keep pointing at freed memory.
            AttachKitDeviceOwner(m_device, nullptr, nullptr);
            ThrowKitFailure(result, KELVRNIPSTACKP_LOCATION(qvError));
        }
    }
}

tNetIfFusion::~tNetIfFusion() {
    // The device stays in the kit: its callbacks must not find this object.
    if (m_device != nullptr) {
        KitLock lock;
        AttachKitDeviceOwner(m_device, nullptr, nullptr);
    }
    std::lock_guard lock(m_txMutex);
    m_txQueue.clear();
}

void tNetIfFusion::BringUp() {
    fns_if_params parameters{};
    parameters.ifp_mtu = int32_t(m_mtu);
    // Autoconfiguration is switched off by a flag, so the enabled setting is the one that passes
    // 0.
    const int flags = m_vlan.ipv6StatelessAutoConfig ? 0 : FNS_IF_NO_AUTOCONF;
    const int result = fnsIfBringUp(m_device->ndp_name, flags, &OnInterfaceEvent, &parameters);
    if (result != 0) ThrowKitFailure(result, KELVRNIPSTACKP_LOCATION(qvError));
}

void tNetIfFusion::BringDown() {
    const int result = fnsIfBringDown(m_device->ndp_name, 0);
    if (result != 0) ThrowKitFailure(result, KELVRNIPSTACKP_LOCATION(qvError));
}

void tNetIfFusion::LinkChanged(bool up) {
    if (up) fnsNetDevIsUp(m_device);
    else fnsNetDevIsDown(m_device);
}

std::unique_ptr<iIPsec> tNetIfFusion::CreateIPsec() {
    return std::make_unique<tIPsecFusion>(m_device->ndp_name);
}

// Asks the port part first, then the kit, then this class; an empty string from the port part
// means the id is not its own. For ids that both could answer, such as 0x500, the port part
// therefore wins. An id nobody knows throws.
std::string tNetIfFusion::GetProperty(uint32_t propertyId) {
    std::string value = tNetIf::GetProperty(propertyId);
    if (!value.empty()) return value;
    if (GetKitInterfaceProperty(m_device->ndp_name, propertyId, value)) return value;
    switch (propertyId) {
        case kNetIfPropHidden: return std::string(1, m_hidden ? '\1' : '\0');
        case kNetIfPropDisabled: return std::string(1, m_disabled ? '\1' : '\0');
        case kNetIfPropStatistics: return StatisticsText();
        default:
            ThrowStatusWithText(kelvrnipstackErrUnknownProperty,
                                KELVRNIPSTACKP_LOCATION(kelvrnipstackErrUnknownProperty));
    }
}

void tNetIfFusion::SetProperty(uint32_t propertyId, const std::string& value) {
    switch (propertyId) {
        case kNetIfPropDisabled: {
            CheckValueSize(value, 1);
            const bool disabled = value[0] != 0;
            // The exchange yields the old value, so only a real change acts. While disabled,
            // WriteFrames reports nothing written and packets stay queued; enabling sends them at
            // once. Disabling waits 100 ms, well over the 20 ms timeout of one read.
            const bool was = m_disabled.exchange(disabled);
            if (was && !disabled) FlushTransmitQueue();
            if (!was && disabled) Sleep(100000000);  // a receive turn under way ends meanwhile
            return;
        }
        case kNetIfPropRxDropInterval: CheckValueSize(value, 4); m_rxFault.interval = U32(value); return;
        case kNetIfPropRxDropBurst: CheckValueSize(value, 4); m_rxFault.burst = U32(value); return;
        case kNetIfPropTxDropInterval: CheckValueSize(value, 4); m_txFault.interval = U32(value); return;
        case kNetIfPropTxDropBurst: CheckValueSize(value, 4); m_txFault.burst = U32(value); return;
        default: tNetIf::SetProperty(propertyId, value);
    }
}

std::string tNetIfFusion::StatisticsText() const {
    std::ostringstream text;
    // Avg Tx is packets handed over per write request, so 600 packets in 150 requests show as 4;
    // higher values mean better batching. Packets refused by a full queue count too, because
    // Transmit counts on entry.
    text << "Avg Tx: " << double(m_txPackets) / double(m_writeRequests) << "; "
         << "Avg Rx: " << double(m_framesRead) / double(m_readRequests) << "; "
         << "Ints/s: " << m_interruptsPerSecond.load() << "; "
         << "Max TxQ: " << m_maxTxQueue.load();
    if (const uint64_t drops = m_txQueueDrops.load(); drops != 0) text << "; TxQ drops: " << drops;
    return text.str();
}

// Leaves in m_batch the frames read, with buffer 0 marking those already rejected and freed.
// Buffers the device did not fill move to m_spares and are offered again next turn, which saves an
// allocation for each. m_batch and m_spares have no lock of their own and belong to the port
// thread.
void tNetIfFusion::ReceiveBatch() {
    m_batch.clear();
    if (m_disabled) return;
    {
        KitLock lock;
        for (const tRxDescriptor& spare : m_spares) {
            if (m_batch.size() == kBatchSize || spare.buffer == 0) break;
            m_batch.push_back(spare);
            m_batch.back().length = int32_t(m_maxPayload);
            m_batch.back().flags = 0;
        }
        while (m_batch.size() < kBatchSize) {
            int error = 0;
            void* buffer = fnsNetDevAllocBuffer(m_device, int(m_maxPayload), &error);
            // Running out of kit buffers is no error: the read goes ahead with as many as there
            // are, and only an empty batch skips it.
            if (buffer == nullptr) break;
            tRxDescriptor d;
            d.buffer = reinterpret_cast<uintptr_t>(buffer);
            d.length = int32_t(m_maxPayload);
            m_batch.push_back(d);
        }
        // A spare that did not fit into the batch goes back to the kit.
        for (size_t i = m_batch.size(); i < m_spares.size(); ++i)
            if (m_spares[i].buffer != 0) fnsNetDevFreeBuffer(m_device, reinterpret_cast<void*>(m_spares[i].buffer));
        m_spares.clear();
    }
    if (m_batch.empty()) {
        // Without this 10 ms pause the port thread would spin while the kit has no buffers to
        // give.
        Sleep(10000000);
        return;
    }
    ++m_readRequests;
    // `n` goes in as the number of buffers offered and comes back as the number filled. If 200 are
    // offered and 3 return, m_batch shrinks to 3 and the other 197 become spares.
    uint64_t n = m_batch.size();
    kelerr::Status status = KEL_DEVICE_REQUEST(m_proxy.get(), [&](iInterfaceProxy_ae& p, tDriverStatus& s) {
        p.ReadDescriptors(m_port, m_rxHandle, reinterpret_cast<uintptr_t>(m_batch.data()), n, kReadTimeoutMs,
                          kReadMode, s);
    });
    if (n > m_batch.size()) n = 0;  // a device that reports more than it was given
    m_framesRead += n;
    // Spares are saved before the status is examined, so a failing read that throws below does not
    // lose the unfilled buffers.
    m_spares.assign(m_batch.begin() + ptrdiff_t(n), m_batch.end());
    for (tRxDescriptor& spare : m_spares) spare.length = int32_t(m_maxPayload), spare.flags = 0;
    m_batch.resize(n);
    // A timeout, an empty queue and an overflow are normal outcomes of polling, and frames
    // delivered along with them are still processed. Any other failure throws.
    const int32_t code = status.GetCode();
    if (code != kelvornErrTimeout && code != kelvornErrEnetReadEmpty && code != kelvornErrQueueOverflow)
        status.ThrowIfFailed();
    // Looped frames are wanted only in the two loopback modes, the same ones for which WriteFrames
    // picks loopback write flags.
    const bool dropLooped = m_settings.loopbackMode != kLoopbackInternalOnly && m_settings.loopbackMode != kLoopbackBoth;
    for (tRxDescriptor& d : m_batch) {
        // The sign is tested first, since a negative length turns into a huge value in the
        // unsigned comparison.
        const bool bad = d.length < 0 || uint32_t(d.length) > m_maxPayload;
        if (bad || (d.flags & kRxFlagDrop) || (dropLooped && (d.flags & kRxFlagLooped))) {
            fnsNetDevFreeBuffer(m_device, reinterpret_cast<void*>(d.buffer));
            d.buffer = 0;
            d.length = 0;
        }
    }
}

// One kit lock covers the whole batch. Packets the kit sends from inside an upcall arrive in
// Transmit on the port thread and are queued there, so the flush at the end writes them together.
void tNetIfFusion::Receive() {
    ReceiveBatch();
    {
        KitLock lock;
        for (tRxDescriptor& d : m_batch) {
            if (d.buffer == 0) continue;
            void* buffer = reinterpret_cast<void*>(d.buffer);
            d.buffer = 0;
            // A zero result means the kit has taken the buffer over. An injected drop skips the
            // upcall, so in both remaining cases the buffer is still ours to free.
            if (m_rxFault.Drop() || fnsNetDevUpcall(m_device, buffer, d.length) != 0)
                fnsNetDevFreeBuffer(m_device, buffer);
        }
        m_batch.clear();
    }
    // Called after the kit lock is released, because the flush takes m_txMutex first and the kit
    // lock only after letting that go.
    FlushTransmitQueue();
}

void tNetIfFusion::Poll() {
    const int64_t now = RealtimeNs();
    uint64_t count = 0;
    KEL_DEVICE_REQUEST(m_proxy.get(), [&](iInterfaceProxy_ae& p, tDriverStatus& s) {
        int32_t written = 0;
        p.GetProperty(m_port, m_rxHandle, kPropInterruptCount, &count, sizeof count, written, s);
    });
    const double seconds = double(now - m_lastPollNs) / 1e9;
    // The first poll has no earlier sample and only sets the baseline; a clock that stood still or
    // went back leaves the old rate. A count going from 1000 to 1500 in 0.5 s gives 1000 per
    // second.
    if (m_lastPollNs != 0 && seconds > 0) m_interruptsPerSecond = double(count - m_lastInterruptCount) / seconds;
    m_lastPollNs = now;
    m_lastInterruptCount = count;
}

// Returns kKitDone when the packet was written or queued, kKitFailed when the queue is full. A
// write that throws leaves before the packet is queued, and OnTransmit turns it into a refusal.
int tNetIfFusion::Transmit(fns_packet* packet) {
    ++m_txPackets;
    bool completed = false;
    {
        std::lock_guard lock(m_txMutex);
        // A direct write needs an empty queue, or this packet would overtake those waiting. On the
        // port thread packets are queued for the flush that ends the receive turn.
        if (!OnPortThread() && !m_transmitHeld && m_txQueue.empty()) {
            uint32_t count = 1;
            WriteFrames(&packet, count);
            completed = count == 1;
        }
        if (!completed) {
            if (m_txQueue.size() >= kTxQueueLimit) {
                ++m_txQueueDrops;
                return kKitFailed;
            }
            m_txQueue.push_back(packet);
        }
    }
    // Reported after m_txMutex is released: should the kit pass on its next packet from within
    // this call, Transmit can lock the mutex again without deadlock.
    if (completed) fnsNetDevTxComplete(m_device);
    return kKitDone;
}

// Callers hold m_txMutex, which protects the scratch vectors and m_txFault. On return `count`
// tells how many packets from the front are finished: 0 while disabled, unchanged when all are
// done, including those skipped.
void tNetIfFusion::WriteFrames(fns_packet* const* packets, uint32_t& count) {
    if (m_disabled) {
        count = 0;
        return;
    }
    if (packets == nullptr || count == 0) return;
    m_copyBuffers.clear();
    m_txDescriptors.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const fns_packet* packet = packets[i];
        if (packet == nullptr || m_txFault.Drop()) continue;
        tTxDescriptor d;
        if (packet->pkt_frag_count != 0) {
            const size_t size = PacketSize(*packet);
            if (size > std::numeric_limits<uint32_t>::max())
                ThrowStatusWithText(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
            // A descriptor carries one address and one length, so a fragmented packet is joined
            // into a single block. Moving the unique_ptr into m_copyBuffers keeps the block's
            // address valid through the write.
            auto copy = std::make_unique<uint8_t[]>(size);
            const size_t copied = CopyPacket(*packet, copy.get(), size);
            if (copied == 0) continue;
            d.data = reinterpret_cast<uintptr_t>(copy.get());
            d.length = int32_t(copied);
            m_copyBuffers.push_back(std::move(copy));
        } else {
            if (packet->pkt_data_start == nullptr || packet->pkt_data_end <= packet->pkt_data_start) continue;
            // An unfragmented packet is not copied; the descriptor points into the kit's own
            // memory, so the packet must not be completed before the write returns.
            d.data = reinterpret_cast<uintptr_t>(packet->pkt_data_start);
            d.length = int32_t(packet->pkt_data_end - packet->pkt_data_start);
        }
        m_txDescriptors.push_back(d);
    }
    // If every packet was skipped, `count` stays as given and the caller completes them, so an
    // injected drop looks like a successful send to the kit.
    if (m_txDescriptors.empty()) return;
    const uint32_t flags = m_settings.loopbackMode == kLoopbackInternalOnly ? kWriteInternal
                           : m_settings.loopbackMode == kLoopbackBoth      ? kWriteBoth
                                                                           : kWriteExternal;
    uint64_t n = m_txDescriptors.size();
    kelerr::Status status = KEL_DEVICE_REQUEST(m_proxy.get(), [&](iInterfaceProxy_ae& p, tDriverStatus& s) {
        p.WriteDescriptors(m_port, m_txHandle, reinterpret_cast<uintptr_t>(m_txDescriptors.data()), n, 0, flags, s);
    });
    // Counted before the status is checked, so failed requests enter the average as well.
    ++m_writeRequests;
    if (status.GetCode() != kelvornErrEnetWritePartial) status.ThrowIfFailed();
    // Every descriptor written: every packet given is done, the skipped
    // ones too (a count of descriptors would leave a packet after a skipped
    // one queued and send it twice).
    if (status.GetCode() != kelvornErrEnetWritePartial && n < m_txDescriptors.size()) count = uint32_t(n);
}

void tNetIfFusion::FlushTransmitQueue() {
    uint32_t n = 0;
    {
        std::lock_guard lock(m_txMutex);
        if (m_txQueue.empty()) return;
        // The high-water mark is sampled here, just before a write, when the queue has gathered
        // all it will hold for this flush.
        if (m_txQueue.size() > m_maxTxQueue) m_maxTxQueue = m_txQueue.size();
        std::vector<fns_packet*> packets(m_txQueue.begin(), m_txQueue.end());
        n = uint32_t(packets.size());
        WriteFrames(packets.data(), n);
        // Only finished packets leave the queue: with 10 queued and 6 written, 4 stay in order for
        // the next flush. If WriteFrames throws, this line is not reached and the queue remains
        // whole.
        m_txQueue.erase(m_txQueue.begin(), m_txQueue.begin() + n);
    }
    if (n == 0) return;
    // m_txMutex is already released here. Upcalls run under the kit lock and may enter Transmit,
    // which takes m_txMutex, so holding both in the opposite order could deadlock.
    KitLock lock;
    for (uint32_t i = 0; i < n; ++i) fnsNetDevTxComplete(m_device);
}

// The meaning of `argument` depends on the code: a MAC address for the multicast codes, one byte
// of 0 or 1 for the hold. Null, other hold values and unknown codes are refused.
int tNetIfFusion::Control(int code, const void* argument) {
    if (argument == nullptr) return kKitFailed;
    tMacBytes group;
    switch (code) {
        case FNS_NETDEV_ADD_MULTICAST:
        case FNS_NETDEV_DELETE_MULTICAST:
            std::memcpy(group.data(), argument, group.size());
            UpdateMulticastFilter(group, code == FNS_NETDEV_ADD_MULTICAST ? kMulticastJoin : kMulticastLeave);
            return kKitDone;
        case FNS_NETDEV_HOLD_TRANSMIT: {
            const uint8_t hold = *static_cast<const uint8_t*>(argument);
            if (hold == 1) {
                m_transmitHeld = true;
                return kKitDone;
            }
            if (hold == 0) {
                m_transmitHeld = false;
                // Flushes at once so that packets queued during the hold need not wait for the end
                // of the next receive turn.
                FlushTransmitQueue();
                return kKitDone;
            }
            return kKitFailed;
        }
        default: return kKitFailed;
    }
}

// Works on m_device rather than on the device passed to OnOpen, so it relies on the constructor
// having stored the result of fnsNetDevCreate before the kit opens the device.
int tNetIfFusion::SetLinkAddress() {
    m_device->ndp_flags = (m_device->ndp_flags | kOpenFlagsSet) & ~kOpenFlagsCleared;
    m_device->ndp_limit = std::numeric_limits<int32_t>::max();
    m_device->ndp_setting = 255;
    return fnsNetDevSetLinkAddress(m_device, m_mac.data(), int(m_mac.size()));
}

int tNetIfFusion::OnOpen(fns_netdev* device) {
    try {
        tNetIfFusion* self = OwnerOf(device);
        return self != nullptr ? self->SetLinkAddress() : kKitFailed;
    } catch (const std::exception&) {
        return kKitFailed;
    }
}

// Nothing to release: the receive and transmit objects belong to tNetIf, which closes them itself.
int tNetIfFusion::OnClose(fns_netdev*) {
    return kKitDone;
}

// Exceptions end here as kKitFailed so that they do not unwind through the kit's own calls;
// OnControl does the same.
int tNetIfFusion::OnTransmit(fns_packet* packet) {
    try {
        tNetIfFusion* self = packet != nullptr ? OwnerOf(packet->pkt_device) : nullptr;
        return self != nullptr ? self->Transmit(packet) : kKitFailed;
    } catch (const std::exception&) {
        return kKitFailed;
    } catch (const kelerr::ExceptionBase&) {
        return kKitFailed;
    }
}

int tNetIfFusion::OnControl(fns_netdev* device, int code, void* argument) {
    try {
        tNetIfFusion* self = OwnerOf(device);
        return self != nullptr ? self->Control(code, argument) : kKitFailed;
    } catch (const std::exception&) {
        return kKitFailed;
    } catch (const kelerr::ExceptionBase&) {
        return kKitFailed;
    }
}

}  // namespace nKELVRNIPSTACK_23_8
