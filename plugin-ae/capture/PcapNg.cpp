/*
 * Writes captured Ethernet frames to one pcapng file. The constructor puts the section header and
 * the interface description in place, which readers need before the first packet. LogFrame then
 * checks the descriptor and the buffer region, reserves the block's size in the file buffer and
 * has WritePacketBlock fill it in place. The checks come before the reservation, so a rejected
 * frame leaves no half-written block behind.
 */
#include "plugin-ae/capture/PcapNg.h"

#include <boost/numeric/conversion/converter_policies.hpp>
#include <stdexcept>

#include "plugin-ae/capture/PcapNgBlocks.h"
#include "plugin-ae/version/VersionInfoTexts.h"

namespace nVORNPLUGIN_AE100 {

namespace {

// The frame's bytes as the region's segments, after checking that they
// are exactly the descriptor's frame length.
struct tFrameSegments {
    // Views into the caller's region, not copies, so they are valid only while its segments are.
    std::span<const uint8_t> first;
    std::span<const uint8_t> second;
};

std::span<const uint8_t> SegmentBytes(const kelvrnhm_ae_1_0::tBufferSegment& segment) {
    if (segment.address == nullptr && segment.length != 0) {
        throw std::invalid_argument("Buffer region segment has no address.");
    }
    return {segment.address, static_cast<size_t>(segment.length)};
}

tFrameSegments FrameSegmentsOf(const tBufferRegion& region, uint32_t frameLength) {
    const auto* next = region.first.next;
    // Accepts one segment, or two when the link leads to the region's own second member and ends
    // there.
    if (next != nullptr && (next != &region.second || region.second.next != nullptr)) {
        throw std::invalid_argument("Buffer region is not a chain of at most two segments.");
    }
    // Each length on its own first, so that the sum cannot wrap around.
    const uint64_t secondLength = next != nullptr ? next->length : 0;
    // For a frame of 100 bytes, segments of 60 and 40 pass, while 60 and 30 throw.
    if (region.first.length > frameLength || secondLength > frameLength ||
        region.first.length + secondLength != frameLength) {
        throw std::invalid_argument("Buffer region does not match the frame length.");
    }
    tFrameSegments segments;
    segments.first = SegmentBytes(region.first);
    if (next != nullptr) segments.second = SegmentBytes(*next);
    return segments;
}

}  // namespace

template <class tFileIO>
PcapNg<tFileIO>::PcapNg(const std::string& path, uint32_t timestampMode, const tCaptureInterfaceInfo& info,
                        uint32_t openMode, tFlushClock clock)
    : m_file(path, openMode, clock), m_timestampMode(timestampMode) {
    const std::vector<uint8_t> sectionHeader =
        MakeSectionHeaderBlock(info.hardware, MakeApplicationText(GetVersionInfoTexts()));
    m_file.Append(sectionHeader.data(), sectionHeader.size());
    const std::vector<uint8_t> interfaceDescription = MakeInterfaceDescriptionBlock(info);
    m_file.Append(interfaceDescription.data(), interfaceDescription.size());
    m_file.FlushBuffer(true);
}

template <class tFileIO>
void PcapNg<tFileIO>::LogFrame(const tEnetRxDescriptor& descriptor, const tBufferRegion& region) {
    tPacketFields fields;
    // The mode is checked here and not in the constructor, so a bad one shows up at the first
    // frame. Both time stamps are stored as custom options in either mode.
    if (m_timestampMode == 0) {
        fields.timestamp = descriptor.timestamp1;
    } else if (m_timestampMode == 1) {
        fields.timestamp = descriptor.timestamp2;
    } else {
        throw std::invalid_argument("Timestamp mode is invalid.");
    }
    fields.epbFlags = PacketFlagsOf(descriptor.flags);
    fields.driverFlag = (descriptor.flags & kelvrnhm_ae_1_0::kEnetRxFlagDriver) ? 1 : 0;
    fields.timestamp1 = descriptor.timestamp1;
    fields.timestamp2 = descriptor.timestamp2;
    // Has to precede the size calculation for Extend, which then works on a bounded length.
    if (descriptor.payloadLength > kMaxFrameBytes) throw boost::numeric::positive_overflow();
    fields.frameLength = descriptor.payloadLength;
    const tFrameSegments segments = FrameSegmentsOf(region, descriptor.payloadLength);

    WritePacketBlock(fields, segments.first, segments.second, m_file.Extend(PacketBlockSize(fields.frameLength)));
    m_file.FlushBuffer(false);
}

template <>
const char* PcapNg<SyncFileIO>::GetName() const {
    return "PcapNg<SyncFileIO>";
}

template class PcapNg<SyncFileIO>;

}  // namespace nVORNPLUGIN_AE100
