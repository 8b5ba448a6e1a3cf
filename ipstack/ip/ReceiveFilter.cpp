#include "ipstack/ip/ReceiveFilter.h"

#include <cstdio>

namespace nKELVRNIPSTACK_23_8 {

namespace {

// Bytes joined by ":", each printed with `format`.
std::string MacText(const tMacBytes& mac, const char* format) {
    std::string text;
    for (size_t i = 0; i < mac.size(); ++i) {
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

}  // namespace nKELVRNIPSTACK_23_8
