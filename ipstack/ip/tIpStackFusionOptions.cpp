// The kit stack's socket options, select over descriptor sets and name
// resolution.
#include <algorithm>
#include <cstring>
#include <limits>

#include "ipstack/ip/FusionHelpers.h"
#include "ipstack/ip/FusionNumbers.h"
#include "ipstack/ip/tIpStackFusion.h"
#include "ipstack/tcpip/sockets.h"

namespace nKELVRNIPSTACK_23_8 {

using namespace FusionNumbers;

namespace {

constexpr int kIpLevel = 0;
constexpr int kIpMulticastTtl = 6;
constexpr int kSocketLevel = 13;
// Longer than every option's value.
constexpr int kWholeOptionLength = 64;
// Also bounds the count a caller may pass in. Descriptor 1025 lies in word 32, bit 1, so the kit
// set has to hold at least 33 words.
constexpr uint32_t kMaxSetEntries = 1026;  // descriptors 0..1025 are reported back
// Seconds above 4294967295 are refused by select before the kit sees them.
constexpr int64_t kMaxTimeoutSeconds = std::numeric_limits<uint32_t>::max();

[[noreturn]] void Throw(int32_t code, const kelerr::SourceLocation& location) {
    kelerr::Status status;
    status.SetCodeWithLocation(code, location);
    throw kelerr::Exception(std::move(status));
}

// The kit set of a public set; the width grows to the largest socket + 1.
void FillKitFdSet(const tDescriptorSet& set, fns_fd_set& kit, int& width) {
    // The loop only sets bits, so the set must start out empty.
    std::memset(&kit, 0, sizeof kit);
    // The count is the caller's and is checked against the vector too, or the loop would read past
    // its end.
    if (set.count > kMaxSetEntries || set.count > set.sockets.size())
        Throw(kelvrnipstackErrSocketInvalid, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrSocketInvalid));
    for (uint32_t i = 0; i < set.count; ++i) {
        const int32_t s = set.sockets[i];
        // Beyond the kit set nothing could be written or reported.
        if (s < 0 || s >= static_cast<int32_t>(FNS_FD_SETSIZE))
            Throw(kelvrnipstackErrSocketInvalid, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrSocketInvalid));
        // Socket 37 is bit 5 of word 1.
        kit.fds_bits[s / 32] |= 1u << (s % 32);
        // The width is shared by all sets of one select call: sockets 3 and 37 in different sets
        // give 38.
        if (s + 1 > width) width = s + 1;
    }
}

// Rewrites the set with the sockets whose bits are set, in ascending order. Only count tells how
// many are valid: the vector is not shortened, so old entries remain behind it.
void ReadKitFdSet(const fns_fd_set& kit, tDescriptorSet& set) {
    set.count = 0;
    for (uint32_t s = 0; s < kMaxSetEntries; ++s) {
        if ((kit.fds_bits[s / 32] & (1u << (s % 32))) == 0) continue;
        if (set.count < set.sockets.size()) set.sockets[set.count] = static_cast<int32_t>(s);
        else set.sockets.push_back(static_cast<int32_t>(s));
        ++set.count;
    }
}

// Normalises a value the kit left, by the length it left.
void NormaliseOption(int level, int option, void* value, const int* length) {
    // Options of other levels pass unchanged. The values are copied in and out because the buffer
    // has no promised alignment.
    if (value == nullptr || length == nullptr || level != kSocketLevel) return;
    int32_t word;
    // A value read for a shorter buffer comes in a larger one: at least its size.
    if (option == 262 && *length >= 4) {
        std::memcpy(&word, value, sizeof word);
        // The value is a kit error number, and callers expect the stack's own numbering.
        word = KitErrorToStatus(word, false);
        std::memcpy(value, &word, sizeof word);
    } else if ((option == 263 && *length >= 8) || (option == 264 && *length >= 4)) {
        // Turns any non-zero flag into 1. For option 263 this is the first of two words; the
        // second stays as the kit left it.
        std::memcpy(&word, value, sizeof word);
        word = word != 0 ? 1 : 0;
        std::memcpy(value, &word, sizeof word);
    }
}

}  // namespace

// Translates level and option, and rebuilds the value where the kit's layout differs. The cases
// are told apart by the public numbers and the exact length; a value of another length goes to the
// kit as it is, and the kit decides on it.
int tIpStackFusion::setsockopt(int s, int level, int optname, const void* optval, int optlen,
                               kelerr::Status& status) {
    const int kitLevel = LevelToKit(level);
    const int kitOption = OptionToKit(level, optname);
    // Declared outside the branches because value may point into it until the kit call returns.
    uint8_t converted[12];
    const void* value = optval;
    int length = optlen;
    if (optval != nullptr && level == kIpLevel && (optname == 3 || optname == 4) && optlen == 12) {
        // The first 8 of the 12 bytes are what the kit takes; the last 4 are dropped.
        std::memcpy(converted, optval, 8);
        value = converted;
        length = 8;
    } else if (optval != nullptr && level == kIpLevel && optname == 5 && optlen == 12) {
        // Here the kit gets only the middle word, bytes 4 to 7.
        std::memcpy(converted, static_cast<const uint8_t*>(optval) + 4, 4);
        value = converted;
        length = 4;
    } else if (optval != nullptr && level == kSocketLevel && optname == 263 && optlen == 8) {
        int32_t linger[2];
        std::memcpy(linger, optval, sizeof linger);
        // The flag becomes 0 or 1 and the second word is capped, so {5, 70000} goes out as {1,
        // 65535}. The length stays 8.
        linger[0] = linger[0] != 0 ? 1 : 0;
        if (linger[1] >= 65535) linger[1] = 65535;
        std::memcpy(converted, linger, sizeof linger);
        value = converted;
    }
    const int result = nFusion::setsockopt(s, kitLevel, kitOption, value, length);
    if (result == -1) KitFailure(status, KIT_CALL_LOCATION());
    return result;
}

// Passes the charge as a socket option in the kit's own numbers, so nothing is translated. The
// result is dropped on purpose.
void tIpStackFusion::ChargeConnection(int s, uint32_t owner, int leftovers, int together) {
    // A socket closed meanwhile has nothing to charge.
    const fns_charge charge{owner, leftovers, together};
    nFusion::setsockopt(s, FNS_SOL_SOCKET, FNS_SO_CHARGE, &charge, sizeof charge);
}

int tIpStackFusion::getsockopt(int s, int level, int optname, void* optval, int* optlen, kelerr::Status& status) {
    int none = 0;
    if (optval == nullptr && optlen == nullptr) optlen = &none;  // a request for no bytes
    // Arguments that cannot be served go to the kit unchanged, so the error comes from the kit and
    // its result is returned as it is.
    if (optlen == nullptr || *optlen < 0 || (optval == nullptr && *optlen > 0)) {
        const int result = nFusion::getsockopt(s, LevelToKit(level), OptionToKit(level, optname), optval, optlen);
        if (result == -1) KitFailure(status, KIT_CALL_LOCATION());
        return result;
    }
    // The value is read whole; a shorter buffer gets its first bytes, as on Linux.
    alignas(int32_t) uint8_t whole[kWholeOptionLength] = {};
    // Goes in as the room in whole and comes back as the length the kit wrote.
    int length = sizeof whole;
    const int result = nFusion::getsockopt(s, LevelToKit(level), OptionToKit(level, optname), whole, &length);
    if (result == -1) {
        KitFailure(status, KIT_CALL_LOCATION());
        return result;
    }
    // Keeps the later copy inside whole, whatever length the kit reports.
    length = std::clamp(length, 0, static_cast<int>(sizeof whole));
    // Must come before the value is cut to the caller's size, or a short buffer would get bytes of
    // the unconverted value.
    NormaliseOption(level, optname, whole, &length);
    int32_t word;
    std::memcpy(&word, whole, sizeof word);
    // Linux hands an IP-level integer below 256 read into fewer than its 4
    // bytes over as one byte.
    if (level == kIpLevel && optname == kIpMulticastTtl && *optlen > 0 && *optlen < 4 && word >= 0 && word <= 255)
        length = 1;
    *optlen = std::min(*optlen, length);
    // *optlen is now the smaller of the caller's room and the value's length: a 4-byte value gives
    // 2 bytes to a buffer of 2 and 4 to a buffer of 16. With kIpMulticastTtl at 32, a buffer of 2
    // gets 1 byte.
    if (*optlen > 0) std::memcpy(optval, whole, static_cast<size_t>(*optlen));
    return result;
}

// Converts the sets to the kit's bit form, waits, and writes the ready sockets back over the
// caller's sets. A caller that wants to wait again has to fill its sets anew. A bad socket or
// timeout throws; a failed kit call is reported through status.
int tIpStackFusion::select(tDescriptorSet* readfds, tDescriptorSet* writefds, tDescriptorSet* exceptfds,
                           const qvtimeval* timeout, kelerr::Status& status) {
    // An entry is filled only when its public set exists, so each later use repeats the same null
    // test.
    fns_fd_set kitSets[3];
    tDescriptorSet* sets[3] = {readfds, writefds, exceptfds};
    int width = 0;
    for (int i = 0; i < 3; ++i)
        if (sets[i] != nullptr) FillKitFdSet(*sets[i], kitSets[i], width);
    fclTimeval kitTimeout{};
    if (timeout != nullptr) {
        if (timeout->tv_sec < 0 || timeout->tv_sec > kMaxTimeoutSeconds)
            Throw(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
        kitTimeout = {timeout->tv_sec, timeout->tv_usec};
    }
    // A null set is not watched, and a null timeout waits without limit, as in BSD select.
    const int result = nFusion::select(width, readfds != nullptr ? &kitSets[0] : nullptr,
                                       writefds != nullptr ? &kitSets[1] : nullptr,
                                       exceptfds != nullptr ? &kitSets[2] : nullptr,
                                       timeout != nullptr ? &kitTimeout : nullptr);
    if (result == -1) KitFailure(status, KIT_CALL_LOCATION());
    // Done after a failed call as well, so the caller's sets then hold what the kit left.
    for (int i = 0; i < 3; ++i)
        if (sets[i] != nullptr) ReadKitFdSet(kitSets[i], *sets[i]);
    return result;
}

// Looks the name up in the kit and rebuilds the list in the public numbering. When the kit returns
// no list, result keeps its former value, so callers must go by the returned code.
int tIpStackFusion::getaddrinfo(const char* node, const char* service, const qvaddrinfo* hints,
                                std::unique_ptr<tAddrinfoCAdapter>& result) {
    fnsAddrInfo kitHints{};
    if (hints != nullptr) {
        kitHints.ai_flags = hints->ai_flags;
        kitHints.ai_family = FamilyToKit(hints->ai_family);
        // Zero means no preference and is not a socket type, so it bypasses the translation.
        kitHints.ai_socktype = hints->ai_socktype == 0 ? 0 : SocketTypeToKit(hints->ai_socktype);
        kitHints.ai_protocol = ProtocolToKit(hints->ai_protocol);
    }
    fnsAddrInfo* raw = nullptr;
    const int kitResult = fnsGetAddrInfo(node, service, &kitHints, &raw);
    // Frees the kit's list on every way out, also when building the adapter throws.
    struct Free {
        fnsAddrInfo* list;
        ~Free() {
            if (list != nullptr) fnsFreeAddrInfo(list);
        }
    } release{raw};
    if (raw != nullptr) {
        // The adapter takes the number of entries when it is made, hence a first pass just to
        // count.
        uint64_t count = 0;
        for (const fnsAddrInfo* entry = raw; entry != nullptr; entry = entry->ai_next) ++count;
        auto adapter = std::make_unique<tAddrinfoCAdapter>(count);
        for (fnsAddrInfo* entry = raw; entry != nullptr; entry = entry->ai_next) {
            // Converted in place, so it has to happen before Append is given the address.
            if (entry->ai_addr != nullptr && entry->ai_addrlen >= 2) AddressFromKit(entry->ai_addr);
            adapter->Append(entry->ai_flags, FamilyFromKit(entry->ai_family), SocketTypeFromKit(entry->ai_socktype),
                            ProtocolFromKit(entry->ai_protocol), static_cast<uint32_t>(entry->ai_addrlen),
                            entry->ai_addr, entry->ai_canonname);
        }
        result = std::move(adapter);
    }
    return ResolverErrorToStatus(kitResult, false);
}

}  // namespace nKELVRNIPSTACK_23_8
