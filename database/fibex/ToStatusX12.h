#pragma once
// Outcome of one FIBEX import: one X12 code kept by rank, the library status
// of a failed import call, and the library status the import returns.
#include <cstdint>

namespace kelvornfx {

enum X12Code : std::int32_t {
    X12Ok = 0,
    X12Wdba = 1,
    X12WSemantic = 2,
    X12WMissingValue = 3,
    X12EInternal = -1,
    X12EFileNotFound = -2,
    X12EParser = -3,
    X12Edba = -4,
    X12ESemantic = -5,
    X12EMemory = -6,
    X12EUnsupportedVersion = -7,
};

class ToStatusX12 {
public:
    ToStatusX12() = default;
    virtual ~ToStatusX12() = default;

    // Replaces the code only with one of higher rank.
    void Set(std::int32_t code);
    // Folds in the status of an import call.
    void SetFromLibraryStatus(std::int32_t libraryStatus);
    std::int32_t ToLibraryStatus(bool isProductFile) const;

    std::int32_t GetCode() const { return code_; }
    std::int32_t GetLibraryStatus() const { return libraryStatus_; }
    bool HoldsError() const { return code_ < 0; }

    // 0 for X12Ok, 1 for X12WMissingValue, 2 other warnings, 3 errors.
    static int Rank(std::int32_t code);
    // "X12Ok", ...; "unknown" for any other code.
    static const char* StatusName(std::int32_t code);

private:
    std::int32_t code_ = X12Ok;
    std::int32_t libraryStatus_ = 0;
};

}  // namespace kelvornfx
