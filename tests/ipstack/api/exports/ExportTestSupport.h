#pragma once
// Helpers of the export tests: addresses, the last status's detail, and
// sockets on the host stack.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "ipstack/api/exports/LastStatus.h"
#include "kelvrnipstack.h"

namespace exportstest {

inline constexpr qvIpStackRef_t kHostStack = -2;

// An IPv4 socket address in the API's layout (the host's, family first).
inline qvsockaddr Ipv4(const char* text, uint16_t port) {
    sockaddr_in host{};
    host.sin_family = AF_INET;
    host.sin_port = htons(port);
    ::inet_pton(AF_INET, text, &host.sin_addr);
    qvsockaddr address{};
    std::memcpy(&address, &host, sizeof host);
    return address;
}

inline uint16_t PortOf(const qvsockaddr& address) {
    sockaddr_in host{};
    std::memcpy(&host, &address, sizeof host);
    return ntohs(host.sin_port);
}

// The thread's last status: code and parsed detail.
inline nlohmann::json LastDetail() {
    kelerr::Status last;
    nKELVRNIPSTACK_LIB_23_8::GetLastStatus(last);
    return nlohmann::json::parse(last.GetJson());
}

}  // namespace exportstest
