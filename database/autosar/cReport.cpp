/*
 * Writes the import report to a log file through a raw descriptor. The constructor opens the file
 * named by the configuration, and every line then passes through Write. fd_ is the only state: -1
 * means no log, and all output is dropped silently, so callers need no check.
 */
#include "database/autosar/cReport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "database/xmldom/cXmlDocument.h"

namespace kelvornar {

int openLogFileForWriting(const std::string& path) {
    if (path.empty()) return -1;
    // O_TRUNC is left out on purpose, because the file may be emptied only after fstat has shown
    // its type. O_NONBLOCK keeps the open from hanging on a pipe that has no reader.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) return -1;
    struct stat info {};
    // Only a regular file is emptied and written.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

cReport::cReport(const std::shared_ptr<kelvorndb::xmlparse::cXmlDocument>& configuration,
                 const std::string& sourcePath) {
    OpenLogFile(configuration, sourcePath);
}

cReport::~cReport() {
    if (fd_ >= 0) ::close(fd_);
}

void cReport::OpenLogFile(const std::shared_ptr<kelvorndb::xmlparse::cXmlDocument>& configuration,
                          const std::string& sourcePath) {
    if (!configuration) return;
    const std::string logFile = configuration->GetChild("Configuration")->GetChild("Logging")->GetChildText("LogFile");
    if (logFile.empty()) return;
    fd_ = openLogFileForWriting(logFile == "UseFileName" ? sourcePath + ".txt" : logFile);
}

void cReport::Write(std::string_view bytes) {
    while (fd_ >= 0 && !bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        // A signal interrupted the call before any byte was written, so the same bytes are tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A failed write ends logging for the rest of the import.
            ::close(fd_);
            fd_ = -1;
            return;
        }
        // write may accept only part of the data; the loop continues with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void cReport::WriteLine(std::string_view text) {
    if (fd_ < 0) return;
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text).push_back('\n');
    Write(line);
}

void cReport::WriteEmptyLine() { Write("\n"); }

}  // namespace kelvornar
