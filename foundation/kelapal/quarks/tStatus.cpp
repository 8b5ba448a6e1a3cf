/*
 * Fills and merges status records under one rule: the first error stays. SetCode decides whether a
 * new code may replace the old one, and both Merge and ReportErrno go through it. Location fields
 * are written only when the code changed and the record has the full size.
 */
#include "foundation/kelapal/quarks/tStatus.h"

#include <cerrno>
#include <cstring>

namespace nKELAPAL000 {

namespace {

// Copies at most `maxChars` characters and NUL-fills the rest of the field.
void CopyField(char* field, size_t maxChars, const char* text) {
    // Clears one byte more than strncpy may write, so a terminator always remains.
    std::memset(field, 0, maxChars + 1);
    if (text == nullptr) return;
    std::strncpy(field, text, maxChars);
}

// A path of up to 100 characters whole, a longer one as its first 49
// characters, "..", and its last 49.
void CopyFilePath(char* field, const char* path) {
    std::memset(field, 0, tStatus::kFileChars + 1);
    if (path == nullptr) return;
    const size_t length = std::strlen(path);
    if (length <= tStatus::kFileChars) {
        std::memcpy(field, path, length);
        return;
    }
    // 49 + 2 + 49 fills the 100 characters: a path of 130 keeps characters 0 to 48 and 81 to 129.
    const size_t kept = tStatus::kFileKeptChars;
    std::memcpy(field, path, kept);
    std::memcpy(field + kept, "..", 2);
    std::memcpy(field + kept + 2, path + length - kept, kept);
}

}  // namespace

bool tStatus::SetCode(int64_t newCode, const char* componentName, const char* sourceFile, uint64_t sourceLine) {
    if (code != 0) {
        if (!(code > 0 && newCode < 0)) return false;
    } else if (newCode == 0) {
        return false;
    }
    code = newCode;
    if (!IsFullForm()) return true;
    CopyField(component, kComponentChars, componentName);
    CopyFilePath(file, sourceFile);
    line = sourceLine;
    // Ends the list at its first word, so extra words from an earlier warning no longer count.
    extra[0] = 0;
    return true;
}

void tStatus::Merge(const tStatus& other) {
    if (&other == this) return;
    const bool otherFull = other.IsFullForm();
    const bool changed = otherFull ? SetCode(other.code, other.component, other.file, other.line)
                                   : SetCode(other.code, "", "", 0);
    if (!changed || !otherFull || !IsFullForm()) return;
    for (size_t i = 0; i < kExtraWords; ++i) {
        extra[i] = other.extra[i];
        // The 0 is copied before leaving, since it ends the list.
        if (other.extra[i] == 0) break;
    }
}

void ReportErrno(tStatus& status, uint64_t line, const char* sourceFile) {
    // Read first, before another call can change errno.
    const int errnum = errno;
    status.SetCode(MapErrnoToKelapalCode(errnum), kelapalComponentName, sourceFile, line);
}

}  // namespace nKELAPAL000
