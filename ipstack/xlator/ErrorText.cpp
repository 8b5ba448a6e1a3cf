/*
 * Turns a status into readable text for a language and environment, and copies such text into
 * fixed-size buffers.
 */
#include "ipstack/xlator/ErrorText.h"

#include <cstring>
#include <exception>

#include "ipstack/api/DebugToggle.h"
#include "ipstack/shared/TranslatorOrderedData.h"
#include "ipstack/xlator/TranslateStatus.h"
#include "ipstack/xlator/Xlator.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

constexpr uint32_t kVizaroEnvironment = 1;

}  // namespace

std::string GetStatusErrorText(const kelerr::Status& status, bool vizaro, uint32_t language, bool debugAllowed) {
    kelerr::Status copy;
    // Work is done on a copy because the debug branch opens an extra data group in it, which must
    // not show up in the caller's status.
    copy.Merge(status);
    // Languages outside 1 to 3 fall back to 0, so 4 gives index 0.
    const uint32_t index = (language >= 1 && language <= 3) ? language : 0;
    const uint32_t locale = kelxlator::MakeLocale(index, vizaro ? kVizaroEnvironment : 0);
    uint32_t flags = kelxlator::kFlagStatic | kelxlator::kFlagDynamic | kelxlator::kFlagNested;
    try {
        if (debugAllowed && IsDebugToggleOn()) {
            openTranslatorOrderedData(copy, kIpStackTranslatorName);
            flags |= kelxlator::kFlagDebug;
        }
        std::string text;
        kelxlator::TranslateStatusToText(copy, locale, flags, text);
        return text;
    } catch (const std::exception&) {
        return "Unknown error " + std::to_string(status.code);
    }
}

bool CopyErrorText(const std::string& text, char* buffer, uint64_t size) noexcept {
    // The size must be at least 1, since size - 1 would wrap at 0. "abc" with size 3 stores "ab"
    // and returns false; with size 4 it fits.
    buffer[size - 1] = '\0';
    const uint64_t room = size - 1;
    const uint64_t copied = text.size() < room ? text.size() : room;
    std::memcpy(buffer, text.data(), copied);
    std::memset(buffer + copied, 0, room - copied);
    return text.size() < size;
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
