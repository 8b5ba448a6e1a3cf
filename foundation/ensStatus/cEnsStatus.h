#pragma once
// Status word of the driver libraries, the exception that carries one, and
// the link that lends a platform status record to platform-layer calls.
//
// A status word remembers the first error (or, failing that, the first
// warning) and where it was raised. Operations take it last and do nothing
// once it holds an error.
#include <cstdint>
#include <exception>

#include "foundation/kelapal/quarks/tStatus.h"
#include "kelvornStatus.h"

class cEnsStatus {
public:
    // Kind field (info bits 14-15).
    enum tKind : uint32_t {
        kKindNone = 0,
        kKindUser = 1,           // a product status code
        kKindInternal = 2,       // internal error, code 1
        kKindSystemService = 3,  // a code passed up from the platform layer or another library
    };

    static constexpr uint32_t kErrorFlag = 0x80000000u;
    static constexpr unsigned kComponentShift = 26;
    static constexpr uint32_t kComponentMask = 0x1Fu;  // 0-31
    static constexpr unsigned kFileIdShift = 16;
    static constexpr uint32_t kFileIdMask = 0x3FFu;  // 0-1023
    static constexpr unsigned kKindShift = 14;
    static constexpr uint32_t kKindMask = 0x3u;
    static constexpr uint32_t kLineMask = 0x3FFFu;  // 0-16383
    static constexpr int32_t kInternalErrorCode = 1;

    cEnsStatus() = default;
    cEnsStatus(int32_t code, uint32_t info) : m_code(code), m_info(info) {}

    void Clear() {
        m_code = 0;
        m_info = 0;
    }

    bool IsFatal() const { return (m_info & kErrorFlag) != 0; }
    bool IsNonFatal() const { return !IsFatal(); }
    bool IsEmpty() const { return GetKind() == kKindNone; }
    // A warning: something recorded, error flag clear.
    bool IsWarning() const { return !IsEmpty() && !IsFatal(); }

    int32_t GetCode() const { return m_code; }
    uint32_t GetInfo() const { return m_info; }
    uint32_t GetKind() const { return (m_info >> kKindShift) & kKindMask; }
    uint32_t GetComponent() const { return (m_info >> kComponentShift) & kComponentMask; }
    uint32_t GetFileId() const { return (m_info >> kFileIdShift) & kFileIdMask; }
    uint32_t GetLine() const { return m_info & kLineMask; }

    // Writes component, file id and line; keeps the error flag and the kind.
    // Values are cut to their field widths.
    void SetLocation(uint32_t component, uint32_t fileId, uint32_t line);

    // A product error (kind User). Does nothing when an error is held.
    void SetError(uint32_t component, uint32_t fileId, uint32_t line, int32_t code);
    // Code 1 as an internal error (kind Internal). Does nothing when an error is held.
    void SetInternalError(uint32_t component, uint32_t fileId, uint32_t line);
    // A code of the platform layer or another library (kind System Service).
    // Does nothing when an error is held.
    void SetSystemError(uint32_t component, uint32_t fileId, uint32_t line, int32_t code);
    // A positive platform code as a warning (kind System Service); only into an empty word.
    void SetSystemWarning(uint32_t component, uint32_t fileId, uint32_t line, int32_t code);
    // A positive product code as a warning (kind User); only into an empty word.
    void SetWarning(uint32_t component, uint32_t fileId, uint32_t line, int32_t code);

    // Takes over `other` when it is not this word, not empty, this word holds
    // no error, and either `other` holds an error or this word is empty.
    cEnsStatus& Merge(const cEnsStatus& other);

    friend bool operator==(const cEnsStatus&, const cEnsStatus&) = default;

private:
    int32_t m_code = 0;
    uint32_t m_info = 0;
};

static_assert(sizeof(cEnsStatus) == 8, "cEnsStatus travels as two 32-bit words");

namespace nZOVURA000 {

// Selects the System Service constructor of cExceptionBase.
struct tSystemTag {
    explicit tSystemTag() = default;
};
inline constexpr tSystemTag kSystem{};

// The exception that carries one status word.
class cExceptionBase : public virtual std::exception {
public:
    cExceptionBase() = default;
    explicit cExceptionBase(const cEnsStatus& status) : m_status(status) {}
    // Product error (kind User).
    cExceptionBase(uint32_t component, uint32_t fileId, uint32_t line, int32_t code);
    // Internal error (code 1).
    cExceptionBase(uint32_t component, uint32_t fileId, uint32_t line);
    // System Service error (a platform or foreign code).
    cExceptionBase(tSystemTag, uint32_t component, uint32_t fileId, uint32_t line, int32_t code);

    ~cExceptionBase() override;

    // The code as "0x%08X", written into the exception's own buffer.
    const char* what() const noexcept override;

    virtual cEnsStatus& GetStatus() { return m_status; }
    virtual const cEnsStatus& GetStatus() const { return m_status; }

private:
    mutable char m_what[11] = {};
    cEnsStatus m_status;
};

// Throws cExceptionBase carrying a copy of `status` when it holds an error.
void ThrowIfEnsError(const cEnsStatus& status);

// Call only inside a catch handler. Rethrows the exception in flight as a
// cExceptionBase (component 5, file id 1, the given line):
//   kelerr::ExceptionBase      -> System Service error with its code
//   std::bad_alloc             -> product error kelvornErrOutOfMemory
//   other std::exception       -> internal error (a cExceptionBase included)
//   anything else              -> rethrown unchanged
// Without an exception in flight it throws an internal error.
[[noreturn]] void TranslateCurrentException(int line);

// Location TranslateCurrentException records.
inline constexpr uint32_t kTranslateComponent = 5;
inline constexpr uint32_t kTranslateFileId = 1;
// Product code for lack of memory (defined in kelvornStatus.h).
inline constexpr int32_t kOutOfMemoryCode = kelvornErrOutOfMemory;

}  // namespace nZOVURA000

using nZOVURA000::ThrowIfEnsError;
using nZOVURA000::TranslateCurrentException;

// Lends a full platform status record to platform-layer calls for one scope
// and folds its outcome into a status word when the scope ends: a negative
// platform code as a System Service error, a positive one as a System
// Service warning. When the target already holds an error, the lent record
// starts with -52003 so the platform calls made with it do nothing.
class cApalEnsStatusLink {
public:
    cApalEnsStatusLink(cEnsStatus& target, uint32_t component, uint32_t fileId, uint32_t line);
    ~cApalEnsStatusLink();

    cApalEnsStatusLink(const cApalEnsStatusLink&) = delete;
    cApalEnsStatusLink& operator=(const cApalEnsStatusLink&) = delete;

    nKELAPAL000::tStatus& GetApalStatus() { return m_apalStatus; }

private:
    void CopyToEnsStatus();

    nKELAPAL000::tStatus m_apalStatus;
    cEnsStatus* m_target;
    uint32_t m_component;
    uint32_t m_fileId;
    uint32_t m_line;
};
