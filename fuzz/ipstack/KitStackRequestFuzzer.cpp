// The kit stack's socket operations with arguments from a client request:
// the first byte picks the operation, the next ones level, option and
// length; the rest is the option value, the descriptor set or the address.
// The kit runs on its loopback only.
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/status/kelerrStatus.h"
#include "ipstack/ip/tIpStackFusion.h"
#include "simulation/fusionkit/fusionkit.h"

// Turns one input into one socket operation on the real stack class: it opens a socket, runs the
// chosen call on it and closes it. The kit is started once and stays up across inputs, while the
// stack object, status and socket are made anew. The first four bytes are selectors and the rest
// is payload, copied so that calls can write into it.
extern "C" const char kelsdbg_componentName[] = "kelvrnipstackp";

using namespace nKELVRNIPSTACK_23_8;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static starts the kit on the first input only; later inputs reuse it.
    static const int started = fnsInitStackDualMode();
    (void)started;
    if (size < 4) return 0;
    tIpStackFusion stack;
    kelerr::Status status;
    // Bit 0 picks the socket type and the bits above it the operation, so each operation can meet
    // both types: 0x07 is type 1 with case 3, bind.
    const int s = stack.socket(2, (data[0] & 1) ? 1 : 2, 0, status);
    const int level = data[1] % 16;
    // The high four bits of data[1] become bits 8 to 11 of the option: data[1] = 0x31 and data[2]
    // = 0x05 give level 1, option 0x305.
    const int option = data[2] | ((data[1] & 0xF0) << 4);
    const std::vector<uint8_t> rest(data + 4, data + size);
    std::vector<uint8_t> value(rest);
    // Clamped to the payload, so the option calls stay inside value: 200 with 10 bytes left
    // becomes 10.
    int length = data[3] <= rest.size() ? data[3] : static_cast<int>(rest.size());
    try {
        switch ((data[0] >> 1) % 6) {
            case 0: stack.setsockopt(s, level, option, value.data(), length, status); break;
            case 1: stack.getsockopt(s, level, option, value.data(), &length, status); break;
            case 2: {
                tDescriptorSet set;
                // Byte pairs are little-endian and signed, so FF FF is descriptor -1; an odd last
                // byte is dropped.
                for (size_t i = 0; i + 1 < rest.size(); i += 2)
                    set.sockets.push_back(static_cast<int16_t>(rest[i] | (rest[i + 1] << 8)));
                set.count = static_cast<uint32_t>(set.sockets.size());
                const qvtimeval zero{0, data[3]};
                stack.select(&set, nullptr, &set, &zero, status);
                break;
            }
            case 3: {
                uint8_t address[128] = {};
                if (!rest.empty())
                    std::memcpy(address, rest.data(), rest.size() < sizeof address ? rest.size() : sizeof address);
                // Taking off 64 lets negative lengths reach bind, e.g. 10 becomes -54.
                stack.bind(s, reinterpret_cast<const qvsockaddr*>(address), length - 64, status);
                break;
            }
            case 4: {
                uint8_t address[128] = {};
                if (!rest.empty())
                    std::memcpy(address, rest.data(), rest.size() < sizeof address ? rest.size() : sizeof address);
                char host[64], service[16];
                stack.getnameinfo(reinterpret_cast<const qvsockaddr*>(address), length, host, sizeof host, service,
                                  sizeof service, data[2] & 0xF, status);
                break;
            }
            default: {
                int received = 0;
                char buffer[64];
                // The remainder keeps the length between 0 and 63, inside the buffer: 200 gives 8.
                stack.recv_tcp_high_level(s, buffer, data[3] % sizeof buffer, data[2] % 6, 0, &received, status);
                break;
            }
        }
    } catch (const kelerr::Exception&) {
        // Oversized sets and time-outs are refused by a thrown status.
    }
    // Reached after a thrown status as well, so the descriptor does not leak into later inputs; a
    // failed socket call is skipped.
    if (s > 0) stack.close(s, status);
    return 0;
}
