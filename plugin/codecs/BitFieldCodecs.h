#pragma once
// Codecs of fields inside one byte (single bits and 2-7 bit fields) and of
// fields inside one 32-bit window.
#include <cmath>
#include <cstring>

#include "plugin/codecs/PayloadBits.h"
#include "plugin/codecs/SignalSerializer.h"

namespace kelvrnpi {

// One bit: bit o of byte i. The signed codec reads 0 or -1.
template <bool Signed>
class BoolCodec : public SignalSerializer {
public:
    using SignalSerializer::SignalSerializer;

    int64_t GetRaw(const uint8_t* payload) const override {
        const int64_t bit = (payload[m_byteIndex] >> m_bitOffset) & 1;
        return Signed ? -bit : bit;
    }
    double GetValue(const uint8_t* payload) const override { return static_cast<double>(GetRaw(payload)); }
    void SetValue(uint8_t* payload, double value) const override {
        if (std::isnan(value)) return;
        const uint32_t bit = static_cast<uint32_t>(payloadbits::RoundToI32(value)) & 1;
        uint8_t& b = payload[m_byteIndex];
        b = static_cast<uint8_t>((b & ~(1u << m_bitOffset)) | (bit << m_bitOffset));
    }
};

// 2-7 bits inside byte i.
template <bool Signed>
class ByteUnalignedCodec : public SignalSerializer {
public:
    explicit ByteUnalignedCodec(const tSignalLayout& layout)
        : SignalSerializer(layout),
          m_signExtension8(static_cast<uint8_t>(0u - (1u << layout.numBits))),
          m_signBit8(static_cast<uint8_t>(1u << (layout.numBits - 1))) {}

    int64_t GetRaw(const uint8_t* payload) const override {
        uint8_t v = static_cast<uint8_t>((payload[m_byteIndex] >> m_bitOffset) & m_mask32);
        if (Signed && (v & m_signBit8)) {
            v |= m_signExtension8;
            return static_cast<int8_t>(v);
        }
        return v;
    }
    double GetValue(const uint8_t* payload) const override { return static_cast<double>(GetRaw(payload)); }
    void SetValue(uint8_t* payload, double value) const override {
        if (std::isnan(value)) return;
        const uint32_t v = static_cast<uint32_t>(payloadbits::RoundToI32(value));
        uint8_t& b = payload[m_byteIndex];
        b = static_cast<uint8_t>((b & ~m_shiftedMask32) | ((v << m_bitOffset) & m_shiftedMask32));
    }

private:
    uint8_t m_signExtension8;
    uint8_t m_signBit8;
};

// Any other field of at most 32 bits counted from its bit offset: one 4-byte
// window, moved at construction so that it stays inside the payload.
template <bool Signed, bool Little>
class ShortCodec : public SignalSerializer {
public:
    explicit ShortCodec(const tSignalLayout& layout) : SignalSerializer(layout), m_startByteIndex(m_byteIndex) {
        uint32_t move = 0;
        if (Little) {
            if (m_payloadLength >= 4 && m_byteIndex > m_payloadLength - 4) {
                move = m_byteIndex + 4 - m_payloadLength;
                m_byteIndex -= move;
            }
        } else if (m_byteIndex <= 2) {
            move = 3 - m_byteIndex;
            m_byteIndex = 3;
        }
        m_bitOffset += 8 * move;
        m_shiftedMask32 = m_mask32 << m_bitOffset;
        m_signBit = 1u << (layout.numBits - 1);
        m_signExtension = 0u - (1u << layout.numBits);
    }

    int64_t GetRaw(const uint8_t* payload) const override {
        uint32_t v = (LoadWord(payload) >> m_bitOffset) & m_mask32;
        if (Signed && (v & m_signBit)) {
            v |= m_signExtension;
            return static_cast<int32_t>(v);
        }
        return v;
    }
    double GetValue(const uint8_t* payload) const override { return static_cast<double>(GetRaw(payload)); }
    void SetValue(uint8_t* payload, double value) const override {
        if (std::isnan(value)) return;
        const uint32_t v = static_cast<uint32_t>(payloadbits::RoundToI32(value));
        const uint32_t word = (LoadWord(payload) & ~m_shiftedMask32) | ((v << m_bitOffset) & m_shiftedMask32);
        uint8_t* p = payload + m_byteIndex - (Little ? 0 : 3);
        Little ? payloadbits::StoreLe32(p, word) : payloadbits::StoreBe32(p, word);
    }
    void GetBytes(const uint8_t* payload, uint8_t* destination) const override {
        std::memcpy(destination, payload + FirstCopiedByte(), GetByteCount());
    }
    void SetBytes(const uint8_t* source, uint8_t* payload) const override {
        std::memcpy(payload + FirstCopiedByte(), source, GetByteCount());
    }
    uint32_t GetByteCount() const override { return static_cast<uint32_t>(m_numBits) / 8; }
    uint32_t GetStartByteIndex() const { return m_startByteIndex; }

private:
    uint32_t LoadWord(const uint8_t* payload) const {
        return Little ? payloadbits::LoadLe32(payload + m_byteIndex) : payloadbits::LoadBe32(payload + m_byteIndex - 3);
    }
    uint32_t FirstCopiedByte() const {
        const uint32_t count = GetByteCount();
        return Little || count == 0 ? m_startByteIndex : m_startByteIndex - (count - 1);
    }

    uint32_t m_startByteIndex;
    uint32_t m_signExtension = 0;
    uint32_t m_signBit = 0;
};

}  // namespace kelvrnpi
