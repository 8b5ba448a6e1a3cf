#pragma once
// Status record with JSON detail, its exception and the guard that throws it.
//
// The detail is one compact JSON object in a growable buffer, edited in
// place by the writers of kelerrJsonWriter.h. A fresh error's detail holds
// "error_constant", "file", "line" and "component"; reporting code appends
// its own members at the top-level closing brace.
#include <cstdint>
#include <exception>

#include "foundation/status/kelerrJsonReader.h"
#include "foundation/status/kelerrJsonWriter.h"

namespace kelerr {

// Where a status was raised. Build one with KELERR_LOCATION.
struct SourceLocation {
    const char* file;
    int line;
    const char* component;      // may be null
    const char* errorConstant;  // the constant's name as written where it is raised
};

// Component name of the foundation's own records.
inline constexpr const char kFoundationComponent[] = "vorn";

class Status {
public:
    using Reallocate = bool (*)(Status* self, uint32_t newSize);

    static constexpr uint32_t kDefaultCapacity = 512;
    static constexpr uint32_t kMaxJsonLength = 0x7FFFFFFDu;

    int32_t code = 0;       // 0 success, negative error, positive warning
    uint32_t capacity = 0;  // bytes of the JSON buffer, 0 when there is none
    Reallocate reallocate = &Status::DefaultReallocate;
    char* json = nullptr;  // text, NUL, zeros, 'J' in the last byte

    Status() = default;
    explicit Status(int32_t initialCode) : code(initialCode) {}
    ~Status();
    // Copies code and text (the copy uses the default callback); without
    // memory for the text the copy still gets the code.
    Status(const Status& other);
    Status& operator=(const Status& other);
    // Moves code, callback and buffer; the source is left fresh.
    Status(Status&& other) noexcept;
    Status& operator=(Status&& other) noexcept;

    bool IsFatal() const { return code < 0; }
    int32_t GetCode() const { return code; }
    // The detail text; "{}" when there is no buffer.
    const char* GetJson() const;

    // Takes `newCode` when this record holds 0 and `newCode` is not 0, or
    // holds a warning and `newCode` is an error; a change resets an existing
    // detail to "{}". Returns whether the code changed.
    bool SetCode(int32_t newCode);

    // SetCode, then on a change writes "error_constant", "file", "line" and
    // "component" (when not null). `detailOk` (may be null) tells whether
    // the whole detail was written; the code is set either way.
    bool SetCodeWithLocation(int32_t newCode, const SourceLocation& location, bool* detailOk = nullptr);
    // As SetCodeWithLocation without "error_constant".
    bool SetCodeWithFileAndLine(int32_t newCode, const char* file, int line, const char* component,
                                bool* detailOk = nullptr);
    bool SetCodeWithFileAndLine(int32_t newCode, const SourceLocation& location, bool* detailOk = nullptr);

    // Replaces the text (null means "{}"). Returns the position of the text's
    // last character, or null when the buffer cannot grow.
    char* SetJson(const char* text);
    // Capacity at least n + 2 bytes; returns the top-level closing bracket.
    char* ReserveJson(uint32_t n);
    // Asks the callback for 2 * capacity - 2 bytes; returns `position`
    // translated into the new buffer, or null.
    char* GrowJson(char* position);

    // Copies code and text. False when the text could not be copied.
    bool Assign(const Status& other);
    // SetCode with the other's code; on a change also copies its text.
    // `copyOk` (may be null) is false when that copy failed.
    bool Merge(const Status& other, bool* copyOk = nullptr);
    // As Merge, but takes the other's buffer when both use the same callback.
    bool MergeMove(Status& other, bool* copyOk = nullptr);

    // Growing writers bound to this record. A position must lie inside this
    // record's buffer; anything else gives null.
    char* AppendString(char* position, const char* key, const char* value);
    char* AppendInt(char* position, const char* key, int value);
    char* AppendULong(char* position, const char* key, unsigned long value);
    char* AppendObject(char* position, const char* key);  // returns the new object's '}'
    char* AppendArray(char* position, const char* key);   // returns the new array's ']'
    char* AppendSourceLocation(char* position, const SourceLocation& location);
    // The same at the top-level closing bracket (a buffer is made when needed).
    char* AppendString(const char* key, const char* value);
    char* AppendInt(const char* key, int value);

    // Arrays of the top-level object: the ']' of the member `key`, appended
    // as [] when missing (null when `key` names something else), a raw JSON
    // value added as its last element (returns the ']' again), and the
    // top-level '}' after it.
    char* OpenJsonArray(const char* key);
    char* AppendJsonRaw(char* arrayEnd, const char* rawJson);
    char* CloseJsonArray(char* arrayEnd);

    // Returns the code when it is not negative, else throws kelerr::Exception
    // carrying a copy of this record.
    int32_t ThrowIfFailed() const;

    // The grow context of this record for the kelerrJson_*Grow writers.
    GrowContext MakeGrowContext() { return GrowContext{&Status::GrowJsonCallback, this}; }
    static char* GrowJsonCallback(char* position, Status* status);

    static bool DefaultReallocate(Status* self, uint32_t newSize);

private:
    bool OwnsPosition(const char* position) const;
    void FreeBuffer();
    void CopyFrom(const Status& other);
};

// Polymorphic holder of one status record.
class ExceptionBase {
public:
    ExceptionBase() = default;
    ExceptionBase(const ExceptionBase& other);
    ExceptionBase& operator=(const ExceptionBase&) = delete;
    virtual ~ExceptionBase();

    // The JSON detail, or "" when the record has no buffer.
    virtual const char* what() const noexcept;

    Status& GetStatus() { return m_status; }
    const Status& GetStatus() const { return m_status; }
    int32_t GetCode() const { return m_status.code; }

protected:
    Status m_status;
};

// The exception that is thrown. Its what-text is the JSON detail.
class Exception : public ExceptionBase, public std::exception {
public:
    // Takes the record over (MergeMove): `status` is left without a buffer.
    explicit Exception(Status&& status);
    // Copies code and detail.
    explicit Exception(const Status& status);
    // Starts from a fresh record and merges the other's.
    Exception(const Exception& other);
    Exception(Exception&& other) noexcept;
    ~Exception() override;

    const char* what() const noexcept override;
};

// A status record used as a local: when it goes out of scope holding an
// error and no exception is being thrown, its destructor moves the record
// into a kelerr::Exception and throws it.
class StatusThrowGuard : public Status {
public:
    StatusThrowGuard() = default;
    StatusThrowGuard(const StatusThrowGuard&) = delete;
    StatusThrowGuard& operator=(const StatusThrowGuard&) = delete;
    ~StatusThrowGuard() noexcept(false);
};

}  // namespace kelerr

// A kelerr::SourceLocation for the current file and line. `errorConstant` is
// written as its source text: KELERR_LOCATION("vorn", kelapalerr_osFault)
// records the name "kelapalerr_osFault".
#define KELERR_LOCATION(component, errorConstant) \
    (::kelerr::SourceLocation{__FILE__, __LINE__, (component), #errorConstant})

// The foundation's own location ("vorn").
#define KELERR_VORN_LOCATION(errorConstant) KELERR_LOCATION(::kelerr::kFoundationComponent, errorConstant)
