#pragma once
// General-path codecs: integer fields wider than a 32-bit window, IEEE
// floats, and byte arrays.
#include "plugin/codecs/PayloadBits.h"
#include "plugin/codecs/SignalSerializer.h"

namespace kelvrnpi {

// Common window of the general path: the bytes from the signal's start byte
// that hold its bits, cut at the payload's end (little-endian) or at byte 0
// (big-endian); missing bytes read as zero and are never written.
class WindowCodec : public SignalSerializer {
public:
    explicit WindowCodec(const tSignalLayout& layout);

protected:
    payloadbits::tWide LoadBits(const uint8_t* payload) const;
    void StoreBits(uint8_t* payload, uint64_t bits) const;
    // GetBytes / SetBytes of the Full and FloatAligned codecs: floor(n/8)
    // bytes ending (big-endian) or starting (little-endian) at the start byte.
    void CopyOut(const uint8_t* payload, uint8_t* destination) const;
    void CopyIn(const uint8_t* source, uint8_t* payload) const;
    uint32_t CopiedBytes() const { return static_cast<uint32_t>(m_numBits) / 8; }

    uint32_t m_windowBytes;
};

// GetBytes / SetBytes / GetByteCount over the window's whole bytes, added to
// a window codec.
template <typename Base>
class WindowBytesCodec : public Base {
public:
    using Base::Base;
    void GetBytes(const uint8_t* payload, uint8_t* destination) const override { this->CopyOut(payload, destination); }
    void SetBytes(const uint8_t* source, uint8_t* payload) const override { this->CopyIn(source, payload); }
    uint32_t GetByteCount() const override { return this->CopiedBytes(); }
};

class FullSignedCodec : public WindowBytesCodec<WindowCodec> {
public:
    using WindowBytesCodec::WindowBytesCodec;
    int64_t GetRaw(const uint8_t* payload) const override;
    double GetValue(const uint8_t* payload) const override;
    void SetValue(uint8_t* payload, double value) const override;
};

class FullUnsignedCodec : public WindowBytesCodec<WindowCodec> {
public:
    using WindowBytesCodec::WindowBytesCodec;
    int64_t GetRaw(const uint8_t* payload) const override;
    double GetValue(const uint8_t* payload) const override;
    void SetValue(uint8_t* payload, double value) const override;
};

// IEEE single (32 bits) or double (64 bits); other widths read 0.0 and
// write zero bits.
class FloatCodec : public WindowCodec {
public:
    using WindowCodec::WindowCodec;
    double GetValue(const uint8_t* payload) const override;
    void SetValue(uint8_t* payload, double value) const override;
};

class FloatAlignedCodec : public WindowBytesCodec<FloatCodec> {
public:
    using WindowBytesCodec::WindowBytesCodec;
};

// Whole bytes copied as they stand; no numeric value.
class ByteArrayCodec : public SignalSerializer {
public:
    using SignalSerializer::SignalSerializer;
    double GetValue(const uint8_t* payload) const override;
    void SetValue(uint8_t* payload, double value) const override;
    void GetBytes(const uint8_t* payload, uint8_t* destination) const override;
    void SetBytes(const uint8_t* source, uint8_t* payload) const override;
    uint32_t GetByteCount() const override { return (static_cast<uint32_t>(m_numBits) + 7) / 8; }
};

}  // namespace kelvrnpi
