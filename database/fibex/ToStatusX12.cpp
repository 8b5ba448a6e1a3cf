/*
 * Reduces the outcomes of an import to one code that only gets worse, then turns that code into
 * the library status handed back at the end. Among codes of equal rank the first one stays, so an
 * error, once held, is not overwritten. A failing library call also leaves its own status behind,
 * which is returned unchanged when that failure decided the result.
 */
#include "database/fibex/ToStatusX12.h"

#include "kelvornStatus.h"

namespace kelvornfx {

int ToStatusX12::Rank(std::int32_t code) {
    if (code == X12Ok) return 0;
    if (code == X12WMissingValue) return 1;
    return code > 0 ? 2 : 3;
}

void ToStatusX12::Set(std::int32_t code) {
    // The comparison is strict: with X12WSemantic held, X12Wdba has the same rank 2 and is
    // dropped.
    if (Rank(code) > Rank(code_)) code_ = code;
}

void ToStatusX12::SetFromLibraryStatus(std::int32_t libraryStatus) {
    if (code_ == X12Ok) {
        libraryStatus_ = libraryStatus;
        if (libraryStatus < 0) code_ = X12Edba;
        else if (libraryStatus > 0) code_ = X12Wdba;
    } else if (libraryStatus < 0 && code_ >= 0) {
        // A held warning gives way to a failing call; a library warning at this point changes
        // nothing.
        code_ = X12Edba;
        libraryStatus_ = libraryStatus;
    }
}

std::int32_t ToStatusX12::ToLibraryStatus(bool isProductFile) const {
    switch (code_) {
        case X12Ok:
        case X12WMissingValue:
            // Missing values alone count like X12Ok, so a product file still yields 0.
            return isProductFile ? 0 : kelvornWarnDbImportReported;
        case X12Wdba:
        case X12WSemantic:
            return isProductFile ? kelvornWarnDbImportProductFile : kelvornWarnDbImport;
        case X12EUnsupportedVersion:
            return kelvornErrUnsupportedVersion;
        case X12EMemory:
            return kelvornErrOutOfMemory;
        case X12ESemantic:
        case X12EParser:
        case X12EFileNotFound:
        case X12EInternal:
            return kelvornErrFileOpen;
        case X12Edba:
            return libraryStatus_;
        default:
            return kelvornErrInternal;
    }
}

const char* ToStatusX12::StatusName(std::int32_t code) {
    switch (code) {
        case X12Ok: return "X12Ok";
        case X12Wdba: return "X12Wdba";
        case X12WSemantic: return "X12WSemantic";
        case X12WMissingValue: return "X12WMissingValue";
        case X12EInternal: return "X12EInternal";
        case X12EFileNotFound: return "X12EFileNotFound";
        case X12EParser: return "X12EParser";
        case X12Edba: return "X12Edba";
        case X12ESemantic: return "X12ESemantic";
        case X12EMemory: return "X12EMemory";
        case X12EUnsupportedVersion: return "X12EUnsupportedVersion";
        default: return "unknown";
    }
}

}  // namespace kelvornfx
