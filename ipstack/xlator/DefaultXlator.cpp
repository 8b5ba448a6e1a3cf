/*
 * Looks up the description of an error code in the text files of the errors folder and hands it
 * out through the caller's allocator callback. The caller's language is tried first, then language
 * 0, and a code found in neither sets a not-found error with debug details. The lookup is reached
 * through one static record that every successful create returns.
 */
#include "ipstack/xlator/DefaultXlator.h"

#include <new>
#include <string>

#include "foundation/kelhtl/kelhtlBasicString.h"
#include "ipstack/xlator/ErrorTextParser.h"
#include "ipstack/xlator/XlatorDetail.h"
#include "ipstack/xlator/XlatorFolders.h"
#include "ipstack/xlator/XlatorLocation.h"

namespace kelxlator::DefaultXlator {

namespace {

// The record is static and shared by its users, so destroying it must release nothing.
void DestroyNothing(kelxlator_Xlator*) {}

kelxlator_Xlator g_defaultXlator{sizeof(kelxlator_Xlator), &DestroyNothing, &getStaticDesc, nullptr};

}  // namespace

char* getStaticDesc(kelxlator_Xlator*, int32_t code, uint32_t locale, ReallocCallback alloc, void* context,
                    kelerr::Status* status) {
    kelerr::Status& result = *status;
    if (result.IsFatal()) return nullptr;
    std::string errorsDir;
    folders::GetErrorsDir(errorsDir, result);
    if (result.IsFatal()) return nullptr;

    kelhtl::BasicString text;
    const uint32_t language = LanguageOf(locale);
    if (language != 0) {
        // A failed search in the caller's language is forgotten.
        kelerr::Status languageStatus;
        vzErrorsParser::findErrorDescriptionInErrorsDir(errorsDir.c_str(), code, language, text, languageStatus);
        if (languageStatus.IsFatal()) text.clear();
    }
    // This search reports into the caller's status, unlike the one above, so its failure counts.
    // It also runs when the caller's language is 0.
    if (text.empty()) vzErrorsParser::findErrorDescriptionInErrorsDir(errorsDir.c_str(), code, 0, text, result);
    if (result.IsFatal()) return nullptr;
    if (text.empty()) {
        // The details are added only if the status accepted the new code. "lang" is 0 because that
        // was the last language searched.
        if (result.SetCodeWithLocation(kelapalerr_resourceNotFound, KELXLATOR_LOCATION(kelapalerr_resourceNotFound)))
            AppendDetailGroup(result, "kelxlator_debug",
                              {{"kelxlator_defaultTranslator", "couldn't find description for code"},
                               {"code", static_cast<long long>(code)},
                               {"lang", 0LL},
                               {"ade", static_cast<long long>(EnvironmentOf(locale))}});
        return nullptr;
    }
    return CopyText(text.c_str(), text.size(), alloc, context, status);
}

kelxlator_Xlator* create(const char*, const char*, kelerr::Status& status) {
    return status.IsFatal() ? nullptr : &g_defaultXlator;
}

}  // namespace kelxlator::DefaultXlator
