// Extended error information and error texts. None of these runs the
// export frame or changes the thread's last status; those that read files
// complete before a cancellation acts, as strerror does.
#include <cstdint>
#include <cstring>

#include "foundation/host/CallCancellation.h"

#include "ipstack/api/DebugToggle.h"
#include "ipstack/xlator/ErrorText.h"
#include "ipstack/api/exports/LastStatus.h"
#include "kelvrnipstack.h"

using namespace nKELVRNIPSTACK_LIB_23_8;

namespace {

// Copies the thread's last status out to a caller and turns statuses or bare codes into text in a
// buffer the caller owns. The exports that take a status meet in WriteStatusText, which checks the
// buffer, builds the text and copies it; qvgetlasterrorstr joins that path after fetching the last
// status itself. qvstrerr_r starts from a number and does its own checks.
constexpr int32_t kInfoFailed = -1;

// Language index of a Vizaro language code; anything else is English.
uint32_t LanguageIndex(const char* code) {
    if (code == nullptr) return 0;
    static constexpr const char* kCodes[] = {"eng", "fra", "deu", "jpn"};
    for (uint32_t i = 0; i < 4; ++i)
        if (std::strcmp(code, kCodes[i]) == 0) return i;
    return 0;
}

int32_t WriteStatusText(const kelerr::Status* status, bool vizaro, uint32_t language, char* buffer, uint64_t size) {
    // Two bytes are the least that hold one character and its terminator. The buffer is judged
    // before the status, so when both are bad the caller gets the buffer error.
    if (buffer == nullptr || size < 2) return kelvrnipstackErrTextBuffer;
    if (status == nullptr) return kelvrnipstackErrInvalidArgument;
    const tCallCancellation completesFirst;
    const std::string text = GetStatusErrorText(*status, vizaro, language, true);
    // A cut text still reaches the buffer; the warning code tells the caller that it is
    // incomplete.
    return CopyErrorText(text, buffer, size) ? 0 : kelvrnipstackWarnTextCut;
}

}  // namespace

extern "C" {

int32_t qvIpStackGetExtendedErrorInfo(qvStatus_t* status) {
    kelerr::Status last;
    GetLastStatus(last);
    if (status == nullptr) return kInfoFailed;
    bool copyOk = true;
    status->Merge(last, &copyOk);
    return copyOk ? 0 : kInfoFailed;
}

int32_t qvIpStackGetExtendedErrorString(const qvStatus_t* status, char* buffer, uint64_t size) {
    return WriteStatusText(status, false, 0, buffer, size);
}

int32_t qvIpStackGetExtendedErrorStringVZ(const qvStatus_t* status, const char* languageCode, char* buffer,
                                          uint64_t size) {
    return WriteStatusText(status, true, LanguageIndex(languageCode), buffer, size);
}

char* qvgetlasterrorstr(char* buffer, int32_t size) {
    kelerr::Status last;
    GetLastStatus(last);
    // A negative size becomes 0 and is refused; cast directly, -1 would turn into a huge unsigned
    // size. The result code is dropped, so a refused call returns the buffer as it came in.
    qvIpStackGetExtendedErrorString(&last, buffer, size < 0 ? 0 : static_cast<uint64_t>(size));
    return buffer;
}

char* qvstrerr_r(int32_t code, char* buffer, int32_t size) {
    if (buffer == nullptr || size < 2) return nullptr;
    // Both signs name the same error: 110 and -110 each give the status code -110. Widening to 64
    // bits first lets INT32_MIN be negated without overflow.
    const int64_t magnitude = code < 0 ? -static_cast<int64_t>(code) : code;
    kelerr::Status status(static_cast<int32_t>(-magnitude));
    const tCallCancellation completesFirst;
    CopyErrorText(GetStatusErrorText(status, false, 0, false), buffer, static_cast<uint64_t>(size));
    return buffer;
}

void qvOverrideDebugToggle(uint8_t value) {
    const tCallCancellation completesFirst;
    OverrideDebugToggle(value);
}

}  // extern "C"
