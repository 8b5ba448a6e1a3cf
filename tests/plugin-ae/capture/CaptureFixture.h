#pragma once
// Frames with known bytes laid into ring regions, writer settings, and the
// pcapng readers used as oracles.
#include <cstdint>
#include <string>
#include <vector>

#include "plugin-ae/capture/iLogger.h"
#include "plugin-ae/capture/tCaptureInterfaceInfo.h"

namespace captest {

using nVORNPLUGIN_AE100::tBufferRegion;
using nVORNPLUGIN_AE100::tCaptureInterfaceInfo;
using nVORNPLUGIN_AE100::tEnetRxDescriptor;

// Ethernet frame of `length` bytes (at least 14): addresses, ether type
// 0x88B5, then a pattern seeded by `seed`.
std::vector<uint8_t> MakeEthernetFrame(size_t length, uint8_t seed);

// A frame as the receive ring holds it: its descriptor and its region.
// With a split below the frame length the frame wraps: `split` bytes at the
// end of the ring, the rest at its start.
class tRingFrame {
public:
    tRingFrame(std::vector<uint8_t> bytes, uint32_t flags, uint64_t timestamp1, uint64_t timestamp2,
               size_t split = SIZE_MAX);
    tRingFrame(const tRingFrame&) = delete;
    tRingFrame& operator=(const tRingFrame&) = delete;

    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    const tEnetRxDescriptor& Descriptor() const { return m_descriptor; }
    tEnetRxDescriptor& Descriptor() { return m_descriptor; }
    const tBufferRegion& Region() const { return m_region; }
    tBufferRegion& Region() { return m_region; }
    void LogInto(nVORNPLUGIN_AE100::iLogger& logger) const { logger.LogFrame(m_descriptor, m_region); }

private:
    std::vector<uint8_t> m_bytes;
    std::vector<uint8_t> m_ring;
    tEnetRxDescriptor m_descriptor;
    tBufferRegion m_region;
};

tCaptureInterfaceInfo MakeInterfaceInfo();

// Little-endian field writers for expected bytes.
void PutU16(std::string& out, uint16_t value);
void PutU32(std::string& out, uint32_t value);
void PutU64(std::string& out, uint64_t value);

// Size of a file in bytes; -1 when it does not exist.
long long FileSize(const std::string& path);
// Paths of the regular files in a folder, sorted.
std::vector<std::string> ListFolder(const std::string& folder);

// Runs an oracle; fails the current test when it exits with an error.
std::string RunOracle(const std::string& command);
// tshark -T fields with the given fields, one line per packet, fields
// separated by '|'.
std::vector<std::string> TsharkFields(const std::string& path, const std::vector<std::string>& fields);
// The frame bytes of every packet as tshark -x prints them.
std::vector<std::vector<uint8_t>> TsharkBytes(const std::string& path);
// scapy's rdpcap: for each packet its bytes and time stamp in nanoseconds.
struct tScapyPacket {
    std::vector<uint8_t> bytes;
    std::string timeNs;
};
std::vector<tScapyPacket> ScapyRead(const std::string& path);

std::vector<std::string> SplitLines(const std::string& text);

}  // namespace captest
