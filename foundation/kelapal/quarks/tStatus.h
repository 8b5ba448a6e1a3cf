#pragma once
// Status record of the platform layer. Every platform operation takes one
// last and does nothing when it already holds an error (a negative code).
#include <cstddef>
#include <cstdint>

#include "foundation/kelapal/quarks/kelapalClock.h"
#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "foundation/kelapal/quarks/kelapalMemory.h"

namespace nKELAPAL000 {

struct tStatus {
    static constexpr uint64_t kFullSize = 216;
    static constexpr size_t kComponentChars = 9;
    static constexpr size_t kFileChars = 100;
    static constexpr size_t kFileKeptChars = 49;  // kept at each end of a longer path
    static constexpr size_t kExtraWords = 10;

    // 216 for the full form; a smaller value marks a short record that only
    // carries the code.
    uint64_t structSize = kFullSize;
    int64_t code = 0;                          // 0 success, negative error, positive warning
    char component[kComponentChars + 1] = {};  // NUL-filled
    char file[kFileChars + 1] = {};            // NUL-filled
    uint64_t line = 0;
    uint64_t extra[kExtraWords] = {};  // ends at the first 0

    bool IsFatal() const { return code < 0; }
    bool IsFullForm() const { return structSize >= kFullSize; }

    // Stores the code when this record is empty and `newCode` is not 0, or
    // when it holds a warning and `newCode` is an error. A full record also
    // takes the location (component cut to 9 characters; a path longer than
    // 100 characters keeps its first and last 49 around ".."). Returns
    // whether the code changed.
    bool SetCode(int64_t newCode, const char* componentName, const char* sourceFile, uint64_t sourceLine);

    // SetCode with the other's code and location; when the code changed and
    // both are full records, the other's extra words as well.
    void Merge(const tStatus& other);
};

static_assert(sizeof(tStatus) == tStatus::kFullSize, "full tStatus form is 216 bytes");

// Sets the code mapped from the current errno, with the component "vorn",
// the reporting source file and the given line.
void ReportErrno(tStatus& status, uint64_t line, const char* sourceFile = __builtin_FILE());

}  // namespace nKELAPAL000
