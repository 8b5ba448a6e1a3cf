#include "ipstack/stack/StartupErrorPipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "foundation/files/kelUtf8Decode.h"
#include "foundation/host/HostDescriptor.h"
#include "ipstack/shared/StartupStderr.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

// At most this much is read per call, the most a pipe holds: a child that
// writes without end cannot keep the launcher reading.
constexpr std::size_t kReadLimit = 1024 * 1024;

void CloseOnce(int& fd) {
    if (fd != -1) ::close(fd);
    fd = -1;
}

bool IsSpaceOrLineEnd(char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; }

// `text` as valid UTF-8 without control characters: each byte that is not
// part of a valid character, and each control character, becomes '?'.
std::string PrintableUtf8(const std::string& text) {
    std::string out;
    const char* cursor = text.data();
    const char* const end = cursor + text.size();
    while (cursor < end) {
        const unsigned char c = static_cast<unsigned char>(*cursor);
        if (c < 0x80) {
            out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
            ++cursor;
            continue;
        }
        const char* start = cursor;
        if (DecodeUtf8Char(cursor, end, nullptr) == kUtf8Ok) {
            out.append(start, cursor);
        } else {
            out += '?';
            ++cursor;
        }
    }
    return out;
}

}  // namespace

std::string LastPrintableLine(const std::string& output) {
    std::size_t end = output.size();
    while (end > 0 && IsSpaceOrLineEnd(output[end - 1])) --end;
    if (end == 0) return {};
    const std::size_t lineEnd = output.rfind('\n', end - 1);
    const std::size_t start = lineEnd == std::string::npos ? 0 : lineEnd + 1;
    return PrintableUtf8(output.substr(start, end - start));
}

tStartupErrorPipe tStartupErrorPipe::Open() {
    tStartupErrorPipe pipe;
    if (::fcntl(STDERR_FILENO, F_GETFD) == -1) return pipe;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return pipe;
    // Not on 0 or 1 of a host that closed them: its writes to 1 would pass
    // for the child's.
    pipe.m_read = KeepAboveStandardDescriptors(ends[0]);
    pipe.m_write = KeepAboveStandardDescriptors(ends[1]);
    if (pipe.m_read == -1 || pipe.m_write == -1) {
        pipe.Close();
        return pipe;
    }
    // Above the child's fd numbers, so the file actions cannot overwrite it.
    pipe.m_stderrCopy = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, kStartupStderrFd + 1);
    // Only the reading end: the child's writes block as they would on a terminal.
    const int flags = ::fcntl(pipe.m_read, F_GETFL);
    if (pipe.m_stderrCopy == -1 || flags == -1 || ::fcntl(pipe.m_read, F_SETFL, flags | O_NONBLOCK) == -1)
        pipe.Close();
    return pipe;
}

tStartupErrorPipe::~tStartupErrorPipe() { Close(); }

tStartupErrorPipe::tStartupErrorPipe(tStartupErrorPipe&& other) noexcept
    : m_read(std::exchange(other.m_read, -1)),
      m_write(std::exchange(other.m_write, -1)),
      m_stderrCopy(std::exchange(other.m_stderrCopy, -1)),
      m_kept(std::move(other.m_kept)) {}

tStartupErrorPipe& tStartupErrorPipe::operator=(tStartupErrorPipe&& other) noexcept {
    if (this != &other) {
        Close();
        m_read = std::exchange(other.m_read, -1);
        m_write = std::exchange(other.m_write, -1);
        m_stderrCopy = std::exchange(other.m_stderrCopy, -1);
        m_kept = std::move(other.m_kept);
    }
    return *this;
}

bool tStartupErrorPipe::AddTo(posix_spawn_file_actions_t& actions) const {
    if (!Active() || m_write == -1 || m_stderrCopy == -1) return false;
    // The pipe first: its write end may itself be kStartupStderrFd.
    return ::posix_spawn_file_actions_adddup2(&actions, m_write, STDERR_FILENO) == 0 &&
           ::posix_spawn_file_actions_adddup2(&actions, m_stderrCopy, kStartupStderrFd) == 0;
}

void tStartupErrorPipe::CloseChildEnds() {
    CloseOnce(m_write);
    CloseOnce(m_stderrCopy);
}

void tStartupErrorPipe::Read() {
    if (m_read == -1) return;
    char buffer[4096];
    std::size_t total = 0;
    while (total < kReadLimit) {
        const ssize_t n = ::read(m_read, buffer, sizeof buffer);
        if (n == -1 && errno == EINTR) continue;
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
        m_kept.append(buffer, static_cast<std::size_t>(n));
        if (m_kept.size() > kKeptBytes) m_kept.erase(0, m_kept.size() - kKeptBytes);
    }
}

void tStartupErrorPipe::Close() {
    CloseOnce(m_read);
    CloseOnce(m_write);
    CloseOnce(m_stderrCopy);
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
