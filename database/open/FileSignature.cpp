/*
 * Computes text signatures of files. getSignatureText takes one of three routes: a file that is
 * not a database gets the CRC-32 of its bytes, an SQLite cache gets the time, size and baud rate
 * stored inside it, and another database file gets its time and size from stat, for AUTOSAR
 * gathered over the folder. Both database routes end in formatSignature, and the type of the
 * original source picks the layout, so a cache and its source are written in the same form.
 */
#include "database/open/FileSignature.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <set>

#include "database/core/DatabaseSignature.h"
#include "database/core/DbFileType.h"
#include "database/core/DbStatus.h"
#include "database/core/OpenDbTable.h"
#include "database/open/DebugLog.h"
#include "database/open/OpenFileIds.h"
#include "foundation/files/kelOpenFile.h"
#include "foundation/files/kelPathText.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

// Five groups of 8 hex digits, 4 dashes and the closing NUL: 40 + 4 + 1 = 45. The short form needs
// only 27 but is held to the same minimum.
constexpr uint32_t kDatabaseSignatureMinLength = 45;
// Eight hex digits and the NUL.
constexpr uint32_t kCrcSignatureMinLength = 9;

// Seconds and nanoseconds in one number: 2 s and 5 ns give 2000000005.
int64_t modificationTime(const struct stat& st) {
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

bool endsWith(const std::string& name, const std::string& suffix, bool caseSensitive) {
    if (name.size() < suffix.size()) return false;
    const char* tail = name.c_str() + name.size() - suffix.size();
    return caseSensitive ? suffix.compare(tail) == 0 : strcasecmp(tail, suffix.c_str()) == 0;
}

// Folds the folder's files into one signature: the newest time and the sum of the sizes. Files
// with times 5 and 9 and sizes 100 and 200 give (9, 300), so editing a sibling file changes the
// result too. The signature must come in as zeros, which getFileSignatureOfSource sees to.
int32_t autosarFolderSignature(const std::string& path, SourceSignature& signature) {
    std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    std::vector<std::string> files;
    listFilesWithExtension(folder, "arxml", false, files);
    for (const std::string& file : files) {
        struct stat st;
        if (::stat(Utf8PathToLocal(file.c_str()).c_str(), &st) != 0) {
            // Clears what earlier files added, so a failure never hands back a partial sum.
            signature = {};
            return kelvornErrFileOpen;
        }
        int64_t time = modificationTime(st);
        if (time > signature.time) signature.time = time;
        signature.size += static_cast<uint64_t>(st.st_size);
    }
    return 0;
}

void setSignatureError(cEnsStatus& status, uint32_t line, int32_t code) {
    logStatusLine(code, static_cast<int>(line), __FILE__);
    setDbStatus(status, kFileSignatureText, line, code);
}

// Splits the 64-bit time into two 32-bit halves, high half first: time 0x500000001 and size 16
// start as "00000005-00000001-00000010". Only the low 32 bits of the size are written. The long
// form appends the baud rate, split the same way but with upper-case digits.
void formatSignature(char* buffer, uint32_t length, const SourceSignature& signature, bool longForm,
                     uint64_t baudRate) {
    uint64_t time = static_cast<uint64_t>(signature.time);
    unsigned high = static_cast<unsigned>(time >> 32), low = static_cast<unsigned>(time);
    unsigned size = static_cast<unsigned>(signature.size);
    if (longForm)
        std::snprintf(buffer, length, "%08x-%08x-%08x-%08x-%08X", high, low, size,
                      static_cast<unsigned>(baudRate >> 32), static_cast<unsigned>(baudRate));
    else
        std::snprintf(buffer, length, "%08x-%08x-%08x", high, low, size);
}

bool isDbcOrKcd(DbFileType type) { return type == DbFileType::Dbc || type == DbFileType::Kcd; }

}  // namespace

void listFilesWithExtension(const std::string& folder, const std::string& extension,
                            bool caseSensitive, std::vector<std::string>& files) {
    files.clear();
    std::string base = folder.empty() ? "." : folder;
    if (base.back() != '/') base += '/';
    DIR* dir = ::opendir(Utf8PathToLocal(base.c_str()).c_str());
    if (!dir) return;
    // Hard links to one file share an inode; without this set their size would be added once per
    // name.
    std::set<ino_t> seen;
    std::string suffix = extension.empty() ? std::string() : "." + extension;
    while (struct dirent* entry = ::readdir(dir)) {
        // Folders, symbolic links and devices are passed over here.
        if (entry->d_type != DT_REG) continue;
        if (!seen.insert(entry->d_ino).second) continue;
        std::string name = entry->d_name;
        // The length test drops a file whose whole name is the suffix, such as ".arxml". Without
        // case sensitivity "net.ARXML" matches the extension "arxml".
        if (!suffix.empty() && (name.size() <= suffix.size() || !endsWith(name, suffix, caseSensitive)))
            continue;
        files.push_back(base + name);
    }
    ::closedir(dir);
}

int32_t getFileSignatureOfSource(const std::string& path, SourceSignature& signature) {
    signature = {};
    if (getFileTypeByExtension(path.c_str()) == DbFileType::Autosar) return autosarFolderSignature(path, signature);
    struct stat st;
    if (path.empty() || ::stat(Utf8PathToLocal(path.c_str()).c_str(), &st) != 0) return kelvornErrFileOpen;
    signature.time = modificationTime(st);
    signature.size = static_cast<uint64_t>(st.st_size);
    return 0;
}

// Continues a CRC over more data: start with 0 and pass the previous result back in. The inversion
// on entry undoes the one made on exit, so the split into blocks does not matter and an empty
// block returns `crc` unchanged. The nine characters "123456789" give 0xCBF43926.
uint32_t crc32Update(uint32_t crc, const unsigned char* data, std::size_t length) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < length; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

int32_t crc32OfFile(const char* path, uint32_t& crc) {
    crc = 0;
    int fd = OpenUtf8Path(path, O_RDONLY, 0);
    if (fd < 0) return kelvornErrFileOpen;
    unsigned char block[100];
    while (true) {
        ssize_t n = ::read(fd, block, sizeof block);
        // A signal interrupted the read before any byte arrived, so the same block is simply asked
        // for again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            crc = 0;
            return kelvornErrFileOpen;
        }
        if (n == 0) break;
        crc = crc32Update(crc, block, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return 0;
}

void getSignatureText(bool isDatabaseFile, uint64_t baudRate, const char* path, char* buffer,
                      uint32_t bufferLength, cEnsStatus& status) {
    if (buffer && bufferLength > 0) buffer[0] = '\0';
    if (!isDatabaseFile) {
        if (bufferLength < kCrcSignatureMinLength) return setSignatureError(status, __LINE__, kelvornErrBadArgument);
        uint32_t crc = 0;
        if (int32_t code = crc32OfFile(path, crc); code != 0) return setSignatureError(status, __LINE__, code);
        std::snprintf(buffer, bufferLength, "%08x", crc);
        return;
    }
    if (bufferLength < kDatabaseSignatureMinLength) return setSignatureError(status, __LINE__, kelvornErrBadArgument);
    buffer[0] = '\0';
    SourceSignature signature;
    uint64_t baud = baudRate;
    DbFileType type = getFileTypeByExtension(path);
    if (type == DbFileType::Sqlite) {
        DbIndex index;
        OpenFileOptions options;
        options.createIfMissing = false;
        // The time and size wanted are those stored in the cache, not those of the cache file, so
        // it must be opened.
        openDatabaseFile(path, "_tmpAliasName", &index, status, nullptr, options);
        if (status.IsFatal()) return logStatusLine(status.GetCode(), __LINE__, __FILE__), void();
        uint32_t version = 0;
        // A status of its own lets the slot be closed before a read failure is reported.
        cEnsStatus readStatus;
        readDatabaseSignature(index, &version, &signature.time, &signature.size, nullptr, &baud, nullptr,
                              readStatus);
        // Needs the open slot, so it comes before the close.
        DbFileType sourceType = sourceFileType(index);
        cEnsStatus closeStatus;
        closeDatabaseSlot(index, false, closeStatus);
        if (readStatus.IsFatal()) {
            status.Merge(readStatus);
            logStatusLine(status.GetCode(), __LINE__, __FILE__);
            return;
        }
        if (version != kCacheFormatVersion) return setSignatureError(status, __LINE__, kelvornErrDbNotCacheFile);
        // `baud` now holds the stored rate; the caller's `baudRate` counts only for source files.
        formatSignature(buffer, bufferLength, signature, isDbcOrKcd(sourceType), baud);
        return;
    }
    if (int32_t code = getFileSignatureOfSource(path ? path : "", signature); code != 0)
        return setSignatureError(status, __LINE__, code);
    formatSignature(buffer, bufferLength, signature, isDbcOrKcd(type), baud);
}

}  // namespace kelvorndb
