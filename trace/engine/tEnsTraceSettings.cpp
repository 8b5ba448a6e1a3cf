/*
 * Turns the trace settings file into a tEnsTraceSettings, falling back to the defaults, with
 * tracing off, whenever the file cannot be used. ReadTraceSettingsFile drives it: it stores the
 * path, checks the folder and the opened file, and parses line by line into the caller's struct.
 * Parsing stops at the first bad line with earlier lines already applied, so a failure is followed
 * by a new template and a reset. The path survives that reset.
 */
#include "trace/engine/tEnsTraceSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "foundation/files/kelOpenFile.h"
#include "foundation/files/kelPathText.h"
#include "foundation/host/HostDescriptor.h"
#include "foundation/settings/ReplaceFile.h"
#include "foundation/settings/TrustedPath.h"
#include "trace/engine/vornTraceFolders.h"

namespace nVORNTRACE000 {

namespace {

// The rest of a longer line comes with the next read and is parsed as a line of its own.
constexpr int kLineBufferSize = 256;  // at most 255 characters per read

// A piece that is wholly a decimal integer.
bool ParseDecimal(const char* text, long& value) {
    if (!*text) return false;
    const char* digits = (*text == '+' || *text == '-') ? text + 1 : text;
    // strtol would skip leading white space and accept an empty number, so a digit is required
    // here first.
    if (*digits < '0' || *digits > '9') return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    // errno catches values outside long, and the end check refuses trailing text such as "3x".
    return errno == 0 && *end == '\0';
}

// "%d" with leading white space allowed.
bool ParseInt(const char* text, int32_t& value) {
    int v = 0;
    // Text after the number is ignored, which lets a setting carry a comment: "100           ; The
    // number" gives 100.
    if (std::sscanf(text, "%d", &v) != 1) return false;
    value = v;
    return true;
}

// Splits the value in place. "[1,2] ; note" gives the pieces "1", "2" and ";", and the last ends
// the list, so components 1 and 2 are set. "[] ; note" names no id and leaves allComponents true.
bool ParseComponents(char* value, tEnsTraceSettings& settings) {
    char* save = nullptr;
    for (char* piece = strtok_r(value, "[ ,]", &save); piece;
         piece = strtok_r(nullptr, "[ ,]", &save)) {
        if (std::strcmp(piece, ";") == 0) break;
        long id = 0;
        if (!ParseDecimal(piece, id) || id < 0 || id >= long(kTraceComponentCount)) return false;
        settings.allComponents = false;
        settings.components[id] = true;
    }
    return true;
}

bool ParseLine(char* line, tEnsTraceSettings& settings) {
    char* equals = std::strchr(line, '=');
    // Blank lines and plain text have no '=' and are skipped, as are comment lines, even those
    // that contain one.
    if (!equals || line[0] == ';') return true;
    *equals = '\0';
    const char* key = line;
    char* value = equals + 1;
    // Cuts the value at a second '=', so later text cannot become part of it.
    if (char* next = std::strchr(value, '=')) *next = '\0';
    if (!*value) return false;

    // Keys must match exactly: "enable =1" has the key "enable " and makes the whole file bad.
    if (std::strcmp(key, "components") == 0) return ParseComponents(value, settings);
    int32_t number = 0;
    if (std::strcmp(key, "enable") == 0) {
        if (!ParseInt(value, number)) return false;
        settings.enable = number != 0;
    } else if (std::strcmp(key, "duration") == 0) {
        if (!ParseInt(value, number)) return false;
        settings.duration = number != 0;
    } else if (std::strcmp(key, "directWrite") == 0) {
        if (!ParseInt(value, number)) return false;
        settings.directWrite = number != 0;
    } else if (std::strcmp(key, "depth") == 0) {
        if (!ParseInt(value, number)) return false;
        settings.depth = number;
    } else {
        return false;
    }
    return true;
}

// The values here equal the defaults in tEnsTraceSettings, so a rebuilt file reads back as the
// settings a reset gives. Keep the two in step, and keep a space on both sides of the ';' after
// components, where it must be a piece of its own.
std::string TemplateText() {
    char stamp[64] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Without a local time the stamp stays empty and the text ends after "Last rebuilt at: ".
    if (LocalTimeAboveStandard(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::string text =
        "; Trace settings:\n"
        "\n"
        "enable=0            ; If set to 0, disable all tracing. If set to 1, enable tracing.\n"
        "components=[]       ; An array of components to trace, e.g. [1,2,3]. Leave blank for all components.\n"
        "duration=0          ; If set to 0, do not log the function duration. If set to 1, log the function duration.\n"
        "depth=100           ; The number of traces to log (in memory or per file on disk).\n"
        "directWrite=0       ; If set to 0, logs to a circular buffer in memory. If set to 1, flushes each trace entry to disk immediately, split across multiple files.\n"
        "\n"
        "; If file becomes corrupted, delete file and it will be recreated.\n"
        "; Last rebuilt at: ";
    text += stamp;
    return text;
}

}  // namespace

void ResetTraceSettings(tEnsTraceSettings& settings) {
    char path[kTraceSettingsPathSize];
    // Saved first, because assigning a fresh struct clears the path too.
    std::memcpy(path, settings.path, sizeof path);
    settings = tEnsTraceSettings{};
    std::memcpy(settings.path, path, sizeof path);
}

std::string BuildTraceSettingsPath() {
    std::string path = ProductTracePath(kTraceSettingsFolderKind, kTraceSettingsFileName);
    // A path of 259 characters still fits with its terminating zero; one of 260 does not.
    if (path.size() >= kTraceSettingsPathSize) path.clear();
    return path;
}

bool ParseTraceSettings(FILE* file, tEnsTraceSettings& settings) {
    char line[kLineBufferSize];
    while (std::fgets(line, sizeof line, file)) {
        if (!ParseLine(line, settings)) return false;
    }
    return true;
}

bool WriteTraceSettingsTemplate(const char* path) {
    std::string localPath;
    if (!path || !*path || Utf8ToLocal(path, false, localPath) != 0) return false;
    // Nothing is written into a folder others may replace files in.
    if (CheckTrustedFolder(FolderOfPath(localPath)) != PathTrust::Trusted) return false;
    // rename() replaces the name itself, never what a planted symlink points
    // to; the new file is writable by its owner only.
    return ReplaceFileContents(localPath, TemplateText(), 0644, nullptr, false) == 0;
}

void ReadTraceSettingsFile(const std::string& path, tEnsTraceSettings& settings) {
    ResetTraceSettings(settings);
    // Zeroing the whole buffer also supplies the terminator, which the memcpy below does not copy.
    std::memset(settings.path, 0, sizeof settings.path);
    if (path.size() < kTraceSettingsPathSize) std::memcpy(settings.path, path.data(), path.size());
    // An empty or overlong path ends here with the defaults, and no template is written.
    if (!settings.path[0]) return;

    std::string localPath;
    if (Utf8ToLocal(settings.path, false, localPath) != 0) return;
    // The log folder may be shared: a file another user could have planted
    // or changed (a link, another owner, writable by others) is not read; it
    // is rebuilt where the folder allows, and tracing stays off.
    if (CheckTrustedFolder(FolderOfPath(localPath)) != PathTrust::Trusted) return;
    bool good = false;
    // O_NOFOLLOW refuses a link as the last path component, and O_NONBLOCK keeps the open from
    // hanging on a FIFO. The checks below use the descriptor, so they apply to the very file that
    // is read.
    int fd = KeepAboveStandardDescriptors(::open(localPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !IsTrustedFile(info))) {
        ::close(fd);
        fd = -1;
    }
    if (fd >= 0) {
        if (FILE* file = fdopen(fd, "r")) {
            good = ParseTraceSettings(file, settings);
            // Closes fd as well; only a failed fdopen leaves it to be closed by hand.
            std::fclose(file);
        } else {
            ::close(fd);
        }
    }
    if (good) return;
    WriteTraceSettingsTemplate(settings.path);
    // Drops what the lines before a bad one had set, for example an enable=1 ahead of an unknown
    // key.
    ResetTraceSettings(settings);
}

// The status is left untouched, so a missing or bad file turns tracing off without making the
// engine's set-up fail.
void ReadTraceSettings(tEnsTraceSettings& settings, nKELAPAL000::tStatus& /*status*/) {
    ReadTraceSettingsFile(BuildTraceSettingsPath(), settings);
}

}  // namespace nVORNTRACE000
