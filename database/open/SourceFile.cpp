/*
 * Opens source files and reads them whole, turning errno values into status codes. openSourceFile
 * does the open and the checks for both checkSourceFile and readWhole; on success it hands over a
 * descriptor that the caller must close, on failure it leaves fd negative. Both readSourceFile
 * overloads share readWhole.
 */
#include "database/open/SourceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "foundation/files/kelOpenFile.h"
#include "foundation/settings/ReplaceFile.h"
#include "kelvornStatus.h"

namespace kelvorndb {

int32_t sourceReadStatus(int error) {
    if (error == ENOMEM) return kelvornErrOutOfMemory;
    return IsPermissionError(error) ? kelvornErrPermissionDenied : kelvornErrFileOpen;
}

int32_t openSourceFile(const std::string& utf8Path, int& fd, off_t& size) {
    fd = OpenUtf8Path(utf8Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
    if (fd < 0) return sourceReadStatus(errno);
    struct stat info {};
    int32_t code = 0;
    // Examining the open descriptor rather than the path means the file checked is the very one
    // read later.
    if (::fstat(fd, &info) != 0)
        code = sourceReadStatus(errno);
    else if (!S_ISREG(info.st_mode))
        code = kelvornErrNotRegularFile;
    if (code != 0) {
        ::close(fd);
        fd = -1;
        return code;
    }
    size = info.st_size;
    return 0;
}

int32_t checkSourceFile(const std::string& utf8Path) {
    int fd = -1;
    off_t size = 0;
    if (int32_t code = openSourceFile(utf8Path, fd, size); code != 0) return code;
    ::close(fd);
    return 0;
}

namespace {

template <class Text>
int32_t readWhole(const std::string& utf8Path, Text& content) {
    content.clear();
    int fd = -1;
    off_t size = 0;
    if (int32_t code = openSourceFile(utf8Path, fd, size); code != 0) return code;
    int32_t code = 0;
    try {
        content.resize(static_cast<std::size_t>(size));
        std::size_t done = 0;
        while (done < content.size()) {
            // read may return fewer bytes than asked: with size 100, reads of 60 and 40 take two
            // rounds, while 60 followed by end of file leaves done at 60 and the content is cut to
            // that.
            const ssize_t n = ::read(fd, content.data() + done, content.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                code = sourceReadStatus(errno);
                break;
            }
            if (n == 0) break;  // the file shrank meanwhile
            done += static_cast<std::size_t>(n);
        }
        content.resize(done);
    } catch (const std::bad_alloc&) {
        code = kelvornErrOutOfMemory;
    }
    ::close(fd);
    // A failure after a partial read hands back no half-filled text.
    if (code != 0) content.clear();
    return code;
}

}  // namespace

int32_t readSourceFile(const std::string& utf8Path, std::string& content) { return readWhole(utf8Path, content); }

int32_t readSourceFile(const std::string& utf8Path, std::pmr::string& content) { return readWhole(utf8Path, content); }

}  // namespace kelvorndb
