#pragma once
// The result word of the LDF reader and writer: a code (0 success, 1-5
// warnings, negative errors) and an info word, mapped to a library status.
#include <cstdint>

namespace kelvornldf {

enum ToResultCode : std::int32_t {
    kLdfOk = 0,
    kLdfImportWarning = 1,
    kLdfNoMemory = -1,
    kLdfInternal = -2,
    kLdfCannotOpen = -3,
    kLdfUnexpectedToken = -4,
    kLdfUnexpectedEnd = -5,
    kLdfDuplicateIdent = -6,
    kLdfImportError = -9,
};

class ToParseResult {
public:
    ToParseResult() = default;
    ToParseResult(std::int32_t code, std::uint32_t info) : code_(code), info_(info) {}

    void Set(std::int32_t code, std::uint32_t info) {
        code_ = code;
        info_ = info;
    }
    void SetCode(std::int32_t code) { Set(code, 0); }
    // The first error stays; a warning only fills an empty result.
    void Merge(const ToParseResult& other);
    // Merge, then true when `other` is an error.
    bool MergeIsError(const ToParseResult& other);
    std::int32_t ToStatus() const;

    bool IsError() const { return code_ < 0; }
    std::int32_t Code() const { return code_; }
    std::uint32_t Info() const { return info_; }

private:
    std::int32_t code_ = 0;
    std::uint32_t info_ = 0;
};

}  // namespace kelvornldf
