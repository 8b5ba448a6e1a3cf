/*
 * Keeps a log file in which a record's slot number fixes its place. Setup must come first, since a
 * fresh object is disabled; Open then truncates the file and writes the header, and WriteRecord
 * seeks to the slot and overwrites it. If Open fails, the stream stays null and later writes,
 * flushes and closes do nothing.
 */
#include "trace/backend/cEnsTraceLog.h"

#include <fcntl.h>
#include <unistd.h>

#include "foundation/files/kelOpenFile.h"
#include "trace/backend/cEnsTraceLogFormat.h"
#include "trace/engine/vornTraceFolders.h"

namespace nVORNTRACE000 {

namespace {
constexpr size_t kPatternMax = 259;
constexpr size_t kIndexRoom = 11;
constexpr size_t kPathMax = 260;
}  // namespace

cEnsTraceLog::~cEnsTraceLog() { Close(); }

void cEnsTraceLog::Setup(const std::optional<std::string>& folder) {
    Close();
    pattern_ = folder ? JoinTracePath(*folder, kTraceLogNamePattern)
                      : ProductTracePath(kTraceLogFolderKind, kTraceLogNamePattern);
    if (pattern_.size() > kPatternMax) pattern_.clear();
    // Leaves room for the index: a pattern of 249 characters plus 11 just reaches 260 and is
    // accepted, one of 250 disables the log.
    disabled_ = pattern_.empty() || pattern_.size() + kIndexRoom > kPathMax;
}

std::string cEnsTraceLog::FileName(int index) const {
    // The index replaces the last "%d" only: the folder part is never
    // interpreted as a format.
    const size_t at = pattern_.rfind("%d");
    if (at == std::string::npos) return pattern_;
    return pattern_.substr(0, at) + std::to_string(index) + pattern_.substr(at + 2);
}

void cEnsTraceLog::Open() {
    Close();
    if (disabled_) return;
    name_ = FileName(0);
    const int fd = OpenUtf8Path(name_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                                0644);
    if (fd < 0) return;
    stream_ = fdopen(fd, "w+");
    // Until fdopen succeeds the descriptor is still ours to close; afterwards fclose in Close
    // releases it with the stream.
    if (!stream_) {
        ::close(fd);
        return;
    }
    const std::string header = FormatTraceLogHeader();
    std::fwrite(header.data(), 1, header.size(), stream_);
    std::fflush(stream_);
}

void cEnsTraceLog::WriteRecord(const tEnsTraceRecord& record, uint64_t slot) {
    if (!stream_) return;
    const std::string text = FormatTraceLogSlot(record);
    // Slot 2, for example, starts at 286 + 2 * 1024 = 2334.
    if (fseeko(stream_, off_t(TraceLogSlotOffset(slot)), SEEK_SET) != 0) return;
    std::fwrite(text.data(), 1, text.size(), stream_);
}

void cEnsTraceLog::Flush() {
    if (stream_) std::fflush(stream_);
}

void cEnsTraceLog::Close() {
    if (!stream_) return;
    std::fclose(stream_);
    stream_ = nullptr;
}

}  // namespace nVORNTRACE000
