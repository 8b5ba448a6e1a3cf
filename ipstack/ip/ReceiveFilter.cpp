/*
 * Decides which Ethernet frames a port's receive object gets. Join and leave operations change the
 * group set, the expression is built from that set and the interface's MAC, and the result is
 * compiled and written as the port's filter program. Nothing is kept here between calls: after a
 * change to the set, the caller has to build and write the filter again.
 */
#include "ipstack/ip/ReceiveFilter.h"

#include <cstdio>
#include <limits>

#include "ipstack/ip/DeviceRequest.h"
#include "ipstack/ip/tPcapFilterCompiler.h"
#include "ipstack/shared/IpStackLocation.h"
#include "kelvornProperties.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

// Bytes joined by ":", each printed with `format`.
std::string MacText(const tMacBytes& mac, const char* format) {
    std::string text;
    for (size_t i = 0; i < mac.size(); ++i) {
        // Two hex digits and the terminator. With "%x" the byte 0A prints as "a", with "%02x" as
        // "0a".
        char byte[3];
        std::snprintf(byte, sizeof byte, format, unsigned(mac[i]));
        if (i != 0) text += ':';
        text += byte;
    }
    return text;
}

}  // namespace

void UpdateMulticastSet(tMulticastSet& groups, const tMacBytes& group, uint32_t operation) {
    if (operation == kMulticastJoin)
        groups.insert(group);
    else if (operation == kMulticastLeave)
        groups.erase(group);
}

std::string ReceiveFilterExpression(const tMacBytes& mac, const tMulticastSet& groups) {
    std::string expression = "(ether dst " + MacText(mac, "%x") + " || ether broadcast";
    // Without groups the whole clause is left out, because empty parentheses would not compile.
    if (!groups.empty()) {
        expression += " || (ether multicast && (";
        bool first = true;
        for (const tMacBytes& group : groups) {
            if (!first) expression += " || ";
            first = false;
            expression += "ether dst " + MacText(group, "%02x");
        }
        expression += "))";
    }
    expression += ")";
    return expression;
}

void WriteReceiveFilter(kelvrnhm_ae_1_0::iInterfaceProxy_ae* proxy, uint32_t port, uint32_t receiveHandle,
                        const std::string& expression) {
    const tPcapFilterCompiler compiled(expression);
    const std::vector<uint8_t>& program = compiled.Program();
    // SetProperty takes a 32-bit length, so a larger program is refused rather than cut by the
    // cast below.
    if (program.size() > std::numeric_limits<uint32_t>::max()) {
        kelerr::Status status;
        status.SetCodeWithLocation(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
        throw kelerr::Exception(std::move(status));
    }
    KEL_DEVICE_REQUEST(proxy, [&](kelvrnhm_ae_1_0::iInterfaceProxy_ae& p, kelvrnhm_ae_1_0::tDriverStatus& s) {
        p.SetProperty(port, receiveHandle, qvPropSession_EnetFrameFilterProgram, program.data(),
                      uint32_t(program.size()), s);
    }).ThrowIfFailed();
}

}  // namespace nKELVRNIPSTACK_23_8
