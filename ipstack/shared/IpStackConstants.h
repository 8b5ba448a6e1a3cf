#pragma once
// Constants shared by the client library, the stack process and the daemon:
// the host stack's reserved name, the prefix of every stack's IPC name and
// the address patterns (ECMAScript, matched against the whole text).

namespace nKELVRNIPSTACK_LIB_23_8 {

// Reserved name of the host operating system's own IP stack.
inline constexpr const char kHostStackName[] = "__OsIpStack__";
// Prefix of every stack process's IPC name and of unique names.
inline constexpr const char kIpcNamePrefix[] = "kelvrnipstack:";

// A dotted IPv4 address: four numbers 0 to 255 without leading zeros.
inline constexpr const char kIpv4Pattern[] = R"(^((25[0-5]|(2[0-4]|1[0-9]|[1-9]|)[0-9])(\.(?!$)|$)){4}$)";

// The IPv6 address forms without the closing anchor: full and compressed,
// either case, the last 32 bits also as a dotted IPv4 address, no zone.
#define KELVRNIPSTACK_IPV6_ADDRESS_BODY                                                                          \
    R"re(^((([0-9A-Fa-f]{1,4}:){7}([0-9A-Fa-f]{1,4}|:))|(([0-9A-Fa-f]{1,4}:){6}(:[0-9A-Fa-f]{1,4}|((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3})|:))|(([0-9A-Fa-f]{1,4}:){5}(((:[0-9A-Fa-f]{1,4}){1,2})|:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3})|:))|(([0-9A-Fa-f]{1,4}:){4}(((:[0-9A-Fa-f]{1,4}){1,3})|((:[0-9A-Fa-f]{1,4})?:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}))|:))|(([0-9A-Fa-f]{1,4}:){3}(((:[0-9A-Fa-f]{1,4}){1,4})|((:[0-9A-Fa-f]{1,4}){0,2}:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}))|:))|(([0-9A-Fa-f]{1,4}:){2}(((:[0-9A-Fa-f]{1,4}){1,5})|((:[0-9A-Fa-f]{1,4}){0,3}:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}))|:))|(([0-9A-Fa-f]{1,4}:){1}(((:[0-9A-Fa-f]{1,4}){1,6})|((:[0-9A-Fa-f]{1,4}){0,4}:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}))|:))|(:(((:[0-9A-Fa-f]{1,4}){1,7})|((:[0-9A-Fa-f]{1,4}){0,5}:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}))|:))))re"

// An IPv6 address.
inline constexpr const char kIpv6Pattern[] = KELVRNIPSTACK_IPV6_ADDRESS_BODY "$";
// An IPv6 address, a slash and a prefix length 0 to 128 without leading zeros.
inline constexpr const char kIpv6PrefixPattern[] = KELVRNIPSTACK_IPV6_ADDRESS_BODY R"((\/(12[0-8]|1[01][0-9]|[1-9]?[0-9]))$)";

#undef KELVRNIPSTACK_IPV6_ADDRESS_BODY

}  // namespace nKELVRNIPSTACK_LIB_23_8
