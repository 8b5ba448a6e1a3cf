#pragma once
// Text form of a binding: "object@protocol:host" or "protocol:host[port]".
#include <cstdint>
#include <string>

inline constexpr size_t kRpcBindingFieldSize = 128;  // each text field holds at most 127 characters

// Composes a binding text into a new text (release with kelrpc_free_text).
// 87 when `text` or `protocolSequence` is missing or when both `objectText`
// and `endpoint` are; 14 when memory is short. A missing host is written as
// "localhost"; options are ignored.
int kelrpc_compose_binding(const char* objectText, const char* protocolSequence, const char* host,
                           const char* endpoint, const char* options, char** text);

struct tRpcParsedBinding {
    std::string objectText;
    std::string protocolSequence;
    std::string host;
    uint16_t port = 0;
};

// 0, or 87 for a text that cannot be parsed.
int kelrpc_parse_binding(const char* text, tRpcParsedBinding& parsed);
