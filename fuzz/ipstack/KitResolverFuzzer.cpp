// The kit's resolver and address texts with texts from a client: the input
// is hint selectors, then node and service texts separated by a NUL; the
// same bytes serve as a socket address for the reverse conversion. The kit
// is not started, so names never reach a network.
#include <cstdint>
#include <cstring>
#include <string>

#include "simulation/fusionkit/fusionkit.h"

extern "C" const char kelsdbg_componentName[] = "kelvrntcpip";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    fnsAddrInfo hints{};
    hints.ai_flags = data[0] & 0x1F;
    hints.ai_family = data[1] % 4;
    hints.ai_socktype = (data[1] >> 2) % 5;
    hints.ai_protocol = (data[1] & 0x80) ? FNS_IPPROTO_UDP : 0;
    const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const size_t split = rest.find('\0');
    const std::string node = rest.substr(0, split);
    const std::string service = split == std::string::npos ? std::string() : rest.substr(split + 1);

    fnsAddrInfo* list = nullptr;
    const int result = fnsGetAddrInfo(node.c_str(), service.empty() ? nullptr : service.c_str(), &hints, &list);
    if (result == 0) {
        for (fnsAddrInfo* e = list; e != nullptr; e = e->ai_next) {
            char host[64];
            char port[8];
            fnsGetNameInfo(e->ai_addr, e->ai_addrlen, host, sizeof(host), port, sizeof(port), 0);
        }
    }
    fnsFreeAddrInfo(list);

    char host[64];
    char port[8];
    fnsGetNameInfo(reinterpret_cast<const sockaddr*>(data), static_cast<int>(size), host, sizeof(host), port,
                   sizeof(port), data[0]);
    unsigned char address[30];
    int err = 0;
    fnsInetPton(FNS_AF_INET6, node.c_str(), address, sizeof(address), &err);
    fnsInetPton(FNS_AF_INET, node.c_str(), address, sizeof(address), &err);
    return 0;
}
