#include "database/alias/cAliasFileAccessor.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "database/alias/AliasError.h"
#include "foundation/settings/ReplaceFile.h"
#include "kelvornStatus.h"

namespace kelvorndb::alias {

namespace {

constexpr mode_t kAliasFileMode = 0644;

}  // namespace

cAliasFileAccessor::cAliasFileAccessor(const std::string& path) : m_path(path) {
    const int fd = OpenLockedFile(path, kAliasFileMode, &m_created);
    if (fd < 0) throwAliasError(FileFailureStatus(errno, kelvornErrAliasFileOpen));
    m_file = ::fdopen(fd, "r+");
    if (!m_file) {
        ::close(fd);
        throwAliasError(kelvornErrAliasFileOpen);
    }
}

cAliasFileAccessor::~cAliasFileAccessor() {
    CloseLockedStream(m_file);
}

bool cAliasFileAccessor::ReadLine(char* buffer, int size) { return std::fgets(buffer, size, m_file) != nullptr; }

bool cAliasFileAccessor::ReadFailed() { return std::ferror(m_file) != 0; }

void cAliasFileAccessor::Rewind() { std::rewind(m_file); }

void cAliasFileAccessor::Replace(const std::string& text) {
    int fd = -1;
    const int error = ReplaceFileContents(m_path, text, kAliasFileMode, &fd);
    if (error) {
        // The empty file this open made goes again: a first write that
        // failed leaves no file (the lock keeps other writers out).
        struct stat file {};
        if (m_created && ::fstat(::fileno(m_file), &file) == 0 && file.st_size == 0) {
            ::unlink(m_path.c_str());
            m_created = false;
        }
        throwAliasError(FileFailureStatus(error, kelvornErrInternal));
    }
    m_created = false;
    // The new file is locked already: the old one can go.
    std::FILE* replaced = ::fdopen(fd, "r+");
    if (!replaced) {
        ::close(fd);
        throwAliasError(kelvornErrOutOfMemory);
    }
    CloseLockedStream(m_file);
    m_file = replaced;
}

}  // namespace kelvorndb::alias
