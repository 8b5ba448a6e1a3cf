/*
 * Turns a status into text by running a formatter, and retries with fewer flags while the
 * translation status comes back fatal. TranslateStatusToText supplies the session, the JSON
 * formatter and a scratch buffer, and translateWithFallbacks works through the attempts. Both
 * share one translation status: each retry resets it first, and its final state tells the caller
 * whether any attempt succeeded.
 */
#include "ipstack/xlator/TranslateStatus.h"

#include <cstring>
#include <memory>

#include "ipstack/xlator/Json1Formatter.h"
#include "ipstack/xlator/Session.h"
#include "ipstack/xlator/Xlator.h"
#include "ipstack/xlator/XlatorLocation.h"

namespace kelxlator {

namespace {

// Code 0 and detail "{}".
void ResetStatus(kelerr::Status& status) {
    status.code = 0;
    status.SetJson(nullptr);
}

// Clears what a failed attempt left in the status and the buffer, so that neither its error nor
// its partial text reaches this one.
bool RunFormatter(Session& session, const kelerr::Status& status, uint32_t locale, uint32_t flags,
                  StatusFormatter formatter, kelhtl::BasicString& buffer, kelerr::Status& translationStatus) {
    ResetStatus(translationStatus);
    buffer.clear();
    formatter(session, status, locale, flags, buffer, translationStatus);
    return !translationStatus.IsFatal();
}

struct SessionDeleter {
    void operator()(Session* session) const { kelxlator_destroySession(session); }
};

}  // namespace

void translateWithFallbacks(Session& session, const kelerr::Status& status, uint32_t locale, uint32_t flags,
                            StatusFormatter formatter, kelhtl::BasicString& text, kelerr::Status& translationStatus) {
    // For code 0 `text` stays untouched, which TranslateStatusToText turns into an empty result
    // because its buffer starts empty.
    if (status.GetCode() == 0 || translationStatus.IsFatal()) return;
    kelhtl::BasicString buffer;
    formatter(session, status, locale, flags, buffer, translationStatus);
    bool done = !translationStatus.IsFatal();
    // The bit is known to be set here, so the XOR clears it: flags 11 (nested, dynamic, static)
    // become 3.
    if (!done && (flags & kFlagNested))
        done = RunFormatter(session, status, locale, flags ^ kFlagNested, formatter, buffer, translationStatus);
    if (!done && (flags & kFlagStatic)) {
        done = RunFormatter(session, status, locale, kFlagStatic, formatter, buffer, translationStatus);
        if (!done) {
            // The same code with a detail that names no translator, so the
            // default translator answers.
            kelerr::Status substitute;
            substitute.SetCodeWithLocation(
                status.GetCode(), KELERR_LOCATION(::nKELVRNIPSTACK_LIB_23_8::kClientComponent, statusin.code));
            done = RunFormatter(session, substitute, locale, kFlagStatic, formatter, buffer, translationStatus);
        }
    }
    kelerr::Status copyStatus;
    if (done) {
        text.assign(buffer.c_str(), copyStatus);
        return;
    }
    // Every attempt failed. The last error's detail goes after any text already present, and
    // translationStatus stays fatal for the caller to see.
    static constexpr char kBlankLine[] = "\n\n";
    if (!text.empty()) text.append(kBlankLine, kBlankLine + 2, copyStatus);
    const char* detail = translationStatus.GetJson();
    text.append(detail, detail + std::strlen(detail), copyStatus);
}

void TranslateStatusToText(const kelerr::Status& status, uint32_t locale, uint32_t flags, std::string& text) {
    kelerr::Status local;
    // The deleter ends the session on every way out, the throws included.
    std::unique_ptr<Session, SessionDeleter> session(kelxlator_createSession(local));
    if (!session) throw kelerr::Exception(std::move(local));
    ResetStatus(local);
    kelhtl::BasicString buffer;
    translateWithFallbacks(*session, status, locale, flags, &json1::translateErrStatusToRawText, buffer, local);
    if (local.IsFatal()) throw kelerr::Exception(std::move(local));
    text.assign(buffer.c_str(), buffer.size());
}

}  // namespace kelxlator
