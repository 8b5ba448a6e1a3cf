/*
 * Turns property bags into JSON and text into property values, choosing the typed getter or setter
 * by the kind that GetTagType reports. BagJson collects the tags first and then has ValueJson
 * render each value; one that cannot be read becomes an {"hr":...} object in its place, so the
 * other tags still appear. SetFromText parses the whole text before it changes the bag, so text
 * that does not parse leaves the old value.
 */
#include "simulation/sysconfighost/BagJson.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "simulation/sysconfighost/HostText.h"

namespace kelsimsysconfig {

namespace {

std::string GuidText(const GUID& g) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return text;
}

bool ParseGuid(const std::string& text, GUID& g) {
    unsigned d1 = 0, d2 = 0, d3 = 0, b[8] = {};
    int used = 0;
    const int n = std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%n", &d1, &d2, &d3, &b[0],
                              &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &used);
    // %n is not counted in the result and is reached only past the closing brace: without the
    // brace n is still 11 but used stays 0. Text after the brace makes used smaller than the size.
    if (n != 11 || size_t(used) != text.size()) return false;
    g.Data1 = d1;
    g.Data2 = uint16_t(d2);
    g.Data3 = uint16_t(d3);
    for (int i = 0; i < 8; ++i) g.Data4[i] = uint8_t(b[i]);
    return true;
}

bool ParseSigned(const std::string& text, int64_t& value, int64_t low, int64_t high) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    // Base 0 takes "0x10" as 16 and "010" as octal 8. Overflow shows in errno, which is why it is
    // cleared first; value is left alone on failure.
    const long long parsed = std::strtoll(text.c_str(), &end, 0);
    if (errno || *end || parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

std::string NumberText(double value) {
    // JSON has no number for these, so they become strings, which strtod in SetFromText reads
    // back.
    if (!std::isfinite(value)) return Quote(std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf");
    char text[40];
    // 17 digits are enough to read the same double back: 0.1 prints as 0.10000000000000001.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string ValueJson(IwzSysPropertyBag4* bag, uint32_t tag) {
    int32_t kind = 0;
    HRESULT result = bag->GetTagType(tag, &kind);
    if (result != S_OK) return "{\"hr\":" + Quote(Hex(uint32_t(result))) + "}";
    switch (kind) {
    case kPropertyBool: {
        int32_t v = 0;
        result = bag->GetBool(tag, &v);
        if (result == S_OK) return v ? "true" : "false";
        break;
    }
    case kPropertyInt: {
        int32_t v = 0;
        result = bag->GetInt(tag, &v);
        if (result == S_OK) return std::to_string(v);
        break;
    }
    case kPropertyUInt: {
        uint32_t v = 0;
        result = bag->GetUInt(tag, &v);
        if (result == S_OK) return std::to_string(v);
        break;
    }
    case kPropertyDouble: {
        double v = 0;
        result = bag->GetDouble(tag, &v);
        if (result == S_OK) return NumberText(v);
        break;
    }
    case kPropertyGuid: {
        GUID v{};
        result = bag->GetGuid(tag, &v);
        if (result == S_OK) return Quote(GuidText(v));
        break;
    }
    case kPropertyString: {
        wchar_t* v = nullptr;
        result = bag->GetString(tag, &v);
        if (result == S_OK) return v ? Quote(TakeString(v)) : "null";
        break;
    }
    case kPropertyTimestamp: {
        wzSysAttrTimestampUTC v{};
        result = bag->GetTimestamp(tag, &v);
        if (result == S_OK)
            return "{\"seconds\":" + std::to_string(v.seconds) + ",\"fraction\":" + std::to_string(v.fraction) + "}";
        break;
    }
    default:
        result = E_FAIL;
    }
    // Reached by a getter that did not return S_OK as well as by a kind not listed above.
    return "{\"hr\":" + Quote(Hex(uint32_t(result))) + "}";
}

}  // namespace

bool ParseUnsigned(const std::string& text, uint32_t& value) {
    int64_t parsed = 0;
    // Parsing in 64 bits with a lower bound of 0 refuses "-1", which an unsigned parse would wrap
    // to a large number.
    if (!ParseSigned(text, parsed, 0, 0xFFFFFFFFll)) return false;
    value = uint32_t(parsed);
    return true;
}

std::string BagJson(IwzSysPropertyBag4* bag) {
    std::vector<uint32_t> tags;
    IwzSysEnumPropertyTag* all = nullptr;
    if (bag->GetAllTags(&all) == S_OK && all) {
        uint32_t chunk[16];
        uint32_t fetched = 0;
        HRESULT result;
        do {
            fetched = 0;
            result = all->Next(16, chunk, &fetched);
            // Appended before result is tested, since the last chunk may come with S_FALSE: 20
            // tags arrive as 16 and then 4. A failed Next that writes no count adds nothing, as
            // fetched was reset.
            tags.insert(tags.end(), chunk, chunk + fetched);
        } while (result == S_OK && fetched > 0);
        all->Release();
    }
    std::string out = "{";
    for (size_t i = 0; i < tags.size(); ++i) {
        if (i) out += ",";
        out += Quote(Hex(tags[i])) + ":" + ValueJson(bag, tags[i]);
    }
    return out + "}";
}

HRESULT SetFromText(IwzSysPropertyBag4* bag, uint32_t tag, const std::string& text) {
    int32_t kind = 0;
    const HRESULT found = bag->GetTagType(tag, &kind);
    if (found != S_OK) return found;
    int64_t number = 0;
    switch (kind) {
    case kPropertyBool:
        if (text == "true" || text == "1") return bag->SetBool(tag, 1);
        if (text == "false" || text == "0") return bag->SetBool(tag, 0);
        return E_INVALIDARG;
    case kPropertyInt:
        if (!ParseSigned(text, number, INT32_MIN, INT32_MAX)) return E_INVALIDARG;
        return bag->SetInt(tag, int32_t(number));
    case kPropertyUInt: {
        uint32_t value = 0;
        if (!ParseUnsigned(text, value)) return E_INVALIDARG;
        return bag->SetUInt(tag, value);
    }
    case kPropertyDouble: {
        errno = 0;
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        // Empty text converts nothing yet leaves *end at the null, hence the separate test;
        // "1e999" overflows and is refused through errno.
        if (text.empty() || errno || *end) return E_INVALIDARG;
        return bag->SetDouble(tag, value);
    }
    case kPropertyGuid: {
        GUID value{};
        if (!ParseGuid(text, value)) return E_INVALIDARG;
        return bag->SetGuid(tag, value);
    }
    case kPropertyString:
        try {
            return bag->SetString(tag, Wide(text).c_str());
        } catch (const std::invalid_argument&) {
            return E_INVALIDARG;
        }
    case kPropertyTimestamp: {
        // Takes one plain integer and leaves the other field 0; the object form that ValueJson
        // prints is refused.
        if (!ParseSigned(text, number, INT64_MIN, INT64_MAX)) return E_INVALIDARG;
        const wzSysAttrTimestampUTC value{0, number};
        return bag->SetTimestamp(tag, &value);
    }
    default:
        return E_FAIL;
    }
}

}  // namespace kelsimsysconfig
