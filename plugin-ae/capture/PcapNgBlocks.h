#pragma once
// Byte layout of the pcapng blocks that the capture writers produce: one
// Section Header Block, one Interface Description Block, then one Enhanced
// Packet Block per frame. Numbers are in host byte order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "plugin-ae/capture/tCaptureInterfaceInfo.h"

namespace nVORNPLUGIN_AE100 {

inline constexpr size_t kMaxTextBytes = 65535;
inline constexpr uint32_t kMaxFrameBytes = 65535;

// Custom option carrying the descriptor's extra fields.
inline constexpr uint16_t kCustomOptionCode = 2989;
// The enterprise number set aside for documentation and examples: the
// writer holds no number of its own.
inline constexpr uint32_t kCustomOptionEnterprise = 32473;
inline constexpr uint16_t kSubCodeTimestamp1 = 257;
inline constexpr uint16_t kSubCodeDriverFlag = 258;
inline constexpr uint16_t kSubCodeTimestamp2 = 259;

// epb_flags: direction in bits 0-1, CRC error in bit 24.
inline constexpr uint32_t kEpbDirectionInbound = 1;
inline constexpr uint32_t kEpbDirectionOutbound = 2;
inline constexpr uint32_t kEpbCrcError = 0x01000000;

// "description: version" from "key=value" texts ended by a null entry.
std::string MakeApplicationText(const char* const* versionTexts);

// The six bytes of a MAC text. A number above 255, or fewer than six
// numbers, throws boost::numeric::positive_overflow.
std::array<uint8_t, 6> ParseMacAddress(const std::string& text);

// Whole blocks. A text over 65535 bytes throws
// boost::numeric::positive_overflow before anything is produced.
std::vector<uint8_t> MakeSectionHeaderBlock(const std::string& hardware, const std::string& application);
std::vector<uint8_t> MakeInterfaceDescriptionBlock(const tCaptureInterfaceInfo& info);

struct tPacketFields {
    uint32_t frameLength = 0;  // at most kMaxFrameBytes
    uint64_t timestamp = 0;
    uint32_t epbFlags = 0;
    uint32_t driverFlag = 0;
    uint64_t timestamp1 = 0;
    uint64_t timestamp2 = 0;
};

// Size of the Enhanced Packet Block of a frame.
constexpr size_t PacketBlockSize(uint32_t frameLength) { return 100 + ((size_t{frameLength} + 3) & ~size_t{3}); }

// Writes the Enhanced Packet Block, PacketBlockSize bytes, to `out`; the
// frame bytes are `first` then `second` (frameLength bytes together).
void WritePacketBlock(const tPacketFields& fields, std::span<const uint8_t> first, std::span<const uint8_t> second,
                      uint8_t* out);

// epb_flags of a receive descriptor's flags.
uint32_t PacketFlagsOf(uint32_t descriptorFlags);

}  // namespace nVORNPLUGIN_AE100
