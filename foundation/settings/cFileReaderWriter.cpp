#include "foundation/settings/cFileReaderWriter.h"

#include "foundation/files/kelPathText.h"
#include "foundation/settings/ReplaceFile.h"
#include "kelvornStatus.h"

#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using nZOVURA000::cExceptionBase;

constexpr uint32_t kComponent = kSettingsFileComponent;
constexpr uint32_t kFileId = kSettingsFileFileId;
constexpr mode_t kNewFileMode = 0644;

[[noreturn]] void ThrowInternal(uint32_t line) { throw cExceptionBase(kComponent, kFileId, line); }

// A full disk and a refused write have statuses of their own.
[[noreturn]] void ThrowWriteFailure(int error, uint32_t line) {
    if (IsDiskFullError(error) || IsPermissionError(error))
        throw cExceptionBase(kComponent, kFileId, line, FileFailureStatus(error, kelvornErrInternal));
    ThrowInternal(line);
}

// Reads the whole file without moving the stream.
bool ReadAll(int fd, std::string& text) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_size < 0) return false;
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    text.resize(done);
    return true;
}

int WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

cFileReaderWriter::cFileReaderWriter(const std::string& utf8Path) {
    // An embedded NUL would name another file.
    if (utf8Path.find('\0') != std::string::npos) throw cFileOpenException(245);
    try {
        m_localPath = Utf8PathToLocal(utf8Path.c_str());
    } catch (const std::bad_alloc&) {
        throw cExceptionBase(kComponent, kFileId, 245, kelvornErrOutOfMemory);
    } catch (...) {
        throw cFileOpenException(245);
    }
    // Created 0644 when missing; an existing file keeps its permissions; a
    // planted symlink is not followed.
    int fd = OpenLockedFile(m_localPath, kNewFileMode, &m_created);
    if (fd < 0 && IsPermissionError(errno)) {
        // A file this user may read but not write (another user's settings)
        // is still read; only a write is refused.
        const int refused = errno;
        fd = OpenLockedFile(m_localPath, kNewFileMode, nullptr, true);
        m_readOnly = fd >= 0;
        if (fd < 0) errno = refused;
    }
    if (fd < 0 && (IsDiskFullError(errno) || IsPermissionError(errno)))
        throw cExceptionBase(kComponent, kFileId, 245, FileFailureStatus(errno, kelvornErrInternal));
    if (fd < 0) throw cFileOpenException(245);
    // Update mode, not append.
    m_file = fdopen(fd, m_readOnly ? "r" : "r+");
    if (!m_file) {
        ::close(fd);
        throw cFileOpenException(266);
    }
}

cFileReaderWriter::~cFileReaderWriter() {
    CloseLockedStream(m_file);
}

void cFileReaderWriter::RemoveIfLeftEmpty() {
    struct stat st {};
    // Still locked by this object, so the name is still this file.
    if (m_created && ::fstat(fileno(m_file), &st) == 0 && st.st_size == 0) (void)::unlink(m_localPath.c_str());
}

int cFileReaderWriter::Read(std::ostream& out) {
    bool failed = false;
    try {
        std::rewind(m_file);
        char block[4096];
        std::size_t n;
        while ((n = std::fread(block, 1, sizeof block, m_file)) > 0) out.write(block, static_cast<std::streamsize>(n));
        failed = std::ferror(m_file) != 0 || !out;
    } catch (const std::bad_alloc&) {
        throw cExceptionBase(kComponent, kFileId, 35, kelvornErrOutOfMemory);
    } catch (const std::exception&) {
        failed = true;
    }
    if (failed) throw cFileReadException(39);
    return EOF;
}

int cFileReaderWriter::RewriteInPlace(const std::string& text) {
    const int fd = fileno(m_file);
    std::string previous;
    if (!ReadAll(fd, previous)) return errno ? errno : EIO;
    // The file is never shortened: a shorter text is padded with blanks to
    // the old length (whitespace may follow the root element), so a writer
    // killed at any point leaves the old text or the whole new one.
    std::string padded = text;
    if (padded.size() < previous.size()) {
        padded.resize(previous.size(), ' ');
        padded.back() = '\n';
    }
    // When the new content cannot be written whole, the previous content is
    // put back before the failure is reported.
    if (int error = WriteAll(fd, padded); error != 0) {
        WriteAll(fd, previous);
        (void)::ftruncate(fd, static_cast<off_t>(previous.size()));
        return error;
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

int cFileReaderWriter::Write(std::istream& in) {
    std::string text;
    try {
        if (in.rdbuf()) text.assign(std::istreambuf_iterator<char>(in.rdbuf()), std::istreambuf_iterator<char>());
    } catch (const std::bad_alloc&) {
        throw cExceptionBase(kComponent, kFileId, 49, kelvornErrOutOfMemory);
    } catch (const std::exception&) {
        ThrowInternal(49);
    }
    if (m_readOnly) ThrowWriteFailure(EACCES, 49);
    if (std::fflush(m_file) != 0) ThrowInternal(54);
    int newFd = -1;
    int error = ReplaceFileContents(m_localPath, text, kNewFileMode, &newFd);
    if (error == EACCES || error == EPERM) {
        // The folder takes no new file from this process (the file itself
        // may still be writable): the file is rewritten in place.
        error = RewriteInPlace(text);
        if (error) ThrowWriteFailure(error, 49);
        return 0;
    }
    if (error) ThrowWriteFailure(error, 49);
    // The new file is already locked: the old one can go.
    std::FILE* replaced = fdopen(newFd, "r+");
    if (!replaced) {
        ::close(newFd);
        throw cExceptionBase(kComponent, kFileId, 266, kelvornErrOutOfMemory);
    }
    CloseLockedStream(m_file);
    m_file = replaced;
    return 0;
}
