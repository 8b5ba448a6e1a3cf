/*
 * Checks alias texts before they are used and prepares them for the XML file. The check functions
 * throw at the first broken rule and change nothing, while the comparison, escaping and target
 * helpers only compute a result. No state is kept, so the functions can be called in any order.
 */
#include "database/alias/AliasRules.h"

#include <cstring>
#include <strings.h>

#include "database/alias/AliasError.h"
#include "kelvornStatus.h"

namespace kelvorndb::alias {

namespace {

bool isAsciiAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

void checkAliasName(const std::string& name) {
    if (name.empty()) throwAliasError(kelvornErrNullPointer);
    const char first = name.front();
    if (!isAsciiAlnum(first) && first != '-' && first != '_') throwAliasError(kelvornErrAliasNameRule);
    if (name.back() == ' ') throwAliasError(kelvornErrAliasNameRule);
    // Starts at 1 because the first character has already passed the stricter test above. Bytes
    // from 0x80 up fail whether char is signed (negative, below 0x20) or unsigned (above 0x7E).
    for (std::size_t i = 1; i < name.size(); ++i) {
        const char c = name[i];
        if (c < 0x20 || c > 0x7E || std::strchr("\"*/:<>?\\|,.", c)) throwAliasError(kelvornErrAliasNameRule);
    }
}

void checkAliasFilePath(const std::string& path) {
    if (path.empty()) throwAliasError(kelvornErrNullPointer);
    const char first = path.front();
    if (!isAsciiAlnum(first) && first != '/' && first != '\\' && first != '_') throwAliasError(kelvornErrAliasPathRule);
    if (path.find(',') != std::string::npos) throwAliasError(kelvornErrAliasPathRule);
    // Control characters do not survive the alias file (XML refuses most of
    // them and turns tabs and line ends into spaces).
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7F) throwAliasError(kelvornErrAliasPathRule);
}

std::string checkAliasFileType(const std::string& path) {
    std::string extension;
    // Only the text after the last dot counts: "net.v2.dbc" gives "DBC". A path without a dot
    // leaves the extension empty, which matches no known type and throws.
    if (std::size_t dot = path.rfind('.'); dot != std::string::npos) extension = path.substr(dot + 1);
    for (char& c : extension)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const char* known : {"XML", "LDF", "DBC", "KCD", "ARXML"})
        if (extension == known) return extension;
    throwAliasError(kelvornErrFileOpen);
}

bool equalsIgnoreCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string escapeAliasText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Each input byte is looked at once, so the '&' of an inserted entity is not escaped
        // again: "A&B" becomes "A&amp;B".
        switch (c) {
            case '"': out += "&quot;"; break;
            case '&': out += "&amp;"; break;
            case '\'': out += "&apos;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c; break;
        }
    }
    return out;
}

bool isLocalTarget(const char* target) {
    if (!target) return true;
    const char* host = target;
    if (const char* at = std::strchr(target, '@')) host = at + 1;
    // The whole rest must match, so "user@localhost" is local but "localhost:80" is not.
    return *host == '\0' || std::strcmp(host, "localhost") == 0 || std::strcmp(host, "127.0.0.1") == 0;
}

}  // namespace kelvorndb::alias
