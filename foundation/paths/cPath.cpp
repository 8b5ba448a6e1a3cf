/*
 * Holds one UTF-8 path and extends it component by component, converting text in the locale's
 * encoding on the way in and out. Append is where the path changes; AppendLocal and SetFolder go
 * through it. Appending and converting run inside detail::Translated, so kelerr and memory
 * failures reach the caller as cExceptionBase.
 */
#include "foundation/paths/cPath.h"

#include "foundation/files/kelPathText.h"
#include "foundation/files/kelUtf8Decode.h"
#include "foundation/kelsysq/kelsysqDirectories.h"
#include "foundation/paths/PathErrors.h"

#include <cstring>

namespace qvpath {

namespace {

constexpr unsigned kLineInvalidUtf8 = 513;
constexpr unsigned kLineNullBuffer = 71;
constexpr unsigned kLineBufferTooSmall = 76;
constexpr int32_t kBufferTooSmall = static_cast<int32_t>(0xBFF63258u);
constexpr int32_t kNullBuffer = static_cast<int32_t>(0xBFF63259u);

void ValidateUtf8(const std::string& text) {
    const char* cursor = text.data();
    const char* end = cursor + text.size();
    uint32_t codePoint = 0;
    while (cursor != end) {
        if (DecodeUtf8Char(cursor, end, &codePoint) != kUtf8Ok)
            throw nZOVURA000::cExceptionBase(kPathComponent, kPathFileId, kLineInvalidUtf8);
    }
}

void CopyText(const std::string& text, char* buffer, size_t size) {
    if (!buffer && size != 0) throw nZOVURA000::cExceptionBase(kPathComponent, kPathFileId, kLineNullBuffer, kNullBuffer);
    // Counts the NUL: "/tmp" needs 5 bytes, so a size of 4 throws. A null buffer with size 0 also
    // ends here, so memcpy never gets a null pointer.
    if (size < text.size() + 1)
        throw nZOVURA000::cExceptionBase(kPathComponent, kPathFileId, kLineBufferTooSmall, kBufferTooSmall);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
}

}  // namespace

// Throws kelerr's own type because its callers here run inside Translated, which carries the code
// over into cExceptionBase.
void detail::ThrowConversionFailure(int code) {
    kelerr::Status status;
    status.SetCodeWithLocation(code, KELERR_VORN_LOCATION(err));
    throw kelerr::Exception(std::move(status));
}

// The cast turns -1 into 4294967295, so the range test in SetFolder rejects negative kinds as
// well.
cPath::cPath(int kind, cSysqWrapper& wrapper) { SetFolder(static_cast<unsigned>(kind), wrapper); }

cPath::~cPath() = default;

cPath& cPath::Append(const std::string& component) {
    return detail::Translated([&]() -> cPath& {
        ValidateUtf8(component);
        // The work is done on copies, so a failure leaves m_path unchanged. "/var/lib/" plus
        // "kel-vorn/" gives "/var/lib/kel-vorn"; on an empty path the component becomes the whole
        // path and keeps its leading '/'.
        std::string path = m_path;
        std::string added = component;
        kelsysq::TrimTrailingSeparators(path);
        kelsysq::TrimTrailingSeparators(added);
        // A NUL inside the component would silently cut the path short.
        if (added.find('\0') != std::string::npos)
            throw nZOVURA000::cExceptionBase(kPathComponent, kPathFileId, kLineInvalidUtf8);
        if (!path.empty()) {
            path += '/';
            path += added;
            added = std::move(path);
        }
        m_path = std::move(added);
        return *this;
    });
}

cPath& cPath::AppendLocal(const std::string& component) {
    return detail::Translated([&]() -> cPath& {
        std::string utf8;
        int result = LocalToUtf8(component.c_str(), false, utf8);
        if (result < 0) detail::ThrowConversionFailure(result);
        return Append(utf8);
    });
}

const std::string& cPath::GetPath() const { return m_path; }

std::string cPath::GetLocalPath() const {
    return detail::Translated([&]() {
        std::string local;
        int result = Utf8ToLocal(m_path.c_str(), false, local);
        if (result < 0) detail::ThrowConversionFailure(result);
        return local;
    });
}

void cPath::CopyPath(char* buffer, size_t size) const { CopyText(GetPath(), buffer, size); }

// The temporary string from GetLocalPath lives until CopyText returns, and the size is tested
// against its length in the locale's encoding.
void cPath::CopyLocalPath(char* buffer, size_t size) const { CopyText(GetLocalPath(), buffer, size); }

}  // namespace qvpath
