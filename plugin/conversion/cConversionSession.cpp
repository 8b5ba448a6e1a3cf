/*
 * Runs the conversions of a session that has no hardware: raw frames become signal values or
 * bytes, and values or bytes become raw frames. FinishList checks the signal mix and builds the
 * map that later routes each incoming frame to its frame object. Both directions meet in the
 * images of those frame objects: reading copies frames into the images and then reads the signals,
 * writing sets the signals, packs PDUs into frames and then copies the images out. FinishList must
 * therefore run before frames are read. Calls that need a queue, a port or terminals only report
 * an error, and exceptions from the conversions end up in the caller's status.
 */
#include "plugin/conversion/cConversionSession.h"

#include <cstring>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "plugin/conversion/ConversionIds.h"
#include "plugin/conversion/cConversionMap.h"
#include "plugin/frames/cMessage.h"
#include "plugin/hwaccess/PlugInStatus.h"
#include "plugin/signals/cSignal.h"

namespace kelvrnpi {

namespace {
constexpr uint32_t kProtocolFlexRay = 2;
constexpr uint32_t kProtocolLin = 3;
// Size in bytes of one entry in the values array, and also of one time stamp, since uint64_t and
// double both take 8 bytes here. Being 64-bit, it keeps the products with the signal count from
// wrapping at 32 bits.
constexpr uint64_t kValueSize = sizeof(double);
}  // namespace

cConversionSession::cConversionSession(uint32_t protocol, uint32_t interfaceNumber,
                                       std::shared_ptr<iDevPortEnsIF> devicePort,
                                       std::shared_ptr<keldynlibgen::VornDbInterface> db, cEnsStatus* status)
    : cSignalSession(protocol, interfaceNumber, std::move(devicePort), std::move(db), status) {}

cConversionSession::~cConversionSession() = default;

// The line is a parameter because __LINE__ must expand at the caller; expanded in here, every
// error would carry the same line and the refusing call could not be told apart.
void cConversionSession::SetConversionError(cEnsStatus* status, uint32_t line, int32_t code) {
    status->SetError(kConversionComponent, kConversionSessionFileId, line, code);
}

// ---- what a conversion session does not offer

void cConversionSession::ReadState(uint32_t, uint32_t, void*, int32_t*, cEnsStatus* status) {
    SetConversionError(status, __LINE__, kErrConversionNotOffered);
}
void cConversionSession::WriteState(uint32_t, uint32_t, const void*, cEnsStatus* status) {
    SetConversionError(status, __LINE__, kErrConversionNotOffered);
}
void cConversionSession::Flush(cEnsStatus* status) { SetConversionError(status, __LINE__, kErrConversionNotOffered); }

// Without a queue, its size is no property of the session.
void cConversionSession::GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) {
    // A status that is already fatal skips the refusal, so this check adds no second error on top
    // of the first; the base class then receives the call with that status.
    if (id == qvPropSession_QueueSize && !status->IsFatal())
        return SetConversionError(status, __LINE__, kelvornErrPropertyNotServed);
    cSignalSession::GetPropertySize(id, size, status);
}
void cConversionSession::GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) {
    if (id == qvPropSession_QueueSize && !status->IsFatal())
        return SetConversionError(status, __LINE__, kelvornErrPropertyNotServed);
    cSignalSession::GetProperty(id, size, value, status);
}
void cConversionSession::SetProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) {
    if (id == qvPropSession_QueueSize && !status->IsFatal())
        return SetConversionError(status, __LINE__, kelvornErrPropertyNotServed);
    cSignalSession::SetProperty(id, size, value, status);
}
void cConversionSession::Wait(uint32_t, uint32_t, uint32_t*, cEnsStatus* status, double) {
    SetConversionError(status, __LINE__, kErrConversionNotOffered);
}
void cConversionSession::ConnectTerminals(const char*, const char*, cEnsStatus* status) {
    SetConversionError(status, __LINE__, kErrConversionNotOffered);
}
void cConversionSession::DisconnectTerminals(const char*, const char*, cEnsStatus* status) {
    SetConversionError(status, __LINE__, kErrConversionNotOffered);
}
void cConversionSession::StartScope(uint32_t, cEnsStatus* status) {
    SetConversionError(status, __LINE__, kErrConversionNotOffered);
}
void cConversionSession::StopScope(uint32_t, cEnsStatus* status) {
    SetConversionError(status, __LINE__, kErrConversionNotOffered);
}
// Without a port there is nothing to commit or send.
void cConversionSession::WriteFrame(const void*, uint32_t, cEnsStatus* status, double) {
    SetConversionError(status, __LINE__, kErrConversionNotOffered);
}

// ---- list and map

uint32_t cConversionSession::FinishList(uint32_t cluster, cEnsStatus* status) {
    // Byte-array signals are tested first for company, then for number: one byte-array signal plus
    // one other gives kErrByteArrayWithOthers, two byte-array signals alone give
    // kErrByteArraySignalCount. In both cases no map is created. The return value is 0 on every
    // path, so success shows only in the status.
    if (status->IsFatal()) return 0;
    if (m_byteArraySignals != 0) {
        if (m_byteAlignedSignals + m_otherSignals != 0) {
            SetConversionError(status, __LINE__, kErrByteArrayWithOthers);
            return 0;
        }
        if (m_byteArraySignals > 1) {
            SetConversionError(status, __LINE__, kErrByteArraySignalCount);
            return 0;
        }
    }
    try {
        if (GetProtocol() == kProtocolFlexRay) {
            // The map keeps a reference to this session and asks it for its frame objects. The
            // session owns the map, and as a member of the derived class the map is destroyed
            // before the base class part that holds the frames.
            m_map = std::make_unique<cConversionMapFlex>(*this);
        } else if (GetProtocol() == kProtocolLin) {
            m_map = std::make_unique<cConversionMapLIN>(*this, MakeDatabaseHelper(GetDb()));
        } else {
            m_map = std::make_unique<cConversionMap>(*this);
        }
        m_map->Build(cluster, status);
    } catch (...) {
        CatchIntoStatus(status, kConversionComponent, kConversionSessionFileId, __LINE__);
    }
    return 0;
}

// The returned pointers are borrowed: m_frames keeps ownership, so they are valid only as long as
// its entries. Entries that are not cMessage are left out, which means an index into the result
// need not match an index into m_frames.
std::vector<cMessage*> cConversionSession::GetFrameObjects() const {
    std::vector<cMessage*> objects;
    objects.reserve(m_frames.size());
    for (const auto& frame : m_frames) {
        if (auto* message = dynamic_cast<cMessage*>(frame.get())) objects.push_back(message);
    }
    return objects;
}

void cConversionSession::ApplyFrames(const uint8_t* frames, uint32_t framesSize, cEnsStatus* status) {
    // A null buffer applies nothing and is no error, so the signals are then read as they stand.
    if (frames == nullptr) return;
    uint32_t offset = 0;
    // The offset never exceeds framesSize, because a frame is skipped over only after its size was
    // found to fit the rest; the unsigned subtraction therefore cannot wrap. With 40 bytes and a
    // first frame of 24, 16 remain, and a second frame of 24 ends the loop unapplied. The status
    // is not consulted between frames, so an error from one frame does not hold back the next.
    while (framesSize - offset > kRawFrameHeaderSize) {
        const uint8_t* frame = frames + offset;
        const uint32_t size = RawFrameSize(GetRawPayloadLength(frame));
        if (size > framesSize - offset) break;
        m_map->Apply(frame, status);
        offset += size;
    }
}

void cConversionSession::PrepareImageForOutput(cMessage& message, cEnsStatus* status) {
    uint8_t* image = message.GetImage();
    const uint32_t length = message.GetDatabasePayloadLength();
    // The length byte takes the low 8 bits only. For J1939 the next three bits go into the info
    // byte: a length of 300 (0x12C) stores 44 here and 1 there. A J1939 length below 256 clears
    // those three bits and keeps the rest of the info byte, so no high bits from earlier content
    // remain.
    image[kRawOffLength] = static_cast<uint8_t>(length);
    if (IsJ1939()) {
        image[kRawOffInfo] = length >= 256 ? static_cast<uint8_t>((length >> 8) & 7)
                                           : static_cast<uint8_t>(image[kRawOffInfo] & ~7u);
    }
    if (GetProtocol() != kProtocolFlexRay && GetProtocol() != kProtocolLin) {
        message.SetTypeCode(static_cast<uint32_t>(m_canFdIsoMode), GetCanIoMode(), status);
    }
}

// ---- value conversions

void cConversionSession::ConvertFramesToSignalsSinglePoint(const void* frames, uint32_t framesSize, double* values,
                                                           uint32_t valuesSize, uint64_t* stamps,
                                                           uint32_t stampsSize, cEnsStatus* status) {
    if (status->IsFatal()) return;
    // The sizes are in bytes, not entries: three signals need 24 bytes of values and, if stamps
    // are wanted, 24 bytes of stamps. Stamps are optional, values are not.
    const uint64_t needed = kValueSize * m_list.size();
    if (values == nullptr || valuesSize < needed || (stamps != nullptr && stampsSize < needed)) {
        SetConversionError(status, __LINE__, kErrConversionBufferTooSmall);
        return;
    }
    // Byte-array signals have to go through the byte conversions. Byte-aligned signals are
    // accepted by both kinds.
    if (m_byteArraySignals != 0) {
        SetConversionError(status, __LINE__, kErrConversionByteArraySignal);
        return;
    }
    // The map exists only after FinishList got past its signal checks.
    if (!m_map) {
        status->SetInternalError(kConversionComponent, kConversionSessionFileId, __LINE__);
        return;
    }
    try {
        ApplyFrames(static_cast<const uint8_t*>(frames), framesSize, status);
        // Every signal of the list is read, including those whose frame was not in the buffer;
        // they deliver what their signal object currently holds.
        for (size_t i = 0; i < m_list.size(); ++i) {
            if (stamps != nullptr) {
                m_list[i].signal->ReadValueAndTime(&values[i], &stamps[i]);
            } else {
                values[i] = m_list[i].signal->ReadValue();
            }
        }
    } catch (...) {
        CatchIntoStatus(status, kConversionComponent, kConversionSessionFileId, __LINE__);
    }
}

void cConversionSession::ConvertSignalsToFramesSinglePoint(const double* values, uint32_t valuesSize, void* frames,
                                                           uint32_t framesSize, uint32_t* bytes,
                                                           cEnsStatus* status) {
    // Cleared before any check, so that a failed call does not leave an old count behind.
    if (bytes != nullptr) *bytes = 0;
    if (status->IsFatal()) return;
    if (values == nullptr || valuesSize < kValueSize * m_list.size()) {
        SetConversionError(status, __LINE__, kErrConversionBufferTooSmall);
        return;
    }
    if (m_byteArraySignals != 0) {
        SetConversionError(status, __LINE__, kErrConversionByteArraySignal);
        return;
    }
    try {
        // Signals are written in the order of m_writeOrder, while values stays in list order: the
        // index selects both the signal and its value. The range check protects both arrays.
        for (uint32_t index : m_writeOrder) {
            if (index < m_list.size()) m_list[index].signal->WriteValue(values[index]);
        }
        // Packing has to follow the last signal write and precede the copying below, since it
        // carries the PDU contents into the frame images that are copied out.
        for (const auto& pdu : m_pdus) {
            if (auto* message = dynamic_cast<cMessage*>(pdu.get())) message->PackIntoFrames();
        }
        auto* out = static_cast<uint8_t*>(frames);
        uint64_t total = 0;
        for (cMessage* message : GetFrameObjects()) {
            PrepareImageForOutput(*message, status);
            const uint32_t size = RawFrameSize(message->GetDatabasePayloadLength());
            // The total is 64-bit, so adding a size cannot wrap past framesSize. Frames copied
            // before the buffer runs out stay there and are counted: with two frames of 24 bytes
            // and room for 40, the call reports an error and *bytes is 24.
            if (out == nullptr || total + size > framesSize) {
                SetConversionError(status, __LINE__, kErrConversionBufferTooSmall);
                return;
            }
            std::memcpy(out + total, message->GetImage(), size);
            total += size;
            if (bytes != nullptr) *bytes = static_cast<uint32_t>(total);
        }
    } catch (...) {
        CatchIntoStatus(status, kConversionComponent, kConversionSessionFileId, __LINE__);
    }
}

// ---- byte conversions

cSignal* cConversionSession::SingleByteSignal(const uint8_t* bytes, uint32_t bytesSize, cEnsStatus* status) {
    if (status->IsFatal()) return nullptr;
    // The single signal may be a byte array or byte-aligned, but it must be the only one in the
    // list.
    if (m_byteArraySignals + m_byteAlignedSignals != 1 || m_otherSignals != 0 || m_list.size() != 1) {
        SetConversionError(status, __LINE__, kErrByteArraySignalCount);
        return nullptr;
    }
    cSignal* signal = m_list.front().signal.get();
    // The buffer must hold all bits of the signal: 12 bits need 2 bytes, as 8 is too few and 16 is
    // enough. The widening matters for large sizes, since 0x20000000 times 8 would be 0 in 32
    // bits.
    if (uint64_t{bytesSize} * 8 < signal->GetRecord().numBits) {
        SetConversionError(status, __LINE__, kErrConversionBufferTooSmall);
        return nullptr;
    }
    if (bytes == nullptr) {
        SetConversionError(status, __LINE__, kErrConversionBufferTooSmall);
        return nullptr;
    }
    return signal;
}

void cConversionSession::ConvertFramesToByteArraySinglePoint(const void* frames, uint32_t framesSize, uint8_t* bytes,
                                                             uint32_t bytesSize, cEnsStatus* status) {
    cSignal* signal = SingleByteSignal(bytes, bytesSize, status);
    if (signal == nullptr) return;
    try {
        // The frames go into the images first, because ReadRaw takes the signal's bytes from what
        // was applied.
        ApplyFrames(static_cast<const uint8_t*>(frames), framesSize, status);
        signal->ReadRaw(bytes);
    } catch (...) {
        CatchIntoStatus(status, kConversionComponent, kConversionSessionFileId, __LINE__);
    }
}

void cConversionSession::ConvertByteArrayToFramesSinglePoint(const uint8_t* bytes, uint32_t bytesSize, void* frames,
                                                             uint32_t framesSize, uint32_t* bytesOut,
                                                             cEnsStatus* status) {
    if (bytesOut != nullptr) *bytesOut = 0;
    cSignal* signal = SingleByteSignal(bytes, bytesSize, status);
    if (signal == nullptr) return;
    try {
        signal->WriteRaw(bytes);
        // One signal touches at most one PDU, so packing the first is enough; sessions without
        // PDUs have nothing to pack.
        if (!m_pdus.empty()) {
            if (auto* pdu = dynamic_cast<cMessage*>(m_pdus.front().get())) pdu->PackIntoFrames();
        }
        const std::vector<cMessage*> objects = GetFrameObjects();
        // Without a frame object the call ends with no error and a count of 0.
        if (objects.empty()) return;
        cMessage& first = *objects.front();
        PrepareImageForOutput(first, status);
        // Only the first frame object is handed out, and it is copied whole or not at all; the
        // count stays 0 when it does not fit.
        const uint32_t size = RawFrameSize(first.GetDatabasePayloadLength());
        if (frames == nullptr || framesSize < size) {
            SetConversionError(status, __LINE__, kErrConversionBufferTooSmall);
            return;
        }
        std::memcpy(frames, first.GetImage(), size);
        if (bytesOut != nullptr) *bytesOut = size;
    } catch (...) {
        CatchIntoStatus(status, kConversionComponent, kConversionSessionFileId, __LINE__);
    }
}

}  // namespace kelvrnpi
