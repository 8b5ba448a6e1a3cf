// Sequences of frames from the wire into the kit (KitFuzzDevice.h), made to
// reach reassembly: IPv4 and IPv6 fragments overlapping, out of order,
// duplicated, truncated or adding up to more than a datagram can hold.
//
// An input is a list of records, each starting with an operation byte
// (its low two bits):
//   0  a raw frame: length (2 bytes, big-endian), then that many bytes
//   1  an IPv4 fragment from 10.0.0.2 to 10.0.0.1
//   2  an IPv6 fragment from 2001::2 to 2001::1
//   3  one tick of both reassembly timers
// A fragment record is: flags (bit 0 more fragments, bit 1 a length field
// off by the delta, bit 2 (IPv6) a hop-by-hop header before the fragment
// header), identification, offset in 8-byte units (2 bytes), data length
// (2 bytes, at most what fits a 1514-byte frame), protocol, delta (signed),
// a count of literal bytes (at most 64) and those bytes, which start the
// fragment's data, and a fill byte for the rest.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "KitFuzzDevice.h"
#include "simulation/fusionkit/KitInternal.h"

extern "C" {
#include "lwip/ip4_frag.h"
#include "lwip/ip6_frag.h"
}

namespace {

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t Word() {
    const uint16_t high = Byte();
    return static_cast<uint16_t>(high << 8 | Byte());
  }
  size_t Take(size_t n, const uint8_t** bytes) {
    n = std::min(n, size_ - std::min(at_, size_));
    *bytes = data_ + at_;
    at_ += n;
    return n;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

constexpr size_t kEthernetHeader = 14;
constexpr size_t kMaxFrame = 1514;

void Put16(std::vector<uint8_t>& frame, size_t at, unsigned value) {
  frame[at] = static_cast<uint8_t>(value >> 8);
  frame[at + 1] = static_cast<uint8_t>(value);
}

uint16_t Ipv4HeaderChecksum(const uint8_t* header) {
  uint32_t sum = 0;
  for (size_t i = 0; i < 20; i += 2) sum += static_cast<uint32_t>(header[i] << 8 | header[i + 1]);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

std::vector<uint8_t> EthernetFrame(uint16_t type) {
  std::vector<uint8_t> frame = {0x02, 0, 0, 0, 0, 1, 0x02, 0, 0, 0, 0, 2};
  frame.push_back(static_cast<uint8_t>(type >> 8));
  frame.push_back(static_cast<uint8_t>(type));
  return frame;
}

void Fragment(Reader& in, bool ipv6, fns_netdev* device) {
  const uint8_t flags = in.Byte();
  const uint8_t id = in.Byte();
  const uint16_t offset = in.Word() & 0x1FFF;
  size_t length = in.Word();
  const uint8_t protocol = in.Byte();
  const int8_t delta = static_cast<int8_t>(in.Byte());
  const uint8_t* literal = nullptr;
  const size_t literalLength = in.Take(std::min<size_t>(in.Byte(), 64), &literal);
  const uint8_t fill = in.Byte();
  const bool more = (flags & 1) != 0;
  const bool offLength = (flags & 2) != 0;
  const bool hopByHop = ipv6 && (flags & 4) != 0;

  std::vector<uint8_t> frame = EthernetFrame(ipv6 ? 0x86DD : 0x0800);
  size_t headers;
  if (ipv6) {
    headers = 40 + (hopByHop ? 8 : 0) + 8;
    length = std::min(length, kMaxFrame - kEthernetHeader - headers);
    frame.resize(kEthernetHeader + headers);
    uint8_t* ip = frame.data() + kEthernetHeader;
    ip[0] = 0x60;
    const int payload = static_cast<int>(headers - 40 + length) + (offLength ? delta : 0);
    Put16(frame, kEthernetHeader + 4, static_cast<unsigned>(payload) & 0xFFFF);
    ip[6] = hopByHop ? 0 : 44;
    ip[7] = 64;
    ip[8] = 0x20, ip[9] = 0x01, ip[23] = 2;    // 2001::2
    ip[24] = 0x20, ip[25] = 0x01, ip[39] = 1;  // 2001::1
    uint8_t* next = ip + 40;
    if (hopByHop) {
      next[0] = 44;  // then the fragment header; padding options follow
      next[2] = 1;
      next[3] = 4;
      next += 8;
    }
    next[0] = protocol;
    Put16(frame, static_cast<size_t>(next - frame.data()) + 2, static_cast<unsigned>(offset << 3 | (more ? 1 : 0)));
    next[7] = id;
  } else {
    headers = 20;
    length = std::min(length, kMaxFrame - kEthernetHeader - headers);
    frame.resize(kEthernetHeader + headers);
    uint8_t* ip = frame.data() + kEthernetHeader;
    ip[0] = 0x45;
    const int total = static_cast<int>(headers + length) + (offLength ? delta : 0);
    Put16(frame, kEthernetHeader + 2, static_cast<unsigned>(total) & 0xFFFF);
    ip[5] = id;
    Put16(frame, kEthernetHeader + 6, static_cast<unsigned>((more ? 0x2000 : 0) | offset));
    ip[8] = 64;
    ip[9] = protocol;
    ip[12] = 10, ip[15] = 2;  // 10.0.0.2
    ip[16] = 10, ip[19] = 1;  // 10.0.0.1
    Put16(frame, kEthernetHeader + 10, Ipv4HeaderChecksum(ip));
  }
  frame.insert(frame.end(), literal, literal + std::min(literalLength, length));
  frame.resize(kEthernetHeader + headers + length, fill);
  kitfuzz::Deliver(device, frame.data(), frame.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fns_netdev* device = kitfuzz::Device();
  if (device == nullptr) return 0;
  Reader in(data, size);
  while (!in.Empty()) {
    switch (in.Byte() & 3) {
      case 0: {
        const uint8_t* frame = nullptr;
        const size_t length = in.Take(in.Word(), &frame);
        kitfuzz::Deliver(device, frame, length);
        break;
      }
      case 1:
        Fragment(in, false, device);
        break;
      case 2:
        Fragment(in, true, device);
        break;
      default: {
        fusionkit::KitLockGuard lock;
        ip_reass_tmr();
        ip6_reass_tmr();
        break;
      }
    }
  }
  kitfuzz::ExpireFragments();
  return 0;
}
