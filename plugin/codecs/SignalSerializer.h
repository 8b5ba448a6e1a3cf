#pragma once
// Signal codec: moves one signal's raw bits between a PDU payload and a
// number. Codecs are immutable after construction; scaling and range
// coercion are separate transforms.
#include <cstdint>
#include <memory>

#include "plugin/codecs/SignalLayout.h"

namespace kelvrnpi {

class cDatabaseHelper;

class SignalSerializer {
public:
    explicit SignalSerializer(const tSignalLayout& layout);
    virtual ~SignalSerializer() = default;
    SignalSerializer(const SignalSerializer&) = delete;
    SignalSerializer& operator=(const SignalSerializer&) = delete;

    // Raw integer, sign-extended by the signed codecs.
    virtual int64_t GetRaw(const uint8_t* payload) const;
    // Unscaled value.
    virtual double GetValue(const uint8_t* payload) const = 0;
    // Copies the signal's bytes as they stand in the payload.
    virtual void GetBytes(const uint8_t* payload, uint8_t* destination) const;
    // Rounds (integer codecs) and inserts; other payload bits are kept.
    virtual void SetValue(uint8_t* payload, double value) const = 0;
    virtual void SetBytes(const uint8_t* source, uint8_t* payload) const;

    int32_t GetNumBits() const { return m_numBits; }
    int32_t GetByteOrder() const { return m_byteOrder; }
    uint32_t GetPayloadLength() const { return m_payloadLength; }
    uint32_t GetByteIndex() const { return m_byteIndex; }
    uint32_t GetBitOffset() const { return m_bitOffset; }
    // Bytes GetBytes and SetBytes copy (0 when they are not supported).
    virtual uint32_t GetByteCount() const { return 0; }

protected:
    bool IsLittleEndian() const { return m_byteOrder == 0; }
    [[noreturn]] static void ThrowUnsupported(uint32_t line);

    int32_t m_numBits;
    int32_t m_byteOrder;
    uint32_t m_payloadLength;
    uint32_t m_byteIndex;
    uint32_t m_bitOffset;
    uint32_t m_mask32;
    uint32_t m_shiftedMask32;
    uint64_t m_mask64;
};

using tSignalSerializerPtr = std::shared_ptr<const SignalSerializer>;

// The codec for a layout, or null when no codec handles it (a byte array off
// a byte boundary or of a partial byte, an unknown data type, a width of 0
// or above 64 bits for numbers, or a signal not inside its payload).
tSignalSerializerPtr SelectSignalSerializer(const tSignalLayout& layout);

// Reads the signal record, the signal's PDU and its payload length and
// selects the codec; database errors are thrown.
tSignalSerializerPtr MakeSignalSerializer(cDatabaseHelper& helper, uint32_t signal);

}  // namespace kelvrnpi
