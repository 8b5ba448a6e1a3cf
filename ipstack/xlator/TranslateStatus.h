#pragma once
// The translator's entry: the text of a status for a locale word and
// translation flags (Xlator.h), with a chain of fallbacks so that some text
// comes out even when the preferred translator fails.
#include <cstdint>
#include <string>

#include "foundation/kelhtl/kelhtlBasicString.h"

namespace kelerr {
class Status;
}

namespace kelxlator {

class Session;

// Fills `text` with the translation of `status` (empty for code 0). Throws
// kelerr::Exception when no session can be made or every fallback fails;
// `text` is then left as it was.
void TranslateStatusToText(const kelerr::Status& status, uint32_t locale, uint32_t flags, std::string& text);

using StatusFormatter = void (*)(Session& session, const kelerr::Status& status, uint32_t locale, uint32_t flags,
                                 kelhtl::BasicString& text, kelerr::Status& translationStatus);

// Runs `formatter` with the flags, then with fewer flags while it fails;
// the result (or the last error's detail) goes to `text`.
void translateWithFallbacks(Session& session, const kelerr::Status& status, uint32_t locale, uint32_t flags,
                            StatusFormatter formatter, kelhtl::BasicString& text, kelerr::Status& translationStatus);

}  // namespace kelxlator
