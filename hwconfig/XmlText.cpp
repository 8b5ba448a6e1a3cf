/*
 * Replaces special characters one at a time, so the ampersands it inserts are not escaped again.
 */
#include "hwconfig/XmlText.h"

namespace kelvrnhc {

std::string EscapeAttribute(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        // An XML parser turns literal white-space controls in attribute values into spaces;
        // references keep them.
        case '\t': escaped += "&#9;"; break;
        case '\n': escaped += "&#10;"; break;
        case '\r': escaped += "&#13;"; break;
        default: escaped += c; break;
        }
    }
    return escaped;
}

}  // namespace kelvrnhc
