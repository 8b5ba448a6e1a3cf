// Time-stamp conversions and status texts.
#include "api/calllog/cExportCall.h"
#include "api/core/Timestamps.h"
#include "api/status/TranslateStatus.h"
#include "api/statustext/StatusText.h"
#include "foundation/host/CallCancellation.h"
#include "kelvorn.h"

using namespace nVORNAPI120;

namespace {

// Not traced; call-logged as "From" and, after the call, "l_To". The call
// completes before a cancellation acts, as every export's.
class cTimestampCall {
public:
    // m_cookie stays null when call logging is off or no cookie is given, and Finish then skips
    // its whole logging block. The value is logged through the address of `from`, so that must
    // refer to the export's own parameter.
    cTimestampCall(const char* name, const uint64_t& from) {
        if (IsCallLoggingOn() && (m_cookie = kelScopeLog_GetCookie(kCallLogApiId, 0, 1, name))) {
            kelScopeLog_SetParamElementSize(m_cookie, 0, &from, 8, 8, "From", kLogInteger);
            kelScopeLog_EndParams(m_cookie, 1);
        }
    }
    // Translates the status first, so the value logged is the value returned, whether or not
    // logging is on.
    int32_t Finish(const uint64_t* to) {
        const int32_t result = TranslateAndLogStatus(status);
        if (m_cookie) {
            // Counts the return slots in use. With a non-null `to`, l_To takes slot 0, the status
            // slot 1, and EndReturns gets 2; with null the status takes slot 0 and EndReturns gets
            // 1.
            uint32_t returns = 0;
            if (to) kelScopeLog_SetReturnElementSize(m_cookie, returns++, to, 8, 8, "l_To", kLogInteger);
            kelScopeLog_SetFuncReturnElementSize(m_cookie, returns++, &result, 4, 4, "l_ExternalStatus", kLogStatus,
                                                 result >= 0);
            // EndReturns receives the cookie's address and can clear it, hence the second test
            // before freeing.
            kelScopeLog_EndReturns(&m_cookie, returns);
            if (m_cookie) kelScopeLog_FreeCookie(m_cookie);
        }
        return result;
    }
    ::cEnsStatus status;

private:
    // Lives as long as the call object, a local of the export, so it spans the conversion, the
    // status translation and the logging.
    const tCallCancellation m_completesFirst;
    tKelScopeCookie m_cookie = nullptr;
};

}  // namespace

extern "C" {

// A range failure does not end the call: the error is recorded and *To is still written, with 0
// unless the converter stored something in `result`.
tApiStatus qvConvertTimestamp100nsTo1ns(uint64_t From, uint64_t* To) {
    cTimestampCall call("qvConvertTimestamp100nsTo1ns", From);
    uint64_t result = 0;
    if (!Convert100nsTo1ns(From, &result))
        SetApiError(call.status, kFileTimestamps, __LINE__, kelvornErrTimestampOutOfRange);
    if (To)
        *To = result;
    else
        SetApiError(call.status, kFileTimestamps, __LINE__, kelvornErrNullPointer);
    return call.Finish(To);
}

// This converter returns its value directly and has no failure result, so a null To is the one
// error recorded here.
tApiStatus qvConvertTimestamp1nsTo100ns(uint64_t From, uint64_t* To) {
    cTimestampCall call("qvConvertTimestamp1nsTo100ns", From);
    if (To)
        *To = Convert1nsTo100ns(From);
    else
        SetApiError(call.status, kFileTimestamps, __LINE__, kelvornErrNullPointer);
    return call.Finish(To);
}

void qvStatusToString(int32_t Status, uint32_t SizeofString, char* StatusDescription) {
    // Must be a named local: an unnamed temporary would end before StatusToString runs.
    const tCallCancellation completesFirst;
    StatusToString(Status, SizeofString, StatusDescription);
}

}  // extern "C"
