/*
 * Opens a file after converting its UTF-8 path to the locale's encoding, and turns a failed
 * conversion into errno by rethrowing the caught exception and sorting it by type.
 */
#include "foundation/files/kelOpenFile.h"

#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/files/kelPathText.h"
#include "foundation/host/HostDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <string>

void TranslateExceptionToErrno() noexcept {
    try {
        throw;
    } catch (const nZOVURA000::cExceptionBase& e) {
        errno = e.GetStatus().GetCode() == nZOVURA000::kOutOfMemoryCode ? ENOMEM : ENOENT;
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
    } catch (...) {
        errno = ENOENT;
    }
}

int OpenUtf8Path(const char* utf8Path, int flags, mode_t mode) {
    std::string local;
    try {
        local = Utf8PathToLocal(utf8Path);
    } catch (...) {
        TranslateExceptionToErrno();
        return -1;
    }
    // A failed open passes its -1 through with errno untouched.
    return KeepAboveStandardDescriptors(::open(local.c_str(), flags | O_CLOEXEC, mode));
}
