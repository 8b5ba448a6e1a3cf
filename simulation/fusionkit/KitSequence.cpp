// Initial sequence numbers of TCP connections: a clock of 4 us steps plus a
// keyed hash of the connection's addresses and ports, so that the number of
// one connection tells nothing of another's (lwIP added its tick count to
// the last number given: a sender off the path guessed it from its own).
#include <mbedtls/sha256.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>

#include "simulation/fusionkit/lwip/fusionkit_port.h"

extern "C" {
#include "lwip/ip_addr.h"
}

namespace {

struct tSecret {
  unsigned char bytes[32];
};

// Drawn once, when the kit loads.
const tSecret& Secret() {
  static const tSecret secret = [] {
    tSecret drawn{};
    std::random_device device("default");
    for (size_t at = 0; at < sizeof drawn.bytes; at += sizeof(unsigned)) {
      const unsigned word = device();
      std::memcpy(drawn.bytes + at, &word, sizeof word);
    }
    return drawn;
  }();
  return secret;
}

[[maybe_unused]] const bool g_drawnAtLoad = (Secret(), true);

// The address's bytes and its version.
unsigned char* Append(unsigned char* at, const ip_addr_t* address) {
  if (IP_IS_V6(address)) {
    std::memcpy(at, ip_2_ip6(address)->addr, 16);
    at += 16;
    *at++ = 6;
  } else {
    std::memcpy(at, &ip_2_ip4(address)->addr, 4);
    at += 4;
    *at++ = 4;
  }
  return at;
}

unsigned char* Append(unsigned char* at, u16_t port) {
  std::memcpy(at, &port, sizeof port);
  return at + sizeof port;
}

}  // namespace

extern "C" unsigned int fusionkit_tcp_isn(const struct ip_addr* local, unsigned short localPort,
                                          const struct ip_addr* remote, unsigned short remotePort) {
  unsigned char input[sizeof(tSecret) + 2 * (16 + 1 + sizeof(u16_t))];
  std::memcpy(input, Secret().bytes, sizeof(tSecret));
  unsigned char* at = Append(Append(input + sizeof(tSecret), local), localPort);
  at = Append(Append(at, remote), remotePort);
  unsigned char digest[32];
  mbedtls_sha256_ret(input, static_cast<size_t>(at - input), digest, 0);
  uint32_t keyed = 0;
  std::memcpy(&keyed, digest, sizeof keyed);
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<uint32_t>(micros.count() / 4) + keyed;
}
