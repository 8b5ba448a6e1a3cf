#pragma once
// Codecs of whole-byte integer signals: 8, 16 and 32 bits at bit offset 0.
#include <cmath>
#include <cstring>

#include "plugin/codecs/PayloadBits.h"
#include "plugin/codecs/SignalSerializer.h"

namespace kelvrnpi {

// 16 bits: little-endian at bytes i, i+1; big-endian at i-1 (high), i (low).
template <bool Signed, bool Little>
class WordAlignedCodec : public SignalSerializer {
public:
    using SignalSerializer::SignalSerializer;

    int64_t GetRaw(const uint8_t* payload) const override {
        const uint8_t* p = First(payload);
        const uint16_t v = Little ? payloadbits::LoadLe16(p) : payloadbits::LoadBe16(p);
        return Signed ? int64_t{static_cast<int16_t>(v)} : int64_t{v};
    }
    double GetValue(const uint8_t* payload) const override { return static_cast<double>(GetRaw(payload)); }
    void SetValue(uint8_t* payload, double value) const override {
        if (std::isnan(value)) return;
        const auto v = static_cast<uint32_t>(payloadbits::RoundToI32(value));
        uint8_t* p = First(payload);
        Little ? payloadbits::StoreLe16(p, v) : payloadbits::StoreBe16(p, v);
    }
    void GetBytes(const uint8_t* payload, uint8_t* destination) const override {
        std::memcpy(destination, First(payload), 2);
    }
    void SetBytes(const uint8_t* source, uint8_t* payload) const override {
        std::memcpy(First(payload), source, 2);
    }
    uint32_t GetByteCount() const override { return 2; }

private:
    template <typename P>
    P* First(P* payload) const { return payload + m_byteIndex - (Little ? 0 : 1); }
};

// 32 bits: little-endian at bytes i .. i+3; big-endian at i-3 (high) .. i.
// The unsigned codecs convert through 64 bits so the full range fits.
template <bool Signed, bool Little>
class DwordAlignedCodec : public SignalSerializer {
public:
    using SignalSerializer::SignalSerializer;

    int64_t GetRaw(const uint8_t* payload) const override {
        const uint8_t* p = First(payload);
        const uint32_t v = Little ? payloadbits::LoadLe32(p) : payloadbits::LoadBe32(p);
        return Signed ? int64_t{static_cast<int32_t>(v)} : int64_t{v};
    }
    double GetValue(const uint8_t* payload) const override { return static_cast<double>(GetRaw(payload)); }
    void SetValue(uint8_t* payload, double value) const override {
        if (std::isnan(value)) return;
        const auto v = Signed ? static_cast<uint32_t>(payloadbits::RoundToI32(value))
                              : static_cast<uint32_t>(payloadbits::RoundToI64(value));
        uint8_t* p = First(payload);
        Little ? payloadbits::StoreLe32(p, v) : payloadbits::StoreBe32(p, v);
    }
    void GetBytes(const uint8_t* payload, uint8_t* destination) const override {
        std::memcpy(destination, First(payload), 4);
    }
    void SetBytes(const uint8_t* source, uint8_t* payload) const override {
        std::memcpy(First(payload), source, 4);
    }
    uint32_t GetByteCount() const override { return 4; }

private:
    template <typename P>
    P* First(P* payload) const { return payload + m_byteIndex - (Little ? 0 : 3); }
};

// 8 bits: byte i.
template <bool Signed>
class ByteAlignedCodec : public SignalSerializer {
public:
    using SignalSerializer::SignalSerializer;

    int64_t GetRaw(const uint8_t* payload) const override {
        const uint8_t v = payload[m_byteIndex];
        return Signed ? int64_t{static_cast<int8_t>(v)} : int64_t{v};
    }
    double GetValue(const uint8_t* payload) const override { return static_cast<double>(GetRaw(payload)); }
    void SetValue(uint8_t* payload, double value) const override {
        if (std::isnan(value)) return;
        payload[m_byteIndex] = static_cast<uint8_t>(payloadbits::RoundToI32(value));
    }
    void GetBytes(const uint8_t* payload, uint8_t* destination) const override {
        destination[0] = payload[m_byteIndex];
    }
    void SetBytes(const uint8_t* source, uint8_t* payload) const override { payload[m_byteIndex] = source[0]; }
    uint32_t GetByteCount() const override { return 1; }
};

}  // namespace kelvrnpi
