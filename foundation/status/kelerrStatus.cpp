/*
 * Keeps one status code together with a JSON text that explains it, and decides when a new code
 * may replace the old one. An accepted code first resets the text to "{}"; members are then added
 * at a bracket position, each call passing on the position the next one needs. Growth can move the
 * buffer, so a position from before an append must not be used again. Buffer memory goes through
 * the record's callback, which creates, enlarges and releases it. A failed step gives a null
 * position that later appends pass through, so one test at the end covers a whole chain.
 */
#include "foundation/status/kelerrStatus.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace kelerr {

namespace {

constexpr const char kEmptyObject[] = "{}";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Smallest power of two not below `size`, at least the default capacity.
uint32_t CapacityFor(uint32_t size) {
    // Doubling from 512 turns a request for 600 into 1024. The caller refuses 0x80000000 and
    // above, so the loop ends at 0x80000000 at the latest and the shift cannot wrap to 0.
    uint32_t capacity = Status::kDefaultCapacity;
    while (capacity < size) capacity <<= 1;
    return capacity;
}

}  // namespace

Status::~Status() { FreeBuffer(); }

Status::Status(const Status& other) { CopyFrom(other); }

Status& Status::operator=(const Status& other) {
    if (this != &other) CopyFrom(other);
    return *this;
}

// Assign leaves the old code and text in place when it fails, so the old buffer is dropped here;
// otherwise the new code would sit beside the detail of an earlier error.
void Status::CopyFrom(const Status& other) {
    if (Assign(other)) return;
    // No memory for the detail: the code must still arrive.
    FreeBuffer();
    code = other.code;
}

Status::Status(Status&& other) noexcept
    : code(other.code), capacity(other.capacity), reallocate(other.reallocate), json(other.json) {
    other.code = 0;
    other.capacity = 0;
    other.reallocate = &Status::DefaultReallocate;
    other.json = nullptr;
}

Status& Status::operator=(Status&& other) noexcept {
    if (this != &other) {
        // The old buffer has to be released while the old callback is still set, since the next
        // lines replace the callback and the pointer.
        FreeBuffer();
        code = std::exchange(other.code, 0);
        capacity = std::exchange(other.capacity, 0);
        reallocate = std::exchange(other.reallocate, &Status::DefaultReallocate);
        json = std::exchange(other.json, nullptr);
    }
    return *this;
}

// A size of 0 is the release request. The callback itself must reset json and capacity, as
// DefaultReallocate does, because nothing is cleared here.
void Status::FreeBuffer() {
    if ((json != nullptr || capacity != 0) && reallocate != nullptr) reallocate(this, 0);
}

const char* Status::GetJson() const { return json != nullptr ? json : kEmptyObject; }

// Size 0 frees the buffer, and a size that already fits changes nothing, so a buffer never
// shrinks. Growth fills the new block before freeing the old one, which leaves the record intact
// when memory runs out.
bool Status::DefaultReallocate(Status* self, uint32_t newSize) {
    if (self == nullptr) return false;
    if (newSize == 0) {
        std::free(self->json);
        self->json = nullptr;
        self->capacity = 0;
        return true;
    }
    if (newSize <= self->capacity) return true;
    if (newSize >= 0x80000000u) return false;
    const uint32_t newCapacity = CapacityFor(newSize);
    char* buffer = static_cast<char*>(std::malloc(newCapacity));
    if (buffer == nullptr) return false;
    if (kelerrJson_InitBuffer(buffer, newCapacity, self->json != nullptr ? self->json : kEmptyObject) == nullptr) {
        std::free(buffer);
        return false;
    }
    std::free(self->json);
    self->json = buffer;
    self->capacity = newCapacity;
    return true;
}

// The first error wins: from 0, a code of 5 is taken, then -3 replaces it, and a later -7 or 8 is
// refused. An existing buffer is kept for reuse and only its text is reset.
bool Status::SetCode(int32_t newCode) {
    if (code != 0) {
        if (!(code > 0 && newCode < 0)) return false;
    } else if (newCode == 0) {
        return false;
    }
    code = newCode;
    if (json != nullptr) SetJson(nullptr);
    return true;
}

bool Status::SetCodeWithLocation(int32_t newCode, const SourceLocation& location, bool* detailOk) {
    if (detailOk != nullptr) *detailOk = true;
    if (!SetCode(newCode)) return false;
    // SetCode resets only an existing buffer; this call also creates one for a fresh record and
    // yields the closing brace where the members go.
    char* position = SetJson(nullptr);
    position = AppendSourceLocation(position, location);
    if (position == nullptr && detailOk != nullptr) *detailOk = false;
    return true;
}

bool Status::SetCodeWithFileAndLine(int32_t newCode, const char* file, int line, const char* component,
                                    bool* detailOk) {
    if (detailOk != nullptr) *detailOk = true;
    if (!SetCode(newCode)) return false;
    char* position = SetJson(nullptr);
    position = AppendString(position, "file", file);
    position = AppendInt(position, "line", line);
    if (component != nullptr) position = AppendString(position, "component", component);
    if (position == nullptr && detailOk != nullptr) *detailOk = false;
    return true;
}

bool Status::SetCodeWithFileAndLine(int32_t newCode, const SourceLocation& location, bool* detailOk) {
    return SetCodeWithFileAndLine(newCode, location.file, location.line, location.component, detailOk);
}

char* Status::SetJson(const char* text) {
    const size_t length = text != nullptr ? std::strlen(text) : sizeof kEmptyObject - 1;
    if (length > kMaxJsonLength) return nullptr;
    // The two extra bytes hold the NUL and the end marker, so "{}" needs 4. With the longest
    // permitted text the sum is 0x7FFFFFFF, just inside what DefaultReallocate accepts.
    const uint32_t needed = static_cast<uint32_t>(length) + 2;
    if (capacity < needed) {
        if (reallocate == nullptr || !reallocate(this, needed)) return nullptr;
    }
    // The capacity is tested again because a custom callback may return true without having made
    // enough room.
    if (json == nullptr || capacity < needed) return nullptr;
    return kelerrJson_InitBuffer(json, capacity, text != nullptr ? text : kEmptyObject);
}

// n counts text bytes without the NUL and the marker. ReserveJson(0) on a record without a buffer
// makes the default callback create 512 bytes holding "{}", which is how the key-only appends get
// started.
char* Status::ReserveJson(uint32_t n) {
    if (n > kMaxJsonLength) return nullptr;
    if (capacity < n + 2) {
        if (reallocate == nullptr || !reallocate(this, n + 2)) return nullptr;
    }
    if (json == nullptr || capacity < n + 2) return nullptr;
    return kelerrJson_FindEnd(json);
}

char* Status::GrowJson(char* position) {
    if (json == nullptr || !OwnsPosition(position)) return nullptr;
    const uint32_t oldCapacity = capacity;
    // The upper bound keeps 2 * oldCapacity - 4 within kMaxJsonLength. A capacity of 512 reserves
    // 1020 text bytes, so the callback is asked for 1022 and the default one supplies 1024.
    if (oldCapacity < 4 || oldCapacity > (kMaxJsonLength + 4) / 2) return nullptr;
    // The offset is taken before growing, because the old buffer may be freed and `position` would
    // then point into released memory.
    const size_t offset = static_cast<size_t>(position - json);
    if (ReserveJson(2 * oldCapacity - 4) == nullptr) return nullptr;
    if (capacity <= oldCapacity) return nullptr;  // the callback did not grow the buffer
    return json + offset;
}

char* Status::GrowJsonCallback(char* position, Status* status) {
    return status != nullptr ? status->GrowJson(position) : nullptr;
}

// The code is written last, so a failed text copy leaves the old code. The callback is not copied;
// this record's own one provides the memory.
bool Status::Assign(const Status& other) {
    if (&other == this) return true;
    if (other.json == nullptr) {
        FreeBuffer();
    } else if (SetJson(other.json) == nullptr) {
        return false;
    }
    code = other.code;
    return true;
}

bool Status::Merge(const Status& other, bool* copyOk) {
    if (copyOk != nullptr) *copyOk = true;
    if (&other == this) return false;
    const bool changed = SetCode(other.code);
    // SetCode has already reset the detail, so a failed copy loses the other's text but does not
    // leave this record's earlier one behind.
    if (changed && other.json != nullptr && SetJson(other.json) == nullptr && copyOk != nullptr) *copyOk = false;
    return changed;
}

bool Status::MergeMove(Status& other, bool* copyOk) {
    if (copyOk != nullptr) *copyOk = true;
    if (&other == this) return false;
    const bool changed = SetCode(other.code);
    if (!changed || other.json == nullptr) return changed;
    // A buffer must go back to the callback that made it, so it changes hands only when both
    // callbacks match; otherwise the text is copied. The other record keeps its code in both
    // cases, and its buffer too when the code is refused.
    if (reallocate == other.reallocate) {
        FreeBuffer();
        capacity = std::exchange(other.capacity, 0);
        json = std::exchange(other.json, nullptr);
    } else if (SetJson(other.json) == nullptr && copyOk != nullptr) {
        *copyOk = false;
    }
    return changed;
}

bool Status::OwnsPosition(const char* position) const {
    if (position == nullptr || json == nullptr) return false;
    if (position < json || position >= json + capacity) return false;
    if (*position == '}' || *position == ']') {
        // The writer looks behind a closing bracket for its opener.
        const char* before = position;
        while (before > json && IsSpace(before[-1])) --before;
        // Only spaces, or nothing, before the bracket means it has no opener. In "{}" the brace at
        // offset 1 passes; in " }" it is refused.
        if (before == json) return false;
    }
    return true;
}

char* Status::AppendString(char* position, const char* key, const char* value) {
    if (!OwnsPosition(position)) return nullptr;
    return kelerrJson_AppendStringGrow(position, key, value, MakeGrowContext());
}

char* Status::AppendInt(char* position, const char* key, int value) {
    if (!OwnsPosition(position)) return nullptr;
    return kelerrJson_AppendIntGrow(position, key, value, MakeGrowContext());
}

char* Status::AppendULong(char* position, const char* key, unsigned long value) {
    if (!OwnsPosition(position)) return nullptr;
    return kelerrJson_AppendULongGrow(position, key, value, MakeGrowContext());
}

char* Status::AppendObject(char* position, const char* key) {
    if (!OwnsPosition(position)) return nullptr;
    return kelerrJson_AppendObjectGrow(position, key, MakeGrowContext());
}

char* Status::AppendArray(char* position, const char* key) {
    if (!OwnsPosition(position)) return nullptr;
    return kelerrJson_AppendArrayGrow(position, key, MakeGrowContext());
}

char* Status::AppendSourceLocation(char* position, const SourceLocation& location) {
    position = AppendString(position, "error_constant", location.errorConstant);
    position = AppendString(position, "file", location.file);
    position = AppendInt(position, "line", location.line);
    if (location.component != nullptr) position = AppendString(position, "component", location.component);
    return position;
}

char* Status::AppendString(const char* key, const char* value) { return AppendString(ReserveJson(0), key, value); }

char* Status::AppendInt(const char* key, int value) { return AppendInt(ReserveJson(0), key, value); }

char* Status::OpenJsonArray(const char* key) {
    char* top = ReserveJson(0);
    if (top == nullptr || key == nullptr) return nullptr;
    // The lookup runs after ReserveJson because json may be null until then. An existing array is
    // continued at its end, while a member of another type gives null rather than a duplicate key.
    if (char* value = kelerrJson_FindMember(json, key)) {
        return *value == '[' ? kelerrJson_FindEnd(value) : nullptr;
    }
    return AppendArray(top, key);
}

char* Status::AppendJsonRaw(char* arrayEnd, const char* rawJson) {
    if (rawJson == nullptr || arrayEnd == nullptr || *arrayEnd != ']') return nullptr;
    // Only one complete JSON value keeps the detail valid.
    const char* end = kelerrJson_ParseText(rawJson, nullptr);
    if (end == nullptr) return nullptr;
    while (IsSpace(*end)) ++end;
    if (*end != '\0') return nullptr;
    if (!OwnsPosition(arrayEnd)) return nullptr;
    return kelerrJson_AppendRawGrow(arrayEnd, nullptr, rawJson, MakeGrowContext());
}

// `arrayEnd` only tells whether the preceding array calls succeeded; the top-level bracket is
// searched afresh, so it is right even after the buffer has moved.
char* Status::CloseJsonArray(char* arrayEnd) {
    if (arrayEnd == nullptr) return nullptr;
    return ReserveJson(0);
}

int32_t Status::ThrowIfFailed() const {
    if (code >= 0) return code;
    throw Exception(*this);
}

}  // namespace kelerr
