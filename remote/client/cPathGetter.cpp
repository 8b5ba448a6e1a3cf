/*
 * Answers path requests for the local session: GetPath checks the buffer, GetPathForKind picks a
 * folder kind and appends the slash, and GetFolder resolves it. Failures throw before anything is
 * copied.
 */
#include "remote/client/cPathGetter.h"

#include <cstring>

#include "foundation/paths/cPath.h"
#include "foundation/paths/cSysqWrapper.h"
#include "kelvornc.h"
#include "remote/client/RemoteClientStatus.h"

namespace nVORNRAPIC100 {

namespace {

constexpr int kVornFolderKind = 14;
constexpr int kDbCacheFolderKind = 1;

// Lines recorded for the getter's failures.
constexpr uint32_t kNullBufferLine = 26;
constexpr uint32_t kBufferTooSmallLine = 32;
constexpr uint32_t kKindNotSupportedLine = 51;

[[noreturn]] void Fail(uint32_t line, int32_t code) {
    throw cExceptionBase(kRemoteClientComponent, kPathGetterFileId, line, code);
}

}  // namespace

cPathGetter::~cPathGetter() = default;

void cPathGetter::GetPath(uint32_t pathKind, uint32_t bufferSize, char* buffer) const {
    // A null buffer of size 0 passes here but fails the size check below, since a path holds at
    // least "/" and its NUL, so memcpy is not reached with null.
    if (bufferSize != 0 && buffer == nullptr) Fail(kNullBufferLine, kelvornErrPathNullPointer);
    const std::string path = GetPathForKind(pathKind);
    // The NUL counts: a path of 10 characters needs a buffer of 11.
    if (bufferSize < path.size() + 1) Fail(kBufferTooSmallLine, kelvornErrPathBufferTooSmall);
    std::memcpy(buffer, path.c_str(), path.size() + 1);
}

std::string cPathGetter::GetPathForKind(uint32_t pathKind) const {
    switch (pathKind) {
        case qvcPathKind_Vorn:
            return GetFolder(kVornFolderKind) + "/";
        case qvcPathKind_DbCache:
            return GetFolder(kDbCacheFolderKind) + "/";
        default:
            Fail(kKindNotSupportedLine, kelvornErrFolderTypeNotSupported);
    }
}

std::string cPathGetter::GetFolder(int folderKind) const {
    // Declared before the path that is built with it, so it is destroyed after it.
    qvpath::cSysqWrapper wrapper;
    const qvpath::cPath path(folderKind, wrapper);
    return path.GetPath();
}

}  // namespace nVORNRAPIC100
