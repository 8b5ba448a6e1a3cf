// Frame object of a FlexRay frame.
#include "plugin/flexray/cMessageFlex.h"

#include <cstring>

#include "kelvornStatus.h"
#include "plugin/dbhelper/cDatabaseHelper.h"
#include "plugin/flexray/FlexRayCoding.h"
#include "plugin/frames/FrameStatusCodes.h"
#include "plugin/frames/FramesIds.h"
#include "plugin/frames/IcoQueries.h"
#include "plugin/frames/OpenTransport.h"
#include "plugin/frames/tFrameRecordFields.h"
#include "plugin/hwaccess/PlugInStatus.h"
#include "plugin/session/cSession.h"
#include "plugin/transport/DataObjectChoice.h"
#include "plugin/transport/iMessageTransport.h"

namespace kelvrnpi {
namespace {

constexpr uint32_t kFlexRayProtocol = 1;
// Slot value that ends the list of in-cycle repetition slots in the frame record.
constexpr uint32_t kNoSlot = 0xFFFFFFFFu;
constexpr uint32_t kPayloadByteMask = 0xFF;

// FlexRay fields of the frame record.
constexpr size_t kOffSlots = 8;
constexpr size_t kOffRepetition = 60;
constexpr size_t kOffBaseCycle = 64;
constexpr size_t kOffChannels = 68;
constexpr size_t kOffTimingType = 84;
constexpr size_t kOffPreamble = 88;
constexpr size_t kOffStartup = 92;
constexpr size_t kOffSync = 96;

// Copies the bytes instead of casting the pointer, so a field can be read at any offset without
// alignment or aliasing trouble.
uint32_t U32At(const uint8_t* record, size_t offset) {
    uint32_t value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

// Flag properties are written as a full 32-bit word holding 0 or 1, so the size passed is 4 and
// not the size of a bool.
void SetFlag(iMessageTransport& transport, uint32_t id, bool value, cEnsStatus* status) {
    const uint32_t word = value ? 1u : 0u;
    transport.SetProperty(id, sizeof word, &word, *status);
}

}  // namespace

// Reads the frame record once and fills both the FlexRay fields here and the common ones of
// cMessage through LoadFrameRecord. A failure leaves the constructor early with the status set, so
// the caller has to test the status before using the object.
cMessageFlex::cMessageFlex(std::shared_ptr<cDatabaseHelper> helper, uint32_t frame, int64_t multiplexerValue,
                           cEnsStatus* status)
    : cMessage(std::move(helper), frame, multiplexerValue) {
    m_fileId = kFileIdMessageFlex;
    if (status->IsFatal()) return;
    try {
        const tFrameRecord raw = ReadFrameRecord(kFlexRayProtocol);
        const auto* record = reinterpret_cast<const uint8_t*>(&raw);
        tFrameRecordFields fields = ParseFrameRecord(record);
        // FlexRay frames are addressed by slot and have no extended identifier, so the flag is
        // cleared before the common fields are loaded.
        fields.extendedId = false;
        m_repetition = U32At(record, kOffRepetition);
        // Must come before the coded cycle and the base cycle mask below: repetition - 1 is a
        // usable bit mask only when the repetition is a power of two.
        if (!IsCycleRepetition(m_repetition)) {
            SetError(status, __LINE__, kErrCycleRepetition);
            return;
        }
        const uint32_t baseCycle = U32At(record, kOffBaseCycle);
        m_codedCycle = CodedCycle(m_repetition, baseCycle);
        m_keyCount = 0;
        // Collects the slots in record order up to the first empty entry. Entry 0 is taken
        // whatever it holds, so at least one key exists afterwards. Slots 10, 42, empty give a key
        // count of 2, with the channels stored at the same indexes.
        for (uint32_t i = 0; i < kMaxInCycleSlots; ++i) {
            const uint32_t slot = U32At(record, kOffSlots + 4 * i);
            if (slot == kNoSlot && i > 0) break;
            m_slots[i] = slot;
            m_slotChannels[i] = U32At(record, kOffChannels + 4 * i);
            ++m_keyCount;
        }
        m_channel = m_slotChannels[0];
        m_cyclic = U32At(record, kOffTimingType) == 0;
        m_preamble = U32At(record, kOffPreamble) != 0;
        m_startup = U32At(record, kOffStartup) != 0;
        m_sync = U32At(record, kOffSync) != 0;
        LoadFrameRecord(fields);
        m_image[kRawOffType] = kFrameTypeFlexRay;
        m_image[kRawOffFlags] = FlexRayFlags(m_channel, m_startup, m_sync, m_preamble);
        // Reduces the base cycle to the range below the repetition. With repetition 4 and base
        // cycle 5 the byte becomes 5 & 3 = 1.
        m_image[kRawOffInfo] = static_cast<uint8_t>(baseCycle & (m_repetition - 1));
        CheckPayloadWindows(status);
        if (status->IsFatal()) return;
        // Reached only after every check above has passed, so a refused frame does not lock its
        // database object here.
        LockDatabaseObject();
    } catch (...) {
        CatchIntoStatus(status, kPluginSessionComponent, kFileIdMessageFlex, __LINE__);
    }
}

// An index at or past the key count yields 0, which is no valid FlexRay slot.
uint32_t cMessageFlex::GetKey(uint32_t n) const { return n < m_keyCount ? m_slots[n] : 0; }

// Recovers the base cycle from the low bits of the coded cycle. With repetition 4 the mask is 3,
// so a coded cycle of 5 gives base cycle 1.
bool cMessageFlex::GetCycleInfo(tCycleInfo* info) const {
    info->channel = m_channel & 3u;
    info->repetition = m_repetition;
    info->baseCycle = (m_repetition - 1) & m_codedCycle;
    return true;
}

// The word depends on whether PDUs are linked, so it may differ before and after linking. Take it
// only once the links are complete. cPduFlex puts the same word into its own address and its list
// of carrying frames.
uint32_t cMessageFlex::GetAddressWord() const {
    tFlexRayAddress address;
    address.slot = m_identifier;
    address.codedCycle = m_codedCycle;
    address.channel = m_channel;
    address.startup = m_startup;
    address.sync = m_sync;
    address.carriesPdus = !m_links.empty();
    return FlexRayAddressWord(address);
}

// Needs the links in place, and for a frame with PDUs the first PDU must already be bound, because
// its transport handle goes into the request. A bus interface that cannot report its cycle gives
// an internal error.
void cMessageFlex::Bind(const tDataObjectContext& context, cEnsStatus* status) {
    if (status->IsFatal()) return;
    uint32_t cycle = 0;
    uint32_t staticSlots = 0;
    if (!GetFlexRayCycle(context.ico, &cycle, &staticSlots)) {
        SetInternalError(status, __LINE__);
        return;
    }
    // The carrying frames' periods are what cPduFlex::SetupTransport adds up, so this has to be
    // known before that call.
    m_period = FlexRayFramePeriod(m_repetition, cycle, m_keyCount);
    uint32_t lastSlot = 0;
    // For outputs, one slot beyond the last slot of the cycle is enough to mark the whole frame as
    // not carried. If the interface cannot tell its last slot, the mark stays as it was.
    if (context.output && GetFlexRayLastSlot(context.ico, &lastSlot))
        for (uint32_t i = 0; i < m_keyCount; ++i) m_noCycleCarries = m_noCycleCarries || m_slots[i] > lastSlot;
    try {
        tTransportRequest request;
        request.streamKind = kStreamFlexRay;
        // The address keeps only the low 8 bits of the payload length, while the request also
        // carries the full value. A length of 254 fits unchanged.
        const uint32_t words[2] = {GetAddressWord(), m_payloadLength & kPayloadByteMask};
        request.address = MakeAddress(words, 2);
        request.payloadLength = m_payloadLength;
        if (!m_links.empty()) {
            const auto& firstPdu = m_links.front().object->GetTransport();
            if (!firstPdu) {
                SetInternalError(status, __LINE__);
                return;
            }
            request.role = kRoleFlexRayPdus;
            request.extraA = static_cast<uint32_t>(firstPdu->GetObjectHandle(*status));
        } else if (context.mode == kModeFrameInQueued && m_identifier > staticSlots) {
            // Slots above the static segment belong to the dynamic one. With 60 static slots, a
            // queued input for slot 61 comes here, while slot 60 takes the per-frame role.
            request.role = kRoleFlexRayDynamicInput;
        } else {
            request.role = kRolePerFrame;
        }
        m_transport = OpenTransport(context, request);
        // Stored before BindTransport, which chooses the queue length by this type.
        m_dataObjectType = request.dataObjectType;
        BindTransport(context, status);
    } catch (...) {
        CatchIntoStatus(status, kPluginSessionComponent, kFileIdMessageFlex, __LINE__);
    }
    // A failure while opening or configuring drops the transport, so no half-configured one is
    // left behind.
    if (status->IsFatal()) m_transport.reset();
}

// Called by Bind once the transport is open and its type is stored. Frames carrying PDUs and
// single-point frames get a queue of one element, queued types the default length, and other types
// keep m_queueLength.
void cMessageFlex::BindTransport(const tDataObjectContext& context, cEnsStatus* status) {
    uint32_t queueLength = m_queueLength;
    if (!m_links.empty() || m_dataObjectType == kSinglePointType)
        queueLength = 1;
    else if (IsQueueType(m_dataObjectType))
        queueLength = GetDefaultQueueLength();
    ApplyQueueGeometry(queueLength, status);
    WriteCommonProperties(context.output, status);
    const uint32_t timing = m_cyclic ? 0u : 1u;
    m_transport->SetProperty(kDobPropFlexRayTimingType, sizeof timing, &timing, *status);
    SetFlag(*m_transport, kDobPropFlexRayPreamble, m_preamble, status);
    SetFlag(*m_transport, kDobPropFlexRayInCycRepEnabled, m_keyCount != 1, status);
    // Only the slots after the first are written here, and the size is in bytes. Three slots give
    // 2 * 4 = 8 bytes, starting at index 1 of both arrays.
    if (m_keyCount > 1) {
        const uint32_t further = (m_keyCount - 1) * 4;
        m_transport->SetProperty(kDobPropFlexRayInCycRepIds, further, &m_slots[1], *status);
        m_transport->SetProperty(kDobPropFlexRayInCycRepChannels, further, &m_slotChannels[1], *status);
    }
}

}  // namespace kelvrnpi
