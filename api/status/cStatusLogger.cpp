/*
 * Keeps a text error log of fixed-width lines that works as a ring of rows and can be shared by
 * several processes. SetFilePath picks the file and reads its switches and row limit, or writes a
 * fresh head when the file has no valid one. Log then filters each status, takes the row counter
 * from the file, overwrites one slot and advances the counter. The mutex orders threads and a lock
 * on the file orders processes; since the position lives in the file, both must be held from
 * reading the counter to writing it back. Because every line has the same length, slots are found
 * by arithmetic alone.
 */
#include "api/status/cStatusLogger.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "foundation/files/kelOpenFile.h"
#include "foundation/host/HostDescriptor.h"

namespace nVORNAPI120 {

namespace {

constexpr int kTextWidth = cStatusLogger::kLineSize - 2;  // before " \n"
constexpr const char* kLineEnd = " \n";
constexpr const char* kOptionsText =
    " - Log Options: (Internal Errors, User Errors, Internal Warnings, User Warnings)";
constexpr const char* kDateFormatText = "Date and Time Format YYYY-MM-DD HH:MM:SS (24-hour time)";

// One 128-byte line; whatever the format gives is cut or padded to 126
// characters before the line end.
std::string Line(const char* text) {
    std::string line(text);
    line.resize(kTextWidth, ' ');
    line += kLineEnd;
    return line;
}

bool WriteAt(int fd, const std::string& text, int64_t offset) {
    size_t done = 0;
    while (done < text.size()) {
        // pwrite may take just part of the text, so the loop continues from the bytes already
        // written; an interrupted call is repeated.
        const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, off_t(offset + int64_t(done)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Up to `size` bytes at `offset` as a NUL-terminated text ("" when nothing).
std::string ReadAt(int fd, int64_t offset, size_t size) {
    std::string text(size, '\0');
    ssize_t n;
    do {
        n = ::pread(fd, text.data(), size, off_t(offset));
    } while (n < 0 && errno == EINTR);
    text.resize(n > 0 ? size_t(n) : 0);
    return text;
}

// "%d" at `offset`, or `fallback` when nothing can be read there.
int ReadNumberAt(int fd, int64_t offset, size_t width, int fallback) {
    const std::string text = ReadAt(fd, offset, width);
    int value = 0;
    // "%d" reads decimal even with leading zeros, so "0010" is 10, and it stops at the text after
    // the number.
    return std::sscanf(text.c_str(), "%d", &value) == 1 ? value : fallback;
}

// Exclusive lock on the whole file against other processes; released when
// the descriptor is closed.
void LockFile(int fd) {
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

// Owns one descriptor. Closing it also drops the file lock, so the object's scope is the lock's
// duration; a copy would close the same number twice.
class cFileDescriptor {
public:
    explicit cFileDescriptor(int fd) : m_fd(fd) {}
    ~cFileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    cFileDescriptor(const cFileDescriptor&) = delete;
    cFileDescriptor& operator=(const cFileDescriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
int OpenExisting(const std::string& path) { return OpenUtf8Path(path.c_str(), O_RDWR | O_NOFOLLOW, 0); }

int OpenOrCreate(const std::string& path) {
    return OpenUtf8Path(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0644);
}

std::string CurrentRowLine(int currentRow, int rowLimit) {
    char text[kTextWidth + 1];
    // The parts add up to the full 126 characters: 13 + 4 + 6 + 14 + 89.
    std::snprintf(text, sizeof text, "Current Row: %.4d      Max Num Rows: %-*.6d", currentRow, 89, rowLimit);
    return Line(text);
}

std::string ColumnTitles() {
    char text[kTextWidth + 1];
    // These widths sum to 126 and must match those of the row format in Log, or the titles no
    // longer stand above their columns.
    std::snprintf(text, sizeof text, "%-*s%-*s%-*s%-*s%*s%*s%*s%*s%*s", 10, "Row", 25, "Date and Time", 14,
                  "Severity", 15, "Type", 9, "Component", 10, "File", 11, "Line", 16, "Code (hex)", 16,
                  "Info (hex)");
    return Line(text);
}

}  // namespace

cStatusLogger::cStatusLogger(const std::vector<std::string>& headerLines) : m_mutex(m_status) {
    // The number of header lines is fixed here, since SlotOffset derives the start of the rows
    // from it.
    const size_t count = headerLines.size() < kMaxHeaderLines ? headerLines.size() : kMaxHeaderLines;
    m_headerLines.assign(headerLines.begin(), headerLines.begin() + long(count));
}

cStatusLogger::~cStatusLogger() = default;

int64_t cStatusLogger::SlotOffset(int slot) const {
    // The 3 counts the blank line, the titles and the dashes after the header lines. With one
    // header line, slot 2 starts (1 + 3 + 2) * 128 = 768 bytes after kHeaderLinesOffset.
    return int64_t(kHeaderLinesOffset) + int64_t(kLineSize) * int64_t(m_headerLines.size() + 3) +
           int64_t(kLineSize) * slot;
}

void cStatusLogger::SetFilePath(const std::string& path, const std::string& programName) {
    nKELAPAL000::tMutexGuard guard(m_mutex);
    std::string full = InsertProgramName(path, programName);
    // An empty or overlong path turns logging off, because Log returns when m_path is empty.
    if (full.empty() || full.size() > kMaxPathLength) full.clear();
    m_path = full;
    m_rowLimit = kDefaultRowLimit;
    if (!m_path.empty()) ReadOrCreate();
}

void cStatusLogger::ReadOrCreate() {
    cFileDescriptor file(OpenOrCreate(m_path));
    if (file.Get() < 0) return;
    LockFile(file.Get());
    const std::string switches = ReadAt(file.Get(), kSwitchesOffset, 6);
    // A file just created reads as "" and fails this test too, so new and unrecognised files both
    // get a fresh head.
    const bool valid = switches.size() == 6 && switches[0] == '(' && switches[5] == ')';
    if (!valid) {
        CreateAnew(file.Get());
        return;
    }
    // "(1000)" enables internal errors alone; any character other than '0' counts as on.
    for (int i = 0; i < 4; ++i) m_switches[i] = switches[size_t(i) + 1] != '0';
    int limit = ReadNumberAt(file.Get(), kRowLimitOffset, 89, kDefaultRowLimit);
    if (limit < 1) limit = 1;
    if (limit > kMaxRowLimit) limit = kMaxRowLimit;
    m_rowLimit = limit;
    // Rewritten on each start so that an existing log shows the current header lines; its rows
    // stay.
    WriteHeaderLines(file.Get());
}

// Empties the file and writes the head with default settings. The line order must agree with the
// fixed offsets and with SlotOffset. The caller holds the file lock.
bool cStatusLogger::CreateAnew(int fd) {
    m_rowLimit = kDefaultRowLimit;
    m_switches[0] = true;
    m_switches[1] = m_switches[2] = m_switches[3] = false;
    if (::ftruncate(fd, 0) != 0) return false;
    std::string text = CurrentRowLine(0, m_rowLimit);
    char options[kTextWidth + 1];
    std::snprintf(options, sizeof options, "(%d%d%d%d)%s", 1, 0, 0, 0, kOptionsText);
    text += Line(options);
    text += Line(kDateFormatText);
    for (const std::string& header : m_headerLines) text += Line(header.c_str());
    text += Line("");
    text += ColumnTitles();
    text += Line(std::string(kTextWidth, '-').c_str());
    return WriteAt(fd, text, 0);
}

void cStatusLogger::WriteHeaderLines(int fd) {
    std::string text;
    for (const std::string& header : m_headerLines) text += Line(header.c_str());
    WriteAt(fd, text, kHeaderLinesOffset);
}

// Answers true when the entry is to be written. Switch order is internal errors, user errors,
// internal warnings, user warnings.
bool cStatusLogger::Filtered(bool isError, int logType) const {
    if (isError) return logType == kLogTypeInternal ? m_switches[0] : m_switches[1];
    return logType == kLogTypeInternal ? m_switches[2] : m_switches[3];
}

void cStatusLogger::Log(bool isError, int logType, const char* category, uint32_t component, uint32_t fileId,
                        uint32_t line, int32_t code, uint32_t info) {
    if (!Filtered(isError, logType)) return;
    nKELAPAL000::tMutexGuard guard(m_mutex);
    if (m_path.empty()) return;
    int fd = OpenExisting(m_path);
    if (fd < 0) {
        // This descriptor must be closed before the lock below is taken: flock belongs to the open
        // file, so a second descriptor would wait for the first even within one process.
        cFileDescriptor created(OpenOrCreate(m_path));
        if (created.Get() < 0) return;
        LockFile(created.Get());
        CreateAnew(created.Get());
        fd = OpenExisting(m_path);
        if (fd < 0) return;
    }
    cFileDescriptor file(fd);
    LockFile(file.Get());

    int currentRow = ReadNumberAt(file.Get(), kCurrentRowOffset, 24, 0);
    if (currentRow < 0) currentRow = 0;
    int slot = currentRow;
    // The ring wraps here: with a limit of 3 and a counter of 3, the next entry overwrites slot 0
    // and is numbered 1.
    if (currentRow >= m_rowLimit) slot = currentRow = 0;

    char stamp[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (LocalTimeAboveStandard(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    // A longer category would overrun its 15-character column and shift the rest of the row.
    if (!category || std::strlen(category) > 15) category = "????????";

    char row[2 * kLineSize];
    // Each hex column is 6 spaces plus "0x" and 8 digits, matching the 16 characters of its title;
    // with the line end the row fills 128 bytes.
    std::snprintf(row, sizeof row, "%-*.4d%-*s%-*s%-*s%*u%*u%*u%s0x%08x%s0x%08x%s", 10, currentRow + 1, 25, stamp,
                  14, isError ? "Error" : "Warning", 15, category, 9, component, 10, fileId, 11, line, "      ",
                  uint32_t(code), "      ", info, kLineEnd);
    if (!WriteAt(file.Get(), row, SlotOffset(slot))) return;
    char counter[16];
    std::snprintf(counter, sizeof counter, "%.4d", currentRow + 1);
    // Written after the row, so a failed row write leaves the counter alone and the next entry
    // uses the same slot.
    WriteAt(file.Get(), counter, kCurrentRowOffset);
}

std::string InsertProgramName(const std::string& path, const std::string& programName) {
    if (programName.empty()) return path;
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    const std::string insert = "_" + programName;
    // A dot before the last slash belongs to a folder, so "/a.b/log" with "app" becomes
    // "/a.b/log_app", while "/a/x.log" becomes "/a/x_app.log".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + insert;
    return path.substr(0, dot) + insert + path.substr(dot);
}

std::string RunningProgramName() {
    char target[PATH_MAX + 1];
    const ssize_t n = ::readlink("/proc/self/exe", target, PATH_MAX);
    if (n <= 0) return {};
    // readlink does not terminate its result; the array has one extra byte for this NUL.
    target[n] = '\0';
    const char* name = std::strrchr(target, '/');
    return name ? std::string(name + 1) : std::string(target);
}

}  // namespace nVORNAPI120
