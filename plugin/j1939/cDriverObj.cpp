/*
 * Builds the object that ties one frame, or a whole stream, to a queue, and checks its arguments
 * on the way. The constructor settles the kind first, since the queue, its size and the use of the
 * address words depend on it. An output single point starts with a record from
 * StoreSinglePointValue. An input one may get a multiplexer filter, which MakeFilterBytes works
 * out once so that FilterAccepts only has to mask, shift and compare.
 */
#include "plugin/j1939/cDriverObj.h"

#include <vector>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornStatus.h"
#include "plugin/j1939/J1939Frames.h"
#include "plugin/j1939/J1939Ids.h"
#include "plugin/j1939/cECU.h"

namespace qvJ1939 {

namespace {

constexpr uint32_t kStreamQueueBytes = 2400;
constexpr uint32_t kMaxCanPayload = 8;
constexpr uint32_t kMaxTimingType = 4;
constexpr uint32_t kMuxFilterFlag = 0x80000000u;
constexpr uint32_t kMuxFilterOff = 0x40000000u;
constexpr uint32_t kMuxStepDown = 0x10000000u;

[[noreturn]] void Fail(uint32_t line, int32_t code) {
    throw nZOVURA000::cExceptionBase(kComponent, kFileIdDriverObj, line, code);
}
[[noreturn]] void FailInternal(uint32_t line) { throw nZOVURA000::cExceptionBase(kComponent, kFileIdDriverObj, line); }

// Turns an event-timed output single point into a queued object; ForceQueue remembers that this
// happened.
uint32_t KindAfterForcing(uint32_t kind, bool isOutput, uint32_t timingType) {
    return (kind == kKindSinglePoint && isOutput && timingType == kTimingEvent) ? kKindQueued : kind;
}

}  // namespace

// Each entry covers the part of the field within one byte. Start bit 12 and length 10 give byte 1
// with mask 0xF0 and shift -4, then byte 2 with mask 0x3F and shift 4, then the end mark. Five
// entries suffice for 32 bits starting inside a byte, as in 4 + 8 + 8 + 8 + 4.
tFilterBytes MakeFilterBytes(uint32_t descriptor) {
    tFilterBytes filter;
    int32_t position = static_cast<int32_t>(descriptor & 0xFFFFu);
    int32_t remaining = static_cast<int32_t>((descriptor >> 16) & 0xFFu);
    const int32_t step = (descriptor & kMuxStepDown) ? -8 : 8;
    const int32_t firstOffset = position % 8;
    for (uint32_t i = 0; i < kFilterEntries; ++i) {
        if (remaining <= 0 || position < 0) {
            filter.ByteIndex[i] = kFilterEnd;
            break;
        }
        const int32_t offset = position % 8;
        const uint32_t width = static_cast<uint32_t>(remaining < 8 ? remaining : 8);
        filter.ByteIndex[i] = static_cast<uint32_t>(position / 8);
        filter.Shift[i] = static_cast<int32_t>(8 * i) - firstOffset;
        filter.Mask[i] = (((1u << width) - 1u) & ((1u << (8 - offset)) - 1u)) << offset;
        remaining -= 8 - offset;
        position += step;
        // Goes back to the first bit of the byte. The double remainder is needed below zero, where
        // -4 % 8 is -4 in C++: position -4 becomes -8, and the next pass ends the list.
        position -= ((position % 8) + 8) % 8;
    }
    return filter;
}

bool FilterAccepts(const tFilterBytes& filter, uint32_t value, const uint8_t* payload, uint32_t length) {
    uint32_t collected = 0;
    for (uint32_t i = 0; i < kFilterEntries && filter.ByteIndex[i] <= kFilterIndexLimit; ++i) {
        // A payload too short to hold the whole field does not match.
        if (filter.ByteIndex[i] >= length) return false;
        const uint32_t bits = payload[filter.ByteIndex[i]] & filter.Mask[i];
        const int32_t shift = filter.Shift[i];
        // Only the first entry can have a negative shift. In the example of start 12 and length
        // 10, bytes 0xA0 and 0x05 give 0x0A | 0x50 = 0x5A.
        collected |= shift > 0 ? bits << shift : bits >> -shift;
    }
    return collected == value;
}

cDriverObj::cDriverObj(bool isOutput, uint32_t kind, uint32_t timingType, uint32_t payloadLengthMax,
                       uint32_t protocol, const uint32_t* address, uint32_t addressBytes)
    : ForceQueue(KindAfterForcing(kind, isOutput, timingType) != kind),
      Kind(KindAfterForcing(kind, isOutput, timingType)),
      PayloadLengthMax(payloadLengthMax),
      Queue(KindAfterForcing(kind, isOutput, timingType), timingType == kTimingCyclicAndEvent),
      IsOutput(isOutput),
      Protocol(protocol) {
    if (payloadLengthMax > (protocol == 1 ? kMaxMessageSize : kMaxCanPayload)) Fail(__LINE__, kelvornErrBufferTooSmall);
    if (timingType > kMaxTimingType || protocol > 1) FailInternal(__LINE__);
    Queue.SetOutput(isOutput);
    uint32_t queueBytes = kStreamQueueBytes;
    if (Kind == kKindStream) {
        if (addressBytes != 0) FailInternal(__LINE__);
    } else if (Kind == kKindQueued || Kind == kKindSinglePoint) {
        // Both words are required, because address[1] is read below for an input single point.
        if (address == nullptr || addressBytes < 8) FailInternal(__LINE__);
        Identifier = address[0];
        if (isOutput) SourceAddress = IdSource(Identifier);
        // Room for one record of the largest payload, not for a backlog.
        if (Kind == kKindSinglePoint) queueBytes = kelvrnpi::RawFrameSize(payloadLengthMax);
    } else {
        FailInternal(__LINE__);
    }
    try {
        Queue.Resize(queueBytes);
    } catch (const std::bad_alloc&) {
        Fail(__LINE__, kelvornErrOutOfMemory);
    }
    if (Kind == kKindSinglePoint && isOutput) StoreSinglePointValue(nullptr);
    if (Kind == kKindSinglePoint && !isOutput && (address[1] & kMuxFilterFlag)) {
        if (addressBytes != 12) FailInternal(__LINE__);
        // Bit 30 keeps the filter built but switched off. A descriptor of 0x800A000C switches on a
        // filter of 10 bits from bit 12.
        FilterEnabled = (address[1] & kMuxFilterOff) == 0;
        FilterValue = address[2];
        FilterBytes = MakeFilterBytes(address[1]);
    }
}

cDriverObj::~cDriverObj() = default;

void cDriverObj::StoreSinglePointValue(const uint8_t* payload) {
    std::vector<uint8_t> record(kelvrnpi::RawFrameSize(PayloadLengthMax), 0xFF);
    std::fill(record.begin(), record.begin() + kRawFrameHeaderSize, 0);
    SetRecordId(record.data(), Identifier);
    if (Protocol == 1) {
        record[kelvrnpi::kRawOffType] = kelvrnpi::kFrameTypeJ1939;
        // A length above 255 is split: 1785 is 0x6F9, so 6 goes here and 0xF9 into the length
        // byte.
        record[kelvrnpi::kRawOffInfo] = static_cast<uint8_t>((PayloadLengthMax >> 8) & 7u);
    }
    record[kelvrnpi::kRawOffLength] = static_cast<uint8_t>(PayloadLengthMax & 0xFFu);
    if (payload != nullptr) std::copy(payload, payload + PayloadLengthMax, record.begin() + kRawFrameHeaderSize);
    const int32_t rc = Queue.Write(record.data(), static_cast<uint32_t>(record.size()), 1);
    if (rc != 0) Fail(__LINE__, rc);
}

std::shared_ptr<cECU> cDriverObj::GetEcu() const {
    std::lock_guard lock(m_ecuMutex);
    return m_ecu;
}

// The swap leaves the former ECU in the parameter, so it is released after the lock.
void cDriverObj::SetEcu(std::shared_ptr<cECU> ecu) {
    std::lock_guard lock(m_ecuMutex);
    m_ecu.swap(ecu);
}

// During a claim the ECU reports the null address, so SourceAddress applies until the claim is
// through.
uint8_t cDriverObj::EffectiveAddress() const {
    if (const auto ecu = GetEcu()) {
        const uint8_t address = ecu->GetAddress();
        if (address <= kMaxClaimableAddress) return address;
    }
    return SourceAddress.load();
}

}  // namespace qvJ1939
