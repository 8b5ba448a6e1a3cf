/*
 * Keeps the first error among merged results, or else the first warning, and turns the code it
 * ends on into a library status.
 */
#include "database/ldf/ToParseResult.h"

#include "kelvornStatus.h"

namespace kelvornldf {

namespace {
bool isWarning(std::int32_t code) { return code >= 1 && code <= 5; }
bool isErrorCode(std::int32_t code) { return code < 0 || code > 5; }
}  // namespace

void ToParseResult::Merge(const ToParseResult& other) {
    if (other.code_ == 0) return;
    if (isErrorCode(other.code_)) {
        // Code and info are copied together. Holding 2, a merge of -4 gives -4, while a later -3
        // or 3 changes nothing.
        if (code_ >= 0 && code_ <= 5) *this = other;
    } else if (isWarning(other.code_) && code_ == 0) {
        *this = other;
    }
}

bool ToParseResult::MergeIsError(const ToParseResult& other) {
    Merge(other);
    return other.code_ < 0;
}

std::int32_t ToParseResult::ToStatus() const {
    switch (code_) {
    case 0:
    case 2:
    case 3:
    case 4:
    case 5:
        return kelvornSuccess;
    // For these two codes the info word is itself the library status and passes through as a
    // signed value; the warnings 2 to 5 report plain success.
    case 1:
    case -9:
        return static_cast<std::int32_t>(info_);
    case -1:
        return kelvornErrOutOfMemory;
    case -3:
    case -4:
    case -5:
    case -8:
        return kelvornErrFileOpen;
    case -7:
        return kelvornErrUnsupportedVersion;
    case -12:
        return kelvornErrDbNoLinMaster;
    case -10:
    case -11:
    case -13:
    case -14:
    case -15:
    case -16:
    case -17:
    case -20:
    case -21:
    case -22:
    case -23:
    case -24:
    case -25:
        return kelvornErrDbLinConversion;
    case -26:
        return kelvornErrDbInvalidName;
    default:
        return kelvornErrInternal;
    }
}

}  // namespace kelvornldf
