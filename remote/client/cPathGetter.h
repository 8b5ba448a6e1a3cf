#pragma once
// The installation paths of the local session (qvcGetVornPath), answered
// from the product folder table. Failures leave as cExceptionBase
// (component 29, file id 1).
#include <cstdint>
#include <string>

namespace nVORNRAPIC100 {

class cPathGetter {
public:
    virtual ~cPathGetter();
    // Copies the path of `pathKind` and its NUL into `buffer`:
    // 0xBFF63222 for a null buffer with a size, 0xBFF63220 for a kind other
    // than 4 and 5, 0xBFF63223 when the buffer is too small.
    virtual void GetPath(uint32_t pathKind, uint32_t bufferSize, char* buffer) const;
    // Kind 4: folder kind 14 and "/"; kind 5: folder kind 1 and "/".
    virtual std::string GetPathForKind(uint32_t pathKind) const;
    // The path of a folder kind of the product folder table.
    virtual std::string GetFolder(int folderKind) const;
};

}  // namespace nVORNRAPIC100
