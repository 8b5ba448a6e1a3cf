// Public <-> kit numbering and the kit failure rule.
#include "ipstack/ip/FusionNumbers.h"

#include <cstring>

#include "ipstack/ip/FusionHelpers.h"
#include "ipstack/tcpip/sockets.h"

namespace nKELVRNIPSTACK_23_8::FusionNumbers {

// The case labels are the public numbers and the results the kit's. FamilyFromKit is the exact
// inverse for the three known families.
int FamilyToKit(int family) {
    switch (family) {
        case 0: return FNS_AF_UNSPEC;
        case 2: return FNS_AF_INET;
        case 10: return FNS_AF_INET6;
        default: return -1;
    }
}

int FamilyFromKit(int family) {
    switch (family) {
        case FNS_AF_UNSPEC: return 0;
        case FNS_AF_INET: return 2;
        case FNS_AF_INET6: return 10;
        default: return -1;
    }
}

// The two directions differ at 0: it is refused on the way to the kit but passed through when read
// back.
int SocketTypeToKit(int type) { return (type >= 1 && type <= 3) ? type : -1; }
int SocketTypeFromKit(int type) { return (type >= 0 && type <= 3) ? type : -1; }

int ProtocolToKit(int protocol) {
    switch (protocol) {
        case 0: return FNS_IPPROTO_IP;
        case 6: return FNS_IPPROTO_TCP;
        case 8: return FNS_IPPROTO_UDP;
        case 12: return FNS_IPPROTO_IPV6;
        default: return -1;
    }
}

int ProtocolFromKit(int protocol) {
    switch (protocol) {
        case FNS_IPPROTO_IP: return 0;
        case FNS_IPPROTO_TCP: return 6;
        case FNS_IPPROTO_UDP: return 8;
        case FNS_IPPROTO_IPV6: return 12;
        default: return -1;
    }
}

int ShutdownToKit(int how) { return (how >= 0 && how <= 2) ? how : -1; }

// Each known bit is translated separately and unknown bits are dropped without an error, so 5
// becomes peek plus don't-wait and 8 becomes 0.
int FlagsToKit(int flags) {
    int kit = 0;
    if ((flags & 1) != 0) kit |= FNS_MSG_PEEK;
    if ((flags & 2) != 0) kit |= FNS_MSG_WAITALL;
    if ((flags & 4) != 0) kit |= FNS_MSG_DONTWAIT;
    return kit;
}

// Levels 0, 6, 8 and 12 use the same public numbers as the protocols; 13 is the socket level,
// which has no protocol counterpart.
int LevelToKit(int level) {
    switch (level) {
        case 0: return FNS_SOL_IP;
        case 6: return FNS_SOL_TCP;
        case 8: return FNS_SOL_UDP;
        case 12: return FNS_SOL_IPV6;
        case 13: return FNS_SOL_SOCKET;
        default: return -1;
    }
}

// Level and option must match together, since option numbers have meaning only within their level:
// option 12 is known at level 12 but gives -1 at level 0.
int OptionToKit(int level, int option) {
    struct Entry {
        int level, option, kit;
    };
    static constexpr Entry kOptions[] = {
        {0, 3, FNS_IP_ADD_MEMBERSHIP},       {0, 4, FNS_IP_DROP_MEMBERSHIP},    {0, 5, FNS_IP_MULTICAST_IF},
        {0, 6, FNS_IP_MULTICAST_TTL},        {6, 1, FNS_TCP_NODELAY},           {12, 12, FNS_IPV6_ADD_MEMBERSHIP},
        {12, 13, FNS_IPV6_DROP_MEMBERSHIP},  {12, 14, FNS_IPV6_MULTICAST_IF},   {12, 15, FNS_IPV6_MULTICAST_HOPS},
        {12, 16, FNS_IPV6_V6ONLY},           {13, 257, FNS_SO_RXDATA},          {13, 258, FNS_SO_RCVBUF},
        {13, 259, FNS_SO_SNDBUF},            {13, 260, FNS_SO_NONBLOCK},        {13, 261, FNS_SO_BINDTODEVICE},
        {13, 262, FNS_SO_ERROR},             {13, 263, FNS_SO_LINGER},          {13, 264, FNS_SO_REUSEADDR},
        {13, 521, 34},
    };
    for (const Entry& entry : kOptions)
        if (entry.level == level && entry.option == option) return entry.kit;
    return -1;
}

// The caller's address is never modified. The result points either to it or into `copy`, so `copy`
// must live until the kit call is done.
const void* AddressToKit(const void* address, int& length, uint8_t (&copy)[128]) {
    // With a length of 0 to 2 there is nothing beyond a family to pass on, so the address goes
    // through untranslated.
    if (address == nullptr || (length >= 0 && length <= 2)) return address;
    // A negative length is the kit's to refuse: only the family is read.
    if (length > static_cast<int>(sizeof copy)) length = sizeof copy;
    std::memset(copy, 0, sizeof copy);
    // With a negative length two bytes are still read, so the address must have at least those;
    // the length itself stays negative.
    std::memcpy(copy, address, length < 0 ? 2 : static_cast<size_t>(length));
    uint16_t family;
    std::memcpy(&family, copy, sizeof family);
    // An unknown family becomes -1 and is stored as 0xFFFF, leaving the refusal to the kit.
    family = static_cast<uint16_t>(FamilyToKit(family));
    std::memcpy(copy, &family, sizeof family);
    return copy;
}

// Works in place, so a non-null address must have at least two writable bytes, and it must run
// once per filled address: a second pass would translate a number that is already public.
void AddressFromKit(void* address) {
    if (address == nullptr) return;
    uint16_t family;
    std::memcpy(&family, address, sizeof family);
    family = static_cast<uint16_t>(FamilyFromKit(family));
    std::memcpy(address, &family, sizeof family);
}

// Must follow the failed call on the same thread, before another kit call can replace the last
// error.
void KitFailure(kelerr::Status& status, const kelerr::SourceLocation& location) {
    const char* file = nullptr;
    int line = 0;
    const int error = nFusion::getlasterror(&file, &line);
    const int32_t code = KitErrorToStatus(error, true);
    if (code == 0) return;
    // When the status does not take the code, nothing is appended, so the details of a foreign
    // error are not attached to it.
    if (!status.SetCodeWithLocation(code, location)) return;
    const char* text = fclStrerror(error);
    char* position = status.AppendObject(status.ReserveJson(2), "internal_error");
    position = status.AppendInt(position, "code", error);
    position = status.AppendString(position, "string", text != nullptr ? text : "");
    position = status.AppendString(position, "api", "ipstack");
    // This file and line come from the kit's error record and are separate from `location`, which
    // names the calling code.
    position = status.AppendString(position, "file", file != nullptr ? file : "");
    status.AppendInt(position, "line", line);
}

}  // namespace nKELVRNIPSTACK_23_8::FusionNumbers
