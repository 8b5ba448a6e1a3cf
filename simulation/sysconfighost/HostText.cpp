/*
 * Moves text between the wide strings of the plug-in interface and the UTF-8 that the host prints,
 * and builds the quoted and hex parts of its JSON lines. The two directions treat bad text
 * differently: output gets a substitute so that a report can go on, while input raises an
 * exception.
 */
#include "simulation/sysconfighost/HostText.h"

#include <cstdio>
#include <stdexcept>

#include "foundation/vbx/core/vbxString.h"
#include "foundation/vbx/core/vbxWideBuffer.h"

namespace kelsimsysconfig {

std::string Utf8(const wchar_t* text) {
    if (!text) return {};
    try {
        const kel::vbx::NarrowString utf8 = kel::vbx::ToUtf8Bytes(kel::vbx::WideString(text));
        return std::string(utf8.c_str(), utf8.Length());
    } catch (...) {
        return "\uFFFD";
    }
}

std::wstring Wide(const std::string& utf8) {
    try {
        // c_str() passes no length, so text after an embedded NUL is dropped.
        const kel::vbx::WideString wide =
            kel::vbx::WideString::FromUtf8Bytes(kel::vbx::NarrowString::FromUtf8(utf8.c_str()));
        return std::wstring(wide.c_str(), wide.Length());
    } catch (...) {
        throw std::invalid_argument("not UTF-8 text: " + utf8);
    }
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string Quote(const std::string& text) {
    std::string out = "\"";
    // The unsigned type matters: byte 0xC3 in a signed char would be -61, pass the test below 0x20
    // and be escaped.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
                out += escaped;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

std::string TakeString(wchar_t*& text) {
    std::string out = Utf8(text);
    // The UTF-8 copy is complete before the buffer goes, and the nulled pointer keeps the caller
    // from freeing it twice.
    kel::vbx::WideBufferFree(text);
    text = nullptr;
    return out;
}

}  // namespace kelsimsysconfig
