#pragma once
// An IPv4 or IPv6 address value with text parsing.
#include <sys/socket.h>

#include <cstdint>

#include "foundation/vbx/core/vbxString.h"

namespace kel::vbx::osdep {

struct IPAddress {
    enum Kind : uint8_t { kNone = 0, kIPv4 = 1, kIPv6 = 2 };

    uint8_t bytes[16] = {};  // network order; IPv4 uses the first 4
    uint32_t scopeId = 0;    // IPv6 only
    uint8_t kind = kNone;

    // kind 1 needs 4 bytes, kind 2 needs 16; anything else throws
    // exception::InvalidArgument.
    static IPAddress FromBytes(const uint8_t* data, uint32_t length, uint8_t kind);
    // AF_INET (at least 16 bytes), AF_INET6 (at least 28 bytes, with its
    // scope id) or family 0 (the empty address); another family or a
    // shorter length throws exception::InvalidArgument.
    static IPAddress FromSockaddr(const sockaddr* address, uint32_t length);

    // IPv4 0.0.0.0 or IPv6 ::.
    bool IsAny() const;
    // IPv4 127.x.x.x or IPv6 ::1.
    bool IsLoopback() const;

    // Replaces this address with the one the text names and returns true;
    // returns false (leaving this address unchanged) when the text is no
    // address. An empty text gives kind 0. IPv6 may carry a scope after '%'
    // (an interface name or a decimal number).
    bool Parse(const NarrowString& text);
    bool Parse(const char* text) { return Parse(NarrowString::FromCString(text)); }
    // Parse that throws exception::InvalidArgument instead of returning false.
    void ParseOrThrow(const NarrowString& text);
    void ParseOrThrow(const char* text) { ParseOrThrow(NarrowString::FromCString(text)); }

    // Ordered by kind, then by the 4 or 16 address bytes; the scope id
    // takes no part.
    int CompareTo(const IPAddress& other) const;
    bool operator==(const IPAddress& other) const { return CompareTo(other) == 0; }
    bool operator<(const IPAddress& other) const { return CompareTo(other) < 0; }
};

}  // namespace kel::vbx::osdep
