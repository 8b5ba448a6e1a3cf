/*
 * Writes and reads the text form of a binding. With an endpoint, composing puts it in brackets and
 * leaves the object text out; without one the object text leads. Parsing takes both shapes, and
 * port 0 in the result means that no bracket followed the host or that it held 0. The protocol
 * name is copied without being compared with a known one.
 */
#include "remote/rpc/RpcBindingText.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "remote/rpc/RpcCodes.h"

int kelrpc_compose_binding(const char* objectText, const char* protocolSequence, const char* host,
                           const char* endpoint, const char* /*options*/, char** text) {
    if (text == nullptr || protocolSequence == nullptr) return kRpcInvalidArgument;
    if (objectText == nullptr && endpoint == nullptr) return kRpcInvalidArgument;
    const char* hostText = host != nullptr ? host : "localhost";
    std::string composed;
    try {
        // The endpoint wins when both are given, as no object is needed to find a known port.
        if (endpoint == nullptr) {
            composed.append(objectText).append("@").append(protocolSequence).append(":").append(hostText);
        } else {
            composed.append(protocolSequence).append(":").append(hostText).append("[").append(endpoint).append("]");
        }
    } catch (const std::bad_alloc&) {
        return kRpcOutOfMemory;
    }
    char* out = static_cast<char*>(std::malloc(composed.size() + 1));
    if (out == nullptr) return kRpcOutOfMemory;
    std::memcpy(out, composed.c_str(), composed.size() + 1);
    *text = out;
    return kRpcOk;
}

int kelrpc_parse_binding(const char* text, tRpcParsedBinding& parsed) {
    if (text == nullptr) return kRpcInvalidArgument;
    std::string_view rest(text);
    parsed = tRpcParsedBinding{};
    if (const size_t at = rest.find('@'); at != std::string_view::npos) {
        // 127 characters at most, so the field and its ending zero fit a char array of this size.
        if (at >= kRpcBindingFieldSize) return kRpcInvalidArgument;
        parsed.objectText.assign(rest.substr(0, at));
        rest.remove_prefix(at + 1);
    }
    const size_t colon = rest.find(':');
    if (colon == std::string_view::npos || colon >= kRpcBindingFieldSize) return kRpcInvalidArgument;
    parsed.protocolSequence.assign(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);

    const size_t bracket = rest.find('[');
    const std::string_view host = rest.substr(0, bracket);
    if (host.size() >= kRpcBindingFieldSize) return kRpcInvalidArgument;
    parsed.host.assign(host);
    if (bracket == std::string_view::npos) return kRpcOk;

    std::string_view port = rest.substr(bracket + 1);
    uint32_t value = 0;
    size_t digits = 0;
    while (digits < port.size() && port[digits] >= '0' && port[digits] <= '9') {
        value = value * 10 + static_cast<uint32_t>(port[digits] - '0');
        // Checked after each digit, so the value stays at or below 655359 and cannot wrap; "70000"
        // is refused at its fifth digit.
        if (value > 0xFFFF) return kRpcInvalidArgument;
        ++digits;
    }
    // The bracket must close the text: "[80" and "[80]x" are both refused.
    if (digits == 0 || port.substr(digits) != "]") return kRpcInvalidArgument;
    parsed.port = static_cast<uint16_t>(value);
    return kRpcOk;
}
