/*
 * Looks up the description of a status code by scanning tagged text files line by line. The folder
 * search walks the directory and hands each fitting file to the single-file search, stopping at
 * the first text found or the first negative result. Both report "nothing found" as 0 with an
 * empty text, so a caller has to test the text as well as the result. The stream and folder
 * handles sit in small owning classes, which close them on each early return.
 */
#include "api/statustext/ErrorTextParser.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/host/HostDescriptor.h"
#include "foundation/kelapal/quarks/kelapalCodes.h"

namespace vzErrorsParser {

namespace {

constexpr size_t kLineBufferSize = 1024;
constexpr size_t kMaxPathLength = 4095;
constexpr size_t kMaxNameLength = 255;
constexpr const char* kHeader = "<?xml version=\"1.0\"";  // 19 characters
constexpr const char* kDocumentStart = "<keldocument>";
constexpr const char* kDocumentEnd = "</keldocument>";
constexpr const char* kEntryStart = "<kelerror code=\"";
constexpr const char* kEntryEnd = "</kelerror>";
constexpr const char* kCommentStart = "<kelcomment>";
constexpr const char* kCommentEnd = "</kelcomment>";

// Compares only the length of the tag and ignores case, so whatever follows the tag on the line
// does not matter.
bool StartsWith(const char* line, const char* tag) { return strncasecmp(line, tag, std::strlen(tag)) == 0; }

// Owns the stream. ReadLine needs an open one, so IsOpen has to be tested first.
class cFile {
public:
    explicit cFile(const std::string& path) : m_file(OpenStreamAboveStandard(path.c_str(), "re")) {}
    ~cFile() {
        if (m_file) std::fclose(m_file);
    }
    cFile(const cFile&) = delete;
    cFile& operator=(const cFile&) = delete;
    bool IsOpen() const { return m_file != nullptr; }
    // The next piece of at most 1023 bytes; false at the end.
    bool ReadLine(char* line) { return std::fgets(line, int(kLineBufferSize), m_file) != nullptr; }

private:
    std::FILE* m_file;
};

class cFolder {
public:
    explicit cFolder(const std::string& path) : m_dir(OpenFolderAboveStandard(path.c_str())) {}
    ~cFolder() {
        if (m_dir) ::closedir(m_dir);
    }
    cFolder(const cFolder&) = delete;
    cFolder& operator=(const cFolder&) = delete;
    bool IsOpen() const { return m_dir != nullptr; }
    const dirent* Next() { return ::readdir(m_dir); }

private:
    DIR* m_dir;
};

// Only the part after the last dot counts, and case matters: "a.txt" passes, while "a.txt.bak",
// "a.TXT" and a name without a dot do not.
bool HasErrorTextExtension(const char* name) {
    const char* dot = std::strrchr(name, '.');
    return dot && (std::strcmp(dot + 1, "txt") == 0 || std::strcmp(dot + 1, "err") == 0);
}

}  // namespace

int32_t findErrorDescriptionInFile(const std::string& path, int32_t code, std::string& text) {
    text.clear();
    cFile file(path);
    if (!file.IsOpen()) return kelapalerr_resourceNotFound;
    char line[kLineBufferSize];
    // A file without the two opening lines is not an error: 0 with an empty text lets the folder
    // search go on to the next file.
    if (!file.ReadLine(line) || !StartsWith(line, kHeader)) return 0;
    if (!file.ReadLine(line) || !StartsWith(line, kDocumentStart)) return 0;
    try {
        while (file.ReadLine(line)) {
            // fgets keeps the line break, so even a blank line is not empty here; only a line that
            // begins with a null byte is.
            if (line[0] == '\0') return kelapalerr_resourceNotFound;
            if (StartsWith(line, kDocumentEnd)) return 0;
            if (StartsWith(line, kCommentStart)) {
                // If the file ends inside a comment, the outer read fails as well and the result
                // is 0.
                while (file.ReadLine(line) && !StartsWith(line, kCommentEnd)) {
                }
                continue;
            }
            if (!StartsWith(line, kEntryStart)) continue;
            const char* number = line + std::strlen(kEntryStart);
            char* end = nullptr;
            errno = 0;
            // Base 0 accepts decimal, "0x" hexadecimal and octal with a leading 0; the number ends
            // at the first character that does not fit, such as the closing quote.
            const long long value = std::strtoll(number, &end, 0);
            if (end == number) return kelapalerr_resourceNotFound;
            // Only the low 32 bits are compared, so an entry for -52006 may be written as -52006
            // or as 0xFFFF34DA.
            const bool matches = int32_t(uint32_t(uint64_t(value))) == code;
            bool closed = false;
            // The body is read even when the code differs, so that its lines are not taken for
            // tags and a missing end tag is noticed.
            while (file.ReadLine(line)) {
                if (StartsWith(line, kEntryEnd)) {
                    closed = true;
                    break;
                }
                if (matches) text += line;
            }
            if (!closed) {
                text.clear();
                return kelapalerr_resourceNotFound;
            }
            // Line breaks inside the description stay; only those at its end go. An entry with an
            // empty body ends the search of this file but not that of the folder.
            if (matches) {
                while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
                return 0;
            }
        }
    } catch (const std::bad_alloc&) {
        text.clear();
        return kelapalerr_memoryFull;
    }
    return 0;
}

int32_t findErrorDescription(const std::string& folder, int32_t code, std::string& text) {
    text.clear();
    if (folder.empty() || folder.size() > kMaxPathLength) return kelapalerr_resourceNotFound;
    cFolder dir(folder);
    if (!dir.IsOpen()) return kelapalerr_resourceNotFound;
    try {
        while (const dirent* entry = dir.Next()) {
            const size_t nameLength = std::strlen(entry->d_name);
            if (nameLength > kMaxNameLength || folder.size() + 1 + nameLength > kMaxPathLength)
                return kelapalerr_resourceNotFound;
            const std::string path = folder + "/" + entry->d_name;
            struct stat info {};
            // stat follows symbolic links, so a link to a regular file is searched too. One entry
            // that cannot be examined ends the whole search.
            if (::stat(path.c_str(), &info) != 0) return kelapalerr_resourceNotFound;
            if (!S_ISREG(info.st_mode) || !HasErrorTextExtension(entry->d_name)) continue;
            const int32_t result = findErrorDescriptionInFile(path, code, text);
            if (result < 0 || !text.empty()) return result;
        }
    } catch (const std::bad_alloc&) {
        text.clear();
        return kelapalerr_memoryFull;
    }
    return 0;
}

}  // namespace vzErrorsParser
