#include "foundation/settings/cFileReaderWriter.h"

#include "foundation/files/kelOpenFile.h"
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

[[noreturn]] void ThrowInternal(uint32_t line) { throw cExceptionBase(kComponent, kFileId, line); }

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

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::FILE* cFileReaderWriter::OpenForUpdate(const std::string& utf8Path) {
    // An embedded NUL would name another file.
    if (utf8Path.find('\0') != std::string::npos) throw cFileOpenException(245);
    // Created 0644 when missing; an existing file keeps its permissions; a
    // planted symlink is not followed.
    int fd = OpenUtf8Path(utf8Path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw cFileOpenException(245);
    // Update mode, not append: Write rewrites the file in place from offset 0.
    std::FILE* file = fdopen(fd, "r+");
    if (!file) {
        ::close(fd);
        throw cFileOpenException(266);
    }
    return file;
}

cFileReaderWriter::cFileReaderWriter(const std::string& utf8Path) {
    m_file = OpenForUpdate(utf8Path);
    if (!m_file) ThrowInternal(81);
    int32_t failedLine = 0;
    m_lock.FromFile(m_file, m_status);
    if (m_status.IsFatal()) failedLine = 150;
    if (!failedLine) {
        m_lock.Lock(m_status);
        if (m_status.IsFatal()) failedLine = 153;
    }
    if (failedLine) {
        std::fclose(m_file);
        m_file = nullptr;
        throw cExceptionBase(nZOVURA000::kSystem, kComponent, kFileId, failedLine, m_status.GetCode());
    }
}

cFileReaderWriter::~cFileReaderWriter() {
    m_lock.Unlock();
    if (m_file) std::fclose(m_file);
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

int cFileReaderWriter::Write(std::istream& in) {
    const int fd = fileno(m_file);
    if (fd < 0) ThrowInternal(220);
    std::rewind(m_file);
    std::string text;
    std::string previous;
    try {
        if (in.rdbuf()) text.assign(std::istreambuf_iterator<char>(in.rdbuf()), std::istreambuf_iterator<char>());
        if (!ReadAll(fd, previous)) ThrowInternal(49);
    } catch (const std::bad_alloc&) {
        throw cExceptionBase(kComponent, kFileId, 49, kelvornErrOutOfMemory);
    } catch (const cExceptionBase&) {
        throw;
    } catch (const std::exception&) {
        ThrowInternal(49);
    }
    // The file is rewritten in place (other processes lock this very file);
    // when the new content cannot be written whole, the previous content is
    // put back before the failure is reported.
    auto restore = [&] {
        WriteAll(fd, previous);
        (void)::ftruncate(fd, static_cast<off_t>(previous.size()));
    };
    if (!WriteAll(fd, text)) {
        restore();
        ThrowInternal(49);
    }
    if (std::fflush(m_file) != 0) ThrowInternal(54);
    if (::ftruncate(fd, static_cast<off_t>(text.size())) != 0) {
        restore();
        ThrowInternal(225);
    }
    if (::fsync(fd) != 0) ThrowInternal(233);
    return 0;
}
