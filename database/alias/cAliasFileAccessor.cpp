#include "database/alias/cAliasFileAccessor.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "database/alias/AliasError.h"
#include "kelvornStatus.h"

namespace kelvorndb::alias {

cAliasFileAccessor::cAliasFileAccessor(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) throwAliasError(kelvornErrAliasFileOpen);
    m_file = ::fdopen(fd, "r+");
    if (!m_file) {
        ::close(fd);
        throwAliasError(kelvornErrAliasFileOpen);
    }
}

cAliasFileAccessor::~cAliasFileAccessor() {
    if (m_file) std::fclose(m_file);
}

void cAliasFileAccessor::Write(const std::string& text) {
    if (std::fputs(text.c_str(), m_file) < 0) throwAliasError(kelvornErrInternal);
}

bool cAliasFileAccessor::ReadLine(char* buffer, int size) { return std::fgets(buffer, size, m_file) != nullptr; }

void cAliasFileAccessor::Rewind() { std::rewind(m_file); }

void cAliasFileAccessor::Flush() {
    if (std::fflush(m_file) != 0) throwAliasError(kelvornErrInternal);
}

void cAliasFileAccessor::Truncate(long length) {
    if (std::fflush(m_file) != 0 || ::ftruncate(::fileno(m_file), length) != 0) throwAliasError(kelvornErrInternal);
}

void cAliasFileAccessor::Reserve(long length) {
    if (length <= 0) return;
    int rc = ::posix_fallocate(::fileno(m_file), 0, length);
    // File systems without allocation support still get the plain write.
    if (rc != 0 && rc != EOPNOTSUPP && rc != EINVAL) throwAliasError(kelvornErrInternal);
}

}  // namespace kelvorndb::alias
