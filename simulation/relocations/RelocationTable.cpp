/*
 * Looks up a relocation key in a text file under the simulated root. RelocatedDir builds the path,
 * reads the whole file into memory and then searches the text, so a file that is too large is
 * refused before a line is looked at. Absent and broken are kept apart throughout: no file or no
 * such key keeps the default, while an unreadable or malformed file is a failure.
 */
#include "simulation/relocations/RelocationTable.h"

#include "foundation/sysroot/kelSysroot.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace kelrelocations {

namespace {

constexpr int kKeep = 0;
constexpr int kFailure = -1;

enum class ReadResult { Ok, Missing, Failed };

ReadResult ReadSmallFile(const std::string& path, std::string& out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Only a file that does not exist counts as missing; one that may not be opened, for example,
    // is a failure and not a silent default.
    if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxRelocationFileSize) {
        close(fd);
        return ReadResult::Failed;
    }
    out.clear();
    char chunk[4096];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return ReadResult::Failed;
        }
        if (n == 0) break;
        out.append(chunk, static_cast<size_t>(n));
        // Checked again while reading, because the file can grow after fstat gave its size.
        if (out.size() > static_cast<size_t>(kMaxRelocationFileSize)) {
            close(fd);
            return ReadResult::Failed;
        }
    }
    close(fd);
    return ReadResult::Ok;
}

std::string_view Trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\v\f";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Finds `key` in the file text. Returns kFailure for a malformed file,
// kKeep when the key is not listed, 1 with `folder` set when found.
int FindKey(std::string_view text, std::string_view key, std::string_view& folder) {
    if (text.find('\0') != std::string_view::npos) return kFailure;
    int answer = kKeep;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) return kFailure;
        std::string_view name = Trim(line.substr(0, eq));
        if (name.empty()) return kFailure;
        // The scan goes on after a match, so a malformed line further down still fails the whole
        // file. Only the first '=' splits: "a=/x=y" gives the folder "/x=y".
        if (answer == kKeep && name == key) {
            folder = Trim(line.substr(eq + 1));
            answer = 1;
        }
    }
    return answer;
}

}  // namespace

std::string RelocationFilePath() {
    std::string root = kelsysroot::Root();
    if (root.empty()) return {};
    return root + "/" + kRelocationFileName;
}

int RelocatedDir(const char* key, char* buffer, int size) {
    if (!key || !buffer || size <= 0) return kFailure;
    std::string path = RelocationFilePath();
    if (path.empty()) return kKeep;

    std::string text;
    switch (ReadSmallFile(path, text)) {
    case ReadResult::Missing: return kKeep;
    case ReadResult::Failed: return kFailure;
    case ReadResult::Ok: break;
    }

    std::string_view folder;
    int found = FindKey(text, key, folder);
    if (found <= 0) return found;
    if (folder.empty() || folder.front() != '/') return kFailure;
    // One more byte for the NUL: "/opt/x" has 6 characters and needs a size of 7. The buffer is
    // written only after this last check.
    if (folder.size() + 1 > static_cast<size_t>(size)) return kFailure;
    std::memcpy(buffer, folder.data(), folder.size());
    buffer[folder.size()] = '\0';
    return static_cast<int>(folder.size());
}

}  // namespace kelrelocations
