/*
 * Opens the file, locks it and copies it to a stream in blocks. The lock works on the open file,
 * so it is taken after opening and released before closing.
 */
#include "hwconfig/cFileReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <new>
#include <ostream>

#include "foundation/files/kelOpenFile.h"
#include "foundation/settings/cFileExceptions.h"
#include "hwconfig/HwConfigStatus.h"
#include "kelvornStatus.h"

namespace kelvrnhc {

cFileReader::cFileReader(const std::string& utf8Path) {
    // An embedded NUL would name another file.
    if (utf8Path.find('\0') != std::string::npos) throw cFileOpenException(__LINE__);
    const int fd = OpenUtf8Path(utf8Path.c_str(), O_RDONLY, 0);
    if (fd < 0) throw cFileOpenException(__LINE__);
    // On success the stream owns the descriptor and fclose closes both; on failure the descriptor
    // must be closed by hand.
    m_file = ::fdopen(fd, "r");
    if (!m_file) {
        ::close(fd);
        throw cFileOpenException(__LINE__);
    }
    m_lock.FromFile(m_file, m_status);
    m_lock.LockShared(m_status);
    if (m_status.IsFatal()) {
        // The destructor does not run when the constructor throws, so the file is closed here.
        std::fclose(m_file);
        m_file = nullptr;
        ThrowSystem(fileid::kFileAccess, __LINE__, m_status.GetCode());
    }
}

cFileReader::~cFileReader() {
    m_lock.Unlock();
    if (m_file) std::fclose(m_file);
}

int cFileReader::Read(std::ostream& out) {
    bool failed = false;
    try {
        // Makes repeated calls each start at the beginning of the file.
        std::rewind(m_file);
        char block[4096];
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, m_file)) > 0) out.write(block, static_cast<std::streamsize>(n));
        // fread returns 0 at the end of the file and on an error alike; ferror tells them apart.
        failed = std::ferror(m_file) != 0 || !out;
    } catch (const std::bad_alloc&) {
        ThrowError(fileid::kFileAccess, __LINE__, kelvornErrOutOfMemory);
    } catch (const std::exception&) {
        failed = true;
    }
    if (failed) throw cFileReadException(__LINE__);
    return EOF;
}

}  // namespace kelvrnhc
