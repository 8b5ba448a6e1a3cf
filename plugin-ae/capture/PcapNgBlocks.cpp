/*
 * Builds pcapng blocks in memory, in the byte order of the host. Each block function first works
 * out the total size, then moves a cursor through the buffer with the Put helpers, which rely on
 * that size being right; the sum and the writes must therefore change together. Two functions
 * return a block of their own, while WritePacketBlock fills memory supplied by the caller. The
 * remaining functions prepare values: the application text, the MAC address and the packet flags.
 */
#include "plugin-ae/capture/PcapNgBlocks.h"

#include <boost/numeric/conversion/converter_policies.hpp>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "hwmanager/ae/formats/EnetFormats.h"

namespace nVORNPLUGIN_AE100 {

namespace {

constexpr uint32_t kSectionHeaderType = 0x0A0D0D0A;
constexpr uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr uint32_t kInterfaceDescriptionType = 1;
constexpr uint32_t kEnhancedPacketType = 6;
constexpr uint16_t kLinkTypeEthernet = 1;
constexpr uint8_t kTimestampsInNanoseconds = 9;

// Option codes.
constexpr uint16_t kOptEnd = 0;
// Option numbers belong to a block type, so the value 2 can mean hardware, interface name and
// packet flags.
constexpr uint16_t kShbHardware = 2;
constexpr uint16_t kShbUserAppl = 4;
constexpr uint16_t kIfName = 2;
constexpr uint16_t kIfDescription = 3;
constexpr uint16_t kIfMacAddr = 6;
constexpr uint16_t kIfSpeed = 8;
constexpr uint16_t kIfTsResol = 9;
constexpr uint16_t kIfHardware = 15;
constexpr uint16_t kEpbFlags = 2;

// Rounds up to a multiple of 4: 5 gives 8, 8 stays 8 and 0 stays 0.
constexpr size_t Padded(size_t count) { return (count + 3) & ~size_t{3}; }

// PutOption stores lengths in 16 bits, so an oversized text is refused here rather than cut.
void CheckTextLength(const std::string& text) {
    if (text.size() > kMaxTextBytes) throw boost::numeric::positive_overflow();
}

template <class tValue>
void Put(uint8_t*& at, tValue value) {
    std::memcpy(at, &value, sizeof value);
    at += sizeof value;
}

// Code, unpadded length, value, zero padding.
void PutOption(uint8_t*& at, uint16_t code, const void* value, size_t count) {
    Put(at, code);
    // The length field holds the real count and the padding is extra: a MAC address records 6 but
    // takes 8 bytes of value.
    Put(at, static_cast<uint16_t>(count));
    if (count > 0) std::memcpy(at, value, count);
    std::memset(at + count, 0, Padded(count) - count);
    at += Padded(count);
}

void PutTextOption(uint8_t*& at, uint16_t code, const std::string& text) {
    PutOption(at, code, text.data(), text.size());
}

void PutCustomOption(uint8_t*& at, uint16_t subCode, const void* value, size_t count) {
    Put(at, kCustomOptionCode);
    // The extra 8 bytes are the enterprise number, the subcode and the zero after it, so an 8-byte
    // value records 16.
    Put(at, static_cast<uint16_t>(count + 8));
    Put(at, kCustomOptionEnterprise);
    Put(at, subCode);
    Put(at, uint16_t{0});
    std::memcpy(at, value, count);
    at += count;  // values of 4 and 8 bytes need no padding
}

void PutEnd(uint8_t*& at, uint32_t totalLength) {
    Put(at, kOptEnd);
    Put(at, uint16_t{0});
    Put(at, totalLength);
}

// "key=value" as the pattern "(.+)=(.+)" matches a whole text: neither side
// empty, no line break, the key running to the last equals sign that has a
// character after it.
bool SplitKeyValue(std::string_view text, std::string_view& key, std::string_view& value) {
    if (text.size() < 3 || text.find_first_of("\r\n") != std::string_view::npos) return false;
    // a=b=c splits into a=b and c, while a=b= splits into a and b=, because the search starts one
    // before the last character.
    const size_t equals = text.rfind('=', text.size() - 2);
    if (equals == std::string_view::npos || equals == 0) return false;
    key = text.substr(0, equals);
    value = text.substr(equals + 1);
    return true;
}

}  // namespace

// The list ends at a null pointer. A key that appears twice keeps its later value, and one that is
// absent leaves its side of the colon empty.
std::string MakeApplicationText(const char* const* versionTexts) {
    std::string description;
    std::string version;
    for (const char* const* text = versionTexts; text != nullptr && *text != nullptr; ++text) {
        std::string_view key;
        std::string_view value;
        if (!SplitKeyValue(*text, key, value)) continue;
        if (key == "nKELVersion_FileDescription") description = value;
        if (key == "nKELVersion_ProductVersion") version = value;
    }
    return description + ": " + version;
}

// Reads six hexadecimal numbers with any one character between them, so 00:1a and 00-1a start
// alike. A run such as 1a2b is one number above 255 and throws; text after the sixth number is
// ignored.
std::array<uint8_t, 6> ParseMacAddress(const std::string& text) {
    std::array<uint8_t, 6> address{};
    const char* at = text.c_str();
    const char* const end = at + text.size();
    for (size_t i = 0; i < address.size(); ++i) {
        char* stop = nullptr;
        const unsigned long number = std::strtoul(at, &stop, 16);
        // No digits, or the text ends before the sixth number.
        if (stop == at || number > 255) throw boost::numeric::positive_overflow();
        address[i] = static_cast<uint8_t>(number);
        if (i + 1 < address.size()) {
            if (stop >= end) throw boost::numeric::positive_overflow();
            at = stop + 1;
        }
    }
    return address;
}

std::vector<uint8_t> MakeSectionHeaderBlock(const std::string& hardware, const std::string& application) {
    CheckTextLength(hardware);
    CheckTextLength(application);
    // The 40 fixed bytes are 24 up to the section length, 4 for each of two option headers and 8
    // for the end. Texts of 5 and 10 bytes add 8 and 12, which makes 60.
    const uint32_t total = static_cast<uint32_t>(40 + Padded(hardware.size()) + Padded(application.size()));
    std::vector<uint8_t> block(total);
    uint8_t* at = block.data();
    Put(at, kSectionHeaderType);
    Put(at, total);
    Put(at, kByteOrderMagic);
    Put(at, uint16_t{1});
    Put(at, uint16_t{0});
    Put(at, ~uint64_t{0});
    PutTextOption(at, kShbHardware, hardware);
    PutTextOption(at, kShbUserAppl, application);
    PutEnd(at, total);
    return block;
}

std::vector<uint8_t> MakeInterfaceDescriptionBlock(const tCaptureInterfaceInfo& info) {
    const std::array<uint8_t, 6> mac = ParseMacAddress(info.macAddress);
    CheckTextLength(info.interfaceName);
    CheckTextLength(info.interfaceDescription);
    CheckTextLength(info.hardware);
    // 16 fixed bytes, 12 for three text option headers, 12 for the MAC address, 12 for the speed,
    // 8 for the resolution and 8 for the end make 68; the speed field has to be 8 bytes wide.
    const uint32_t total = static_cast<uint32_t>(68 + Padded(info.interfaceName.size()) +
                                                 Padded(info.interfaceDescription.size()) +
                                                 Padded(info.hardware.size()));
    std::vector<uint8_t> block(total);
    uint8_t* at = block.data();
    Put(at, kInterfaceDescriptionType);
    Put(at, total);
    Put(at, kLinkTypeEthernet);
    Put(at, uint16_t{0});
    Put(at, uint32_t{0});
    PutTextOption(at, kIfName, info.interfaceName);
    PutTextOption(at, kIfDescription, info.interfaceDescription);
    PutTextOption(at, kIfHardware, info.hardware);
    PutOption(at, kIfMacAddr, mac.data(), mac.size());
    PutOption(at, kIfSpeed, &info.speed, sizeof info.speed);
    PutOption(at, kIfTsResol, &kTimestampsInNanoseconds, 1);
    PutEnd(at, total);
    return block;
}

// out must have room for PacketBlockSize of the frame length, and the two spans together must hold
// exactly frameLength bytes; otherwise the options land in the wrong place.
void WritePacketBlock(const tPacketFields& fields, std::span<const uint8_t> first, std::span<const uint8_t> second,
                      uint8_t* out) {
    const uint32_t total = static_cast<uint32_t>(PacketBlockSize(fields.frameLength));
    uint8_t* at = out;
    Put(at, kEnhancedPacketType);
    Put(at, total);
    Put(at, uint32_t{0});
    // High half first, as the format asks: 0x100000002 is stored as 1, then 2.
    Put(at, static_cast<uint32_t>(fields.timestamp >> 32));
    Put(at, static_cast<uint32_t>(fields.timestamp));
    Put(at, fields.frameLength);
    Put(at, fields.frameLength);
    if (!first.empty()) std::memcpy(at, first.data(), first.size());
    at += first.size();
    if (!second.empty()) std::memcpy(at, second.data(), second.size());
    at += second.size();
    const size_t padding = Padded(fields.frameLength) - fields.frameLength;
    std::memset(at, 0, padding);
    at += padding;
    PutOption(at, kEpbFlags, &fields.epbFlags, sizeof fields.epbFlags);
    PutCustomOption(at, kSubCodeTimestamp1, &fields.timestamp1, sizeof fields.timestamp1);
    PutCustomOption(at, kSubCodeDriverFlag, &fields.driverFlag, sizeof fields.driverFlag);
    PutCustomOption(at, kSubCodeTimestamp2, &fields.timestamp2, sizeof fields.timestamp2);
    PutEnd(at, total);
}

// Received is tested first, so it wins when both direction flags are set; with neither, no
// direction is recorded. The CRC flag is added independently of the direction.
uint32_t PacketFlagsOf(uint32_t descriptorFlags) {
    uint32_t flags = 0;
    if (descriptorFlags & kelvrnhm_ae_1_0::kEnetRxFlagReceived) {
        flags = kEpbDirectionInbound;
    } else if (descriptorFlags & kelvrnhm_ae_1_0::kEnetRxFlagTransmitted) {
        flags = kEpbDirectionOutbound;
    }
    if (descriptorFlags & kelvrnhm_ae_1_0::kEnetRxFlagCrcError) flags |= kEpbCrcError;
    return flags;
}

}  // namespace nVORNPLUGIN_AE100
