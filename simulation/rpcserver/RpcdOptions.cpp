/*
 * Turns the argument list into tOptions in one pass, then checks the result as a whole. Values are
 * parsed strictly, and the first problem ends parsing with a reason in `error`. The checks on the
 * address and on switches that exclude each other come after the loop, so the order of arguments
 * does not matter.
 */
#include "simulation/rpcserver/RpcdOptions.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kelrpcd {

namespace {

bool ParseNumber(const char* text, uint32_t& value) {
    // strtoul itself would skip leading blanks and accept a sign, turning "-1" into a huge number;
    // requiring a digit first rules that out, along with empty text.
    if (text == nullptr || *text < '0' || *text > '9') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long number = std::strtoul(text, &end, 10);
    // Rejects a value too large for unsigned long, trailing text as in "12x", and, where long has
    // 64 bits, anything above 4294967295.
    if (errno != 0 || *end != '\0' || number > UINT32_MAX) return false;
    value = static_cast<uint32_t>(number);
    return true;
}

// "23.8" gives 23 and 8. "23" fails for want of a dot, and "23.8.1" because the second part,
// "8.1", is not a plain number. `major` may already be written when the minor part fails.
bool ParseVersion(const char* text, uint32_t& major, uint32_t& minor) {
    const char* dot = text == nullptr ? nullptr : std::strchr(text, '.');
    if (dot == nullptr) return false;
    const std::string first(text, dot);
    return ParseNumber(first.c_str(), major) && ParseNumber(dot + 1, minor);
}

bool IsLoopback(const std::string& address) {
    in_addr parsed{};
    return ::inet_pton(AF_INET, address.c_str(), &parsed) == 1 && (ntohl(parsed.s_addr) >> 24) == 127;
}

}  // namespace

const char* Usage() {
    return "usage: kelsim-rpcd ADDRESS [--version MAJOR.MINOR] [--faults-after N] [--other-call-first]\n"
           "                   [--header-version N] [--big-endian | --short-header] [--fault CODE]\n"
           "                   [--array-overflow] [--short-body] [--delay MS] [--close-after N]\n"
           "                   [--lookup-no-port | --lookup-port-key]\n"
           "Serves the remote API on the loopback ADDRESS (127.x.y.z) until SIGINT or SIGTERM.\n";
}

// On false, `options` may hold the values parsed so far and should not be used. A repeated switch
// overwrites the earlier value.
bool ParseOptions(int argc, char** argv, tOptions& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Null after the last argument; both parsers refuse null, so a switch missing its value
        // ends as a bad value.
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = true;
        if (arg == "--version") {
            ok = ParseVersion(next, options.versionMajor, options.versionMinor);
            ++i;
        } else if (arg == "--faults-after") {
            ok = ParseNumber(next, options.faultsAfter);
            ++i;
        } else if (arg == "--header-version") {
            ok = ParseNumber(next, options.headerVersion);
            ++i;
        } else if (arg == "--fault") {
            // Zero is refused because Answer takes faultCode 0 to mean that no fault is forced.
            ok = ParseNumber(next, options.faultCode) && options.faultCode != 0;
            ++i;
        } else if (arg == "--delay") {
            ok = ParseNumber(next, options.delayMs);
            ++i;
        } else if (arg == "--close-after") {
            ok = ParseNumber(next, options.closeAfter);
            ++i;
        } else if (arg == "--other-call-first") {
            options.otherCallFirst = true;
        } else if (arg == "--big-endian") {
            options.bigEndian = true;
        } else if (arg == "--short-header") {
            options.shortHeader = true;
        } else if (arg == "--array-overflow") {
            options.arrayOverflow = true;
        } else if (arg == "--short-body") {
            options.shortBody = true;
        } else if (arg == "--lookup-no-port") {
            options.lookupNoPort = true;
        } else if (arg == "--lookup-port-key") {
            options.lookupPortKey = true;
        } else if (!arg.empty() && arg[0] != '-' && options.address.empty()) {
            // Only the first argument without a dash becomes the address; a second one falls
            // through to the unknown-argument error.
            options.address = arg;
        } else {
            error = "unknown argument \"" + arg + "\"";
            return false;
        }
        // `arg` is a copy of the switch's name, so the message names the switch even though `i`
        // has moved on to its value.
        if (!ok) {
            error = "bad value for " + arg;
            return false;
        }
    }
    if (options.address.empty()) {
        error = "no address given";
        return false;
    }
    if (!IsLoopback(options.address)) {
        error = "\"" + options.address + "\" is not a loopback address (127.x.y.z)";
        return false;
    }
    if (options.bigEndian && options.shortHeader) {
        error = "--big-endian and --short-header exclude each other (the short form has no data representation)";
        return false;
    }
    if (options.lookupNoPort && options.lookupPortKey) {
        error = "--lookup-no-port and --lookup-port-key exclude each other";
        return false;
    }
    return true;
}

}  // namespace kelrpcd
