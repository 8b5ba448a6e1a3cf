/*
 * Turns text, raw bytes and socket addresses into one address value with its bytes in network
 * order, and classifies and orders such values. Parse picks the IPv4 or IPv6 parser by the
 * separator it finds, and both split the text with Tokenize and check each part. Results are built
 * in local copies and stored only on success, so a failed parse leaves the object as it was. The
 * kind decides how many bytes count: 4, 16 or none for the empty address.
 */
#include "foundation/vbx/hostinfo/IPAddress.h"

#include <net/if.h>
#include <netinet/in.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "foundation/host/HostDescriptor.h"
#include "foundation/vbx/core/vbxException.h"
#include "foundation/vbx/core/vbxIntParse.h"
#include "foundation/vbx/core/vbxTokenizer.h"

namespace kel::vbx::osdep {

namespace {

uint32_t AddressLength(uint8_t kind) { return kind == IPAddress::kIPv4 ? 4 : kind == IPAddress::kIPv6 ? 16 : 0; }

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool AllOf(const NarrowString& text, bool (*test)(char)) {
    for (uint32_t i = 0; i < text.Length(); ++i)
        if (!test(text.At(i))) return false;
    return true;
}

// Dotted decimal into out[0..3]. Every part is plain decimal digits: the
// integer parser alone would also take signs, so "-1" would become 0xFF.
bool ParseIPv4(const NarrowString& text, uint8_t* out) {
    std::vector<TokenSpan> tokens;
    uint32_t empties = 0;
    Tokenize(text, NarrowString(".", 1), false, tokens, empties);
    if (tokens.size() != 4) return false;
    uint8_t parsed[4];
    for (size_t i = 0; i < 4; ++i) {
        NarrowString part = text.Substr(tokens[i].first, tokens[i].second);
        if (part.IsEmpty() || !AllOf(part, IsDecimalDigit)) return false;
        try {
            parsed[i] = static_cast<uint8_t>(StringToInt8(part, 10));
        } catch (const exception::Exception&) {
            return false;
        }
    }
    std::memcpy(out, parsed, 4);
    return true;
}

// The scope after '%': an interface name, else a decimal number.
bool ParseScope(const NarrowString& scope, uint32_t& scopeId) {
    unsigned index = 0;
    {
        const tStandardDescriptorsHeld held;
        index = if_nametoindex(scope.c_str());
    }
    // Index 0 means no such interface, so an interface whose name is a number wins over that
    // number.
    if (index != 0) {
        scopeId = index;
        return true;
    }
    try {
        scopeId = static_cast<uint32_t>(StringToInt32(scope, 10));
    } catch (const exception::Exception&) {
        return false;
    }
    return true;
}

// Fills the 16 bytes from the last token back to the first, with the size of the gap worked out
// beforehand. For "fe80::1" the tokens are "fe80", "" and "1": 4 explicit bytes leave a gap of 12,
// so filled goes 2, 14, 16.
bool ParseIPv6(const NarrowString& text, uint8_t* out, uint32_t& scopeId) {
    NarrowString address = text;
    uint32_t scope = 0;
    const uint32_t percent = text.FindLastOf(NarrowString("%", 1));
    if (percent != kNpos) {
        if (percent + 1 == text.Length()) return false;
        if (!ParseScope(text.Substr(percent + 1), scope)) return false;
        address = text.Substr(0, percent);
    }

    std::vector<TokenSpan> tokens;
    uint32_t empties = 0;
    Tokenize(address, NarrowString(":", 1), true, tokens, empties);
    const size_t count = tokens.size();
    // The shortest address, "::", already gives three empty tokens.
    if (empties > 1 || count < 3) return false;
    // "::" at either end takes two tokens for its one gap, so eight groups
    // around it still make nine tokens.
    const bool gapAtStart = tokens[0].second == 0 && tokens[1].second == 0;
    const bool gapAtEnd = tokens[count - 1].second == 0 && tokens[count - 2].second == 0;
    if (count > 9 || (count == 9 && !gapAtStart && !gapAtEnd)) return false;

    uint32_t explicitBytes = 0;
    for (const TokenSpan& t : tokens) explicitBytes += t.second > 4 ? 4 : t.second > 0 ? 2 : 0;
    // Keeps the unsigned subtraction below from wrapping.
    if (explicitBytes > 16) return false;
    const uint32_t gap = 16 - explicitBytes;

    uint8_t parsed[16] = {};
    uint32_t filled = 0;  // bytes written, from the end
    for (size_t i = count; i-- > 0;) {
        const NarrowString token = address.Substr(tokens[i].first, tokens[i].second);
        const uint32_t length = token.Length();
        if (length > 4) {
            // An embedded IPv4 address ends the text.
            if (i != count - 1 || filled + 4 > 16) return false;
            if (!ParseIPv4(token, parsed + 16 - filled - 4)) return false;
            filled += 4;
        } else if (length > 0) {
            // The digit test keeps signs and a "0x" prefix away from the integer parser.
            if (!AllOf(token, IsHexDigit) || filled + 2 > 16) return false;
            int value;
            try {
                value = StringToInt16(token, 16);
            } catch (const exception::Exception&) {
                return false;
            }
            parsed[16 - filled - 2] = static_cast<uint8_t>((value >> 8) & 0xFF);
            parsed[16 - filled - 1] = static_cast<uint8_t>(value & 0xFF);
            filled += 2;
        } else if (i != 0 && i != count - 1) {
            // Only an empty token inside the text stands for the gap. The empty first token of
            // "::1" adds nothing, or the gap would count twice.
            if (filled + gap > 16) return false;
            filled += gap;  // zero bytes
        }
    }
    // Too few groups without a gap end here: "1:2:3" fills only 6 bytes.
    if (filled != 16) return false;
    std::memcpy(out, parsed, 16);
    scopeId = scope;
    return true;
}

}  // namespace

IPAddress IPAddress::FromBytes(const uint8_t* data, uint32_t length, uint8_t kind) {
    const uint32_t needed = AddressLength(kind);
    // A kind other than IPv4 or IPv6 has length 0 and is refused, even with no data.
    if (needed == 0 || length != needed || !data) KEL_VBX_THROW(exception::InvalidArgument);
    IPAddress address;
    std::memcpy(address.bytes, data, needed);
    address.kind = kind;
    return address;
}

IPAddress IPAddress::FromSockaddr(const sockaddr* raw, uint32_t length) {
    if (!raw || length < sizeof(sa_family_t)) KEL_VBX_THROW(exception::InvalidArgument);
    sa_family_t family;
    // Copied out because raw need not be aligned for, or declared as, the structure it is read as.
    std::memcpy(&family, reinterpret_cast<const char*>(raw) + offsetof(sockaddr, sa_family), sizeof(family));
    IPAddress address;
    if (family == AF_INET && length >= sizeof(sockaddr_in)) {
        sockaddr_in in4;
        std::memcpy(&in4, raw, sizeof(in4));
        std::memcpy(address.bytes, &in4.sin_addr, 4);
        address.kind = kIPv4;
    } else if (family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        sockaddr_in6 in6;
        std::memcpy(&in6, raw, sizeof(in6));
        std::memcpy(address.bytes, &in6.sin6_addr, 16);
        address.scopeId = in6.sin6_scope_id;
        address.kind = kIPv6;
    } else if (family != 0) {
        // Also reached by AF_INET or AF_INET6 with too short a length. Family 0 skips this and
        // gives the empty address.
        KEL_VBX_THROW(exception::InvalidArgument);
    }
    return address;
}

bool IPAddress::IsAny() const {
    const uint32_t length = AddressLength(kind);
    // The empty address has no bytes to test and does not count as the any-address.
    if (length == 0) return false;
    for (uint32_t i = 0; i < length; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

bool IPAddress::IsLoopback() const {
    if (kind == kIPv4) return bytes[0] == 127;
    if (kind != kIPv6) return false;
    for (int i = 0; i < 15; ++i)
        if (bytes[i] != 0) return false;
    return bytes[15] == 1;
}

bool IPAddress::Parse(const NarrowString& text) {
    IPAddress parsed;
    if (text.IsEmpty()) {
        *this = parsed;
        return true;
    }
    // The colon is tested first, since an IPv6 text with an embedded IPv4 address also contains
    // dots.
    if (text.Find(':') != kNpos) {
        if (!ParseIPv6(text, parsed.bytes, parsed.scopeId)) return false;
        parsed.kind = kIPv6;
    } else if (text.Find('.') != kNpos) {
        if (!ParseIPv4(text, parsed.bytes)) return false;
        parsed.kind = kIPv4;
    } else {
        return false;
    }
    *this = parsed;
    return true;
}

void IPAddress::ParseOrThrow(const NarrowString& text) {
    if (!Parse(text)) KEL_VBX_THROW(exception::InvalidArgument);
}

// Orders by kind first, then by the bytes, which in network order gives numeric order: a last part
// of 2 comes before 10, unlike in a text comparison. The scope takes no part, so addresses that
// differ only in scope give 0.
int IPAddress::CompareTo(const IPAddress& other) const {
    if (kind != other.kind) return kind < other.kind ? -1 : 1;
    const uint32_t length = AddressLength(kind);
    return length ? std::memcmp(bytes, other.bytes, length) : 0;
}

}  // namespace kel::vbx::osdep
