/*
 * Reads and writes signals through a window of payload bytes held as one 128-bit number, so byte
 * order matters only when bytes are loaded, stored or copied. LoadBits shifts and masks the field
 * out, and StoreBits reads the window, replaces the field and writes it back. The integer codecs
 * add sign handling, rounding and saturation, while the float codec reinterprets the bits. Byte
 * arrays bypass the window and copy directly from the start byte.
 */
#include "plugin/codecs/WideCodecs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kelvrnpi {

using payloadbits::tWide;

WindowCodec::WindowCodec(const tSignalLayout& layout) : SignalSerializer(layout) {
    // A 64-bit field at offset 7 touches (7 + 64 + 7) / 8 = 9 bytes, which is why a 64-bit window
    // would not do.
    const uint32_t needed = (m_bitOffset + static_cast<uint32_t>(m_numBits) + 7) / 8;
    uint32_t available = 0;
    if (m_byteIndex < m_payloadLength) {
        available = IsLittleEndian() ? m_payloadLength - m_byteIndex : m_byteIndex + 1;
    }
    m_windowBytes = std::min({needed, available, uint32_t{16}});
}

tWide WindowCodec::LoadBits(const uint8_t* payload) const {
    const tWide word = payloadbits::LoadWindow(payload, m_byteIndex, m_windowBytes, IsLittleEndian());
    return (word >> m_bitOffset) & tWide{m_mask64};
}

void WindowCodec::StoreBits(uint8_t* payload, uint64_t bits) const {
    if (m_windowBytes == 0) {
        return;
    }
    const bool little = IsLittleEndian();
    const tWide mask = tWide{m_mask64} << m_bitOffset;
    // The neighbouring bits are read and written back, so two threads storing different signals in
    // the same bytes need ordering by the caller.
    tWide word = payloadbits::LoadWindow(payload, m_byteIndex, m_windowBytes, little);
    word = (word & ~mask) | ((tWide{bits} << m_bitOffset) & mask);
    payloadbits::StoreWindow(payload, m_byteIndex, m_windowBytes, little, word);
}

void WindowCodec::CopyOut(const uint8_t* payload, uint8_t* destination) const {
    const uint32_t count = CopiedBytes();
    if (count != 0) {
        // The bytes keep their payload order. A 32-bit big-endian signal with start byte 5 copies
        // bytes 2 to 5. The count comes from the width alone, so the layout must already fit the
        // payload.
        std::memcpy(destination, payload + m_byteIndex - (IsLittleEndian() ? 0 : count - 1), count);
    }
}

void WindowCodec::CopyIn(const uint8_t* source, uint8_t* payload) const {
    const uint32_t count = CopiedBytes();
    if (count != 0) {
        std::memcpy(payload + m_byteIndex - (IsLittleEndian() ? 0 : count - 1), source, count);
    }
}

// ---- integers

int64_t FullSignedCodec::GetRaw(const uint8_t* payload) const {
    auto raw = static_cast<uint64_t>(LoadBits(payload));
    // Copies the sign bit into all higher bits: a 40-bit field with bit 39 set gets bits 40 to 63
    // set. At 64 bits there is nothing to extend.
    if (m_numBits < 64 && ((raw >> (m_numBits - 1)) & 1) != 0) {
        raw |= ~m_mask64;
    }
    return static_cast<int64_t>(raw);
}

double FullSignedCodec::GetValue(const uint8_t* payload) const { return static_cast<double>(GetRaw(payload)); }

void FullSignedCodec::SetValue(uint8_t* payload, double value) const {
    if (std::isnan(value)) return;
    int64_t v = payloadbits::RoundToI64(value);
    if (m_numBits <= 63) {
        // For 40 bits, high is 2^39 - 1 and the range is -2^39 to 2^39 - 1. Without the clamp,
        // StoreBits would cut off the upper bits and store an unrelated number.
        const int64_t high = static_cast<int64_t>(m_mask64 >> 1);
        v = std::clamp(v, -high - 1, high);
    }
    StoreBits(payload, static_cast<uint64_t>(v));
}

int64_t FullUnsignedCodec::GetRaw(const uint8_t* payload) const {
    // A 64-bit value of 2^63 or more comes back negative here; GetValue converts from the unsigned
    // type and keeps it positive.
    return static_cast<int64_t>(static_cast<uint64_t>(LoadBits(payload)));
}

double FullUnsignedCodec::GetValue(const uint8_t* payload) const {
    return static_cast<double>(static_cast<uint64_t>(LoadBits(payload)));
}

void FullUnsignedCodec::SetValue(uint8_t* payload, double value) const {
    if (std::isnan(value)) return;
    constexpr double kTwo63 = 9223372036854775808.0;
    constexpr double kTwo64 = 18446744073709551616.0;
    uint64_t v;
    if (value >= kTwo64) {
        v = std::numeric_limits<uint64_t>::max();  // saturate: 2^64 has no 64-bit pattern
    } else if (value >= kTwo63) {
        v = static_cast<uint64_t>(value);  // exact: doubles this large are integers
    } else {
        // Values below 2^63 fit the signed rounding helper. Negative ones become 0 up to 63 bits;
        // a 64-bit signal keeps the two's complement pattern, so -1 stores all ones.
        v = static_cast<uint64_t>(payloadbits::RoundToI64(value));
        if (m_numBits <= 63 && static_cast<int64_t>(v) < 0) {
            v = 0;
        }
    }
    if (m_numBits <= 63 && v > m_mask64) {
        v = m_mask64;
    }
    StoreBits(payload, v);
}

// ---- floats

double FloatCodec::GetValue(const uint8_t* payload) const {
    const auto bits = static_cast<uint64_t>(LoadBits(payload));
    if (m_numBits == 32) {
        const auto b32 = static_cast<uint32_t>(bits);
        float f;
        std::memcpy(&f, &b32, sizeof f);
        return f;
    }
    if (m_numBits == 64) {
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    return 0.0;
}

// NaN is written like other values here, whereas the integer codecs skip it.
void FloatCodec::SetValue(uint8_t* payload, double value) const {
    uint64_t bits = 0;
    if (m_numBits == 32) {
        const auto f = static_cast<float>(value);
        uint32_t b32;
        std::memcpy(&b32, &f, sizeof b32);
        bits = b32;
    } else if (m_numBits == 64) {
        std::memcpy(&bits, &value, sizeof bits);
    }
    StoreBits(payload, bits);
}

// ---- byte arrays

double ByteArrayCodec::GetValue(const uint8_t*) const { ThrowUnsupported(__LINE__); }

// There is no number to store, so the payload stays unchanged, while GetValue throws.
void ByteArrayCodec::SetValue(uint8_t*, double) const {}

void ByteArrayCodec::GetBytes(const uint8_t* payload, uint8_t* destination) const {
    std::memcpy(destination, payload + m_byteIndex, GetByteCount());
}

void ByteArrayCodec::SetBytes(const uint8_t* source, uint8_t* payload) const {
    std::memcpy(payload + m_byteIndex, source, GetByteCount());
}

}  // namespace kelvrnpi
