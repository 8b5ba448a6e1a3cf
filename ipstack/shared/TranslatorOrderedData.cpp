#include "ipstack/shared/TranslatorOrderedData.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

// The value of a member of "translator_info", or null. Looked up afresh
// each time: every write may move the buffer.
char* TranslatorInfoMember(kelerr::Status& status, const char* member) {
    char* info = kelerrJson_FindMember(status.json, "translator_info");
    return info != nullptr ? kelerrJson_FindMember(info, member) : nullptr;
}

// The closing brace of "translator_info", opened when missing; null when
// the member holds something else than an object.
char* TranslatorInfoEnd(kelerr::Status& status) {
    char* info = kelerrJson_FindMember(status.json, "translator_info");
    if (info == nullptr) return status.AppendObject(status.ReserveJson(0), "translator_info");
    return *info == '{' ? kelerrJson_FindEnd(info) : nullptr;
}

bool NamesTranslator(const char* value, const char* translatorName) {
    size_t length = 0;
    const char* raw = kelerrJson_GetString(value, nullptr, &length, nullptr);
    return raw != nullptr && kelerrJson_KeyEquals(translatorName, raw, length);
}

}  // namespace

char* openTranslatorOrderedData(kelerr::Status& status, const char* translatorName) {
    char* top = status.ReserveJson(0);
    if (top == nullptr || translatorName == nullptr) return nullptr;
    char* infoEnd = nullptr;
    if (const char* translator = kelerrJson_FindMember(status.json, "translator")) {
        if (!NamesTranslator(translator, translatorName)) return nullptr;
        infoEnd = TranslatorInfoEnd(status);
    } else {
        infoEnd = status.AppendObject(status.AppendString(top, "translator", translatorName), "translator_info");
    }
    if (infoEnd == nullptr) return nullptr;
    if (char* orderedData = TranslatorInfoMember(status, "ordered_data")) {
        return *orderedData == '[' ? kelerrJson_FindEnd(orderedData) : nullptr;
    }
    // Members the info object already has are kept, not written twice.
    const bool hasDebugFlag = TranslatorInfoMember(status, "is_debug") != nullptr;
    const bool hasVersion = TranslatorInfoMember(status, "version") != nullptr;
    char* position = infoEnd;
    if (!hasDebugFlag) position = status.AppendString(position, "is_debug", "0");
    if (!hasVersion) position = status.AppendInt(position, "version", 1);
    return status.AppendArray(position, "ordered_data");
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
