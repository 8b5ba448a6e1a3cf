/*
 * Gathers the text of a save in memory and brings it to the target through a temporary file.
 * open() comes first: it fixes the target and creates the temporary, and fd_ stays at 0 or above
 * until commit() or close() ends that save. The write methods only append to text_; flush() and
 * commit() hand it to the file. A write error sets writeFailed_, after which flush() refuses and
 * commit() deletes the temporary instead of moving it. The write methods escape nothing;
 * escapeDbcText() is a separate step.
 */
#include "database/dbc/DbcFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>

#include "database/dbc/DbcNumberFormat.h"
#include "foundation/files/kelPathText.h"
#include "foundation/settings/TemporaryBeside.h"

namespace keldbcex {

namespace {

bool writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // One write may take only part of the text, so the loop moves on by what was taken; a call
        // interrupted by a signal is repeated.
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno, so one is given here for noteFailure() to store.
        if (n == 0) errno = ENOSPC;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool readExisting(const std::string& path, std::string& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // A missing file counts as empty content, so appending can start a new file. Any other
    // failure, a symbolic link included, fails the open.
    if (fd < 0) return errno == ENOENT;
    char buffer[8192];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return n == 0;
}

// Creates "<target without extension>.NNN" for the first NNN from 000 to
// 999 not taken; -1 when the target has no extension in its last component
// or no name is free.
int createNumberedTemporary(const std::string& target, std::string& temporary) {
    const std::size_t dot = target.rfind('.');
    if (dot == std::string::npos || target.find('/', dot) != std::string::npos) return -1;
    char number[16];
    for (int n = 0; n < 1000; ++n) {
        std::snprintf(number, sizeof number, "%03d", n);
        std::string name = target.substr(0, dot + 1) + number;
        // O_EXCL makes the test for a free name and its creation one step, so two saves cannot
        // take the same number.
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            temporary = std::move(name);
            return fd;
        }
        // Any error but a taken name would meet the next numbers too, so the search ends.
        if (errno != EEXIST) return -1;
    }
    return -1;
}

}  // namespace

FileWriter::~FileWriter() { close(); }

void FileWriter::noteFailure() {
    writeFailed_ = true;
    error_ = errno != 0 ? errno : EIO;
}

bool FileWriter::open(const std::string& path, bool append, TemporaryName naming) {
    // A save still open is abandoned first, its temporary file with it.
    close();
    text_.clear();
    writeFailed_ = false;
    if (path.empty()) return false;
    try {
        target_ = Utf8PathToLocal(path.c_str());
    } catch (const std::exception&) {
        return false;
    }
    error_ = 0;
    if (append && !readExisting(target_, text_)) {
        error_ = errno;
        return false;
    }
    int fd = naming == TemporaryName::NumberedExtension ? createNumberedTemporary(target_, temporary_)
                                                         : CreateTemporaryBeside(target_, temporary_);
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    ::fchmod(fd, 0644);
    fd_ = fd;
    return true;
}

bool FileWriter::flush() {
    if (fd_ < 0 || writeFailed_) return false;
    if (!writeAll(fd_, text_)) noteFailure();
    // The buffer is emptied after a failed write too; writeFailed_ then keeps commit() from moving
    // an incomplete file over the target.
    text_.clear();
    return !writeFailed_;
}

bool FileWriter::commit() {
    if (fd_ < 0) return false;
    if (!writeFailed_ && !writeAll(fd_, text_)) noteFailure();
    if (!writeFailed_) {
        if (const int error = CommitTemporary(fd_, temporary_, target_); error != 0) {
            writeFailed_ = true;
            error_ = error;
        }
    } else {
        ::unlink(temporary_.c_str());
    }
    ::close(fd_);
    fd_ = -1;
    temporary_.clear();
    return !writeFailed_;
}

void FileWriter::close() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(temporary_.c_str());
    temporary_.clear();
}

void FileWriter::changeIndent(int delta) {
    // Computed in a signed type, so a step below zero shows as negative and is ignored, not cut to
    // zero: indent 2 with delta -4 stays 2.
    long next = static_cast<long>(indent_) + delta;
    if (next >= 0) indent_ = static_cast<unsigned>(next);
}

void FileWriter::writeIndent() { text_.append(indent_, ' '); }

void FileWriter::writeLine(const std::string& text) {
    write(text);
    newLine();
}

void FileWriter::writeIndented(const std::string& text) {
    writeIndent();
    write(text);
}

void FileWriter::writeIndentedLine(const std::string& text) {
    writeIndented(text);
    newLine();
}

void FileWriter::writeUnsigned(uint32_t value) { text_ += std::to_string(value); }

void FileWriter::writeReal(double value) { text_ += kelvorndc::formatDbcReal(value); }

std::string escapeDbcText(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            out += "\\\"";
        } else if (c == '\\') {
            // A lone backslash at the end would escape the closing quote of the DBC string, so a
            // space follows it.
            if (i + 1 == text.size()) {
                out += "\\ ";
            } else {
                // The pair is copied whole and the index skips its second character, so a quote
                // already written as \" is not escaped again.
                out += c;
                out += text[++i];
            }
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace keldbcex
