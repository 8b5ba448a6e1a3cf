/*
 * Builds the frames that the capture tests log and reads the resulting files back through outside
 * tools. Generated bytes go into a ring frame, which lays them out in one or two memory segments
 * with a matching descriptor. A test logs that into a writer, then hands the file's path to a
 * tshark or scapy reader. These readers run their tool through RunOracle, cut its output with
 * SplitLines and parse the text, so the result can be compared with the generated bytes.
 */
#include "tests/plugin-ae/capture/CaptureFixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "support/TestSupport.h"

namespace captest {

std::vector<uint8_t> MakeEthernetFrame(size_t length, uint8_t seed) {
    static const uint8_t header[14] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00,
                                       0x00, 0x00, 0x00, 0x02, 0x88, 0xB5};
    std::vector<uint8_t> frame(length);
    for (size_t i = 0; i < length; ++i) {
        // The sum is cut to eight bits: with seed 3, byte 14 is 3 + 98 = 101. A length below 14
        // yields just the start of the header.
        frame[i] = i < sizeof header ? header[i] : static_cast<uint8_t>(seed + i * 7);
    }
    return frame;
}

tRingFrame::tRingFrame(std::vector<uint8_t> bytes, uint32_t flags, uint64_t timestamp1, uint64_t timestamp2,
                       size_t split)
    : m_bytes(std::move(bytes)) {
    m_descriptor.payloadLength = static_cast<uint32_t>(m_bytes.size());
    m_descriptor.flags = flags;
    m_descriptor.timestamp1 = timestamp1;
    m_descriptor.timestamp2 = timestamp2;
    if (split >= m_bytes.size()) {
        m_region.first = {nullptr, m_bytes.data(), m_bytes.size()};
        return;
    }
    // Ring: the frame's tail at the start, then filler, then its head at the end.
    const size_t tail = m_bytes.size() - split;
    // For 61 bytes split at 20, the tail is 41 and the ring 41 + 16 + 20 = 77 bytes: tail at 0 to
    // 40, filler at 41 to 56, head at 57 to 76. A reader that runs past a segment picks up 0xEE
    // filler and the byte comparison fails.
    m_ring.assign(tail + 16 + split, 0xEE);
    std::memcpy(m_ring.data(), m_bytes.data() + split, tail);
    std::memcpy(m_ring.data() + m_ring.size() - split, m_bytes.data(), split);
    m_descriptor.payloadAddress = m_ring.size() - split;
    m_region.second = {nullptr, m_ring.data(), tail};
    // The first segment links to a member of this same object, so a copied frame would point into
    // the original; that is why copying is deleted.
    m_region.first = {&m_region.second, m_ring.data() + m_ring.size() - split, split};
}

tCaptureInterfaceInfo MakeInterfaceInfo() {
    tCaptureInterfaceInfo info;
    info.hardware = "AE-4 port board rev. B";
    info.interfaceName = "ENET1";
    info.interfaceDescription = "Automotive Ethernet port 1";
    info.macAddress = "00:80:2f:1a:b2:c3";
    info.speed = 100000000;
    return info;
}

// The value's memory is appended as it stands, so the little-endian result depends on a
// little-endian host.
void PutU16(std::string& out, uint16_t value) { out.append(reinterpret_cast<const char*>(&value), 2); }
void PutU32(std::string& out, uint32_t value) { out.append(reinterpret_cast<const char*>(&value), 4); }
void PutU64(std::string& out, uint64_t value) { out.append(reinterpret_cast<const char*>(&value), 8); }

long long FileSize(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return -1;
    return static_cast<long long>(info.st_size);
}

std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) paths.push_back(entry.path().string());
    }
    // Directory iteration has no defined order; sorting lets tests compare the list with fixed
    // names.
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string RunOracle(const std::string& command) {
    int status = -1;
    std::string output = keltest::runCommand(command, &status);
    // A non-fatal check: the output is still returned, and the caller goes on to parse it.
    EXPECT_EQ(status, 0) << command << "\n" << output;
    return output;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> TsharkFields(const std::string& path, const std::vector<std::string>& fields) {
    std::string command = "tshark -n -r '" + path + "' -T fields -E separator='|'";
    for (const auto& field : fields) command += " -e " + field;
    return SplitLines(RunOracle(command + " 2>/dev/null"));
}

std::vector<std::vector<uint8_t>> TsharkBytes(const std::string& path) {
    // Lines "oooo  hh hh ... hh  text"; a blank line ends a packet.
    std::vector<std::vector<uint8_t>> packets;
    std::vector<uint8_t> current;
    for (const auto& line : SplitLines(RunOracle("tshark -n -r '" + path + "' -x 2>/dev/null"))) {
        if (line.empty()) {
            if (!current.empty()) packets.push_back(current);
            current.clear();
            continue;
        }
        // The offset and two blanks take 6 columns and sixteen "hh " groups take 48, so the cut
        // drops the text column, where printable bytes such as "ab" would pass for hex.
        const std::string hex = line.substr(6, std::min<size_t>(line.size() - 6, 16 * 3));
        std::istringstream tokens(hex);
        for (std::string token; tokens >> token;) {
            if (token.size() != 2 || !std::isxdigit(token[0]) || !std::isxdigit(token[1])) break;
            current.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
        }
    }
    // The last packet may end with the output instead of a blank line.
    if (!current.empty()) packets.push_back(current);
    return packets;
}

std::vector<tScapyPacket> ScapyRead(const std::string& path) {
    const std::string script =
        "import sys\n"
        "from scapy.utils import rdpcap\n"
        "for p in rdpcap(sys.argv[1]):\n"
        "    print(bytes(p.original).hex(), int(p.time * 1000000000))\n";
    std::vector<tScapyPacket> packets;
    // The script sits inside single quotes in the shell, so it must not contain one itself. After
    // -c, the path arrives as sys.argv[1].
    const std::string output =
        RunOracle("/usr/bin/python3 -c '" + script + "' '" + path + "' 2>/dev/null");
    for (const auto& line : SplitLines(output)) {
        std::istringstream fields(line);
        std::string hex;
        tScapyPacket packet;
        fields >> hex >> packet.timeNs;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            packet.bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        }
        packets.push_back(std::move(packet));
    }
    return packets;
}

}  // namespace captest
