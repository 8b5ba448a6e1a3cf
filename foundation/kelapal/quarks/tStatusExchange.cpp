#include "foundation/kelapal/quarks/tStatusExchange.h"

#include <cstring>

#include "foundation/status/kelerrStatus.h"

namespace nKELAPAL000 {

namespace {

// Unescaped string member `key` of a detail into `out` (at least
// `maxRaw` + 1 bytes), reading at most the last `maxRaw` raw characters
// when `keepTail`, else the first ones. Empty when absent.
void ReadMember(const char* json, const char* key, char* out, size_t maxRaw, bool keepTail) {
    out[0] = '\0';
    size_t length = 0;
    const char* raw = kelerrJson_GetString(kelerrJson_FindMember(json, key), nullptr, &length, nullptr);
    if (raw == nullptr) return;
    if (length > maxRaw) {
        if (keepTail) {
            raw += length - maxRaw;
            length = maxRaw;
            // Do not start inside an escape.
            while (length > 0 && *raw == '\\') {
                ++raw;
                --length;
            }
        } else {
            length = maxRaw;
        }
    }
    // A cut escape ends the copy; the bytes before it stay.
    kelerrJson_Unescape(raw, length, out);
}

}  // namespace

void CopyKelerrStatusToApal(const kelerr::Status& from, tStatus& to) {
    if (from.code == 0) return;
    const char* json = from.GetJson();
    // Escapes take up to 6 raw characters per byte.
    constexpr size_t kComponentRaw = tStatus::kComponentChars * 6;
    char component[kComponentRaw + 1];
    char file[tStatus::kFileChars + 1];
    ReadMember(json, "component", component, kComponentRaw, false);
    ReadMember(json, "file", file, tStatus::kFileChars, true);
    const int line = kelerrJson_GetInt(kelerrJson_FindMember(json, "line"), 0, nullptr);
    to.SetCode(from.code, component, file, static_cast<uint64_t>(line));
}

void CopyApalStatusToKelerr(const tStatus& from, kelerr::Status& to) {
    if (from.code == 0) return;
    if (!to.SetCode(static_cast<int32_t>(from.code))) return;
    if (!from.IsFullForm()) return;
    // The fields may fill their arrays without a NUL.
    char file[sizeof from.file + 1] = {};
    char component[sizeof from.component + 1] = {};
    std::memcpy(file, from.file, sizeof from.file);
    std::memcpy(component, from.component, sizeof from.component);
    char* position = to.ReserveJson(0);
    if (file[0] != '\0') position = to.AppendString(position, "file", file);
    position = to.AppendULong(position, "line", static_cast<unsigned long>(from.line));
    if (component[0] != '\0') to.AppendString(position, "component", component);
}

}  // namespace nKELAPAL000
