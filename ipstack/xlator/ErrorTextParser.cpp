/*
 * Looks up the description of one status code in line-based text files. A lookup in an errors
 * folder tries the language's folder and then the folder itself; each folder is walked file by
 * file, and FileSearch scans one open file for the entry. Results go into the caller's text and
 * failures into the caller's status. An empty text without a fatal status means that the code was
 * not found, which is what lets the search go on.
 */
#include "ipstack/xlator/ErrorTextParser.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "foundation/host/HostDescriptor.h"
#include "ipstack/xlator/XlatorDetail.h"
#include "ipstack/xlator/XlatorLocation.h"

namespace vzErrorsParser {

namespace {

// fgets delivers at most 1023 characters of a line; a longer line arrives in pieces, and each
// piece is then tested for tags like a line of its own.
constexpr size_t kLineBufferSize = 1024;
constexpr size_t kMaxFolderPath = 4095;
constexpr size_t kMaxEntryName = 255;
constexpr char kHeader[] = "<?xml version=\"1.0\">";
// One less than the header's 20 characters: the closing '>' is not compared, so a header that goes
// on with an encoding after the version passes too.
constexpr size_t kHeaderCompared = 19;
constexpr char kDocumentStart[] = "<keldocument>";
constexpr char kDocumentEnd[] = "</keldocument>";
constexpr char kEntryStart[] = "<kelerror code=\"";
constexpr char kEntryEnd[] = "</kelerror>";
constexpr char kCommentStart[] = "<kelcomment>";
constexpr char kCommentEnd[] = "</kelcomment>";

// The position is the language number, so the order must stay.
constexpr const char* kLanguageFolders[] = {"English", "French", "German", "Japanese", "Korean", "ChineseS"};

bool StartsWith(const char* line, const char* tag, size_t length) { return strncasecmp(line, tag, length) == 0; }
template <size_t N>
bool StartsWith(const char* line, const char (&tag)[N]) {
    return StartsWith(line, tag, N - 1);
}

void SetNotFound(kelerr::Status& status, const char* debug) {
    if (status.SetCodeWithLocation(kelapalerr_resourceNotFound, KELXLATOR_LOCATION(kelapalerr_resourceNotFound)))
        kelxlator::AppendDetailGroup(status, "kelxlator_debug", {{"debug", debug}});
}

// Removes every carriage return and line feed at the end of the text.
void TrimLineEnds(kelhtl::BasicString& text, kelerr::Status& status) {
    size_t keep = text.size();
    while (keep > 0 && (text.c_str()[keep - 1] == '\r' || text.c_str()[keep - 1] == '\n')) --keep;
    text.erase(keep, text.size() - keep, status);
}

class FileSearch {
public:
    FileSearch(FILE* file, int32_t code, kelhtl::BasicString& text, kelerr::Status& status)
        : m_file(file), m_code(code), m_text(text), m_status(status) {}

    // Both header lines must come first, or the file counts as holding nothing and no error is
    // set. After them, lines outside entries and comments are passed over.
    void Run() {
        if (!ReadLine() || !StartsWith(m_line, kHeader, kHeaderCompared)) return;
        if (!ReadLine() || !StartsWith(m_line, kDocumentStart)) return;
        while (ReadLine()) {
            if (StartsWith(m_line, kDocumentEnd)) return;
            if (StartsWith(m_line, kEntryStart)) {
                if (ReadEntry()) return;
            } else if (StartsWith(m_line, kCommentStart)) {
                SkipComment();
            } else if (m_line[0] == '\0') {
                // Only a line that begins with a NUL byte gets here; a blank line holds at least
                // its line feed and is ignored.
                SetNotFound(m_status, "Bad explanation file. Unidentified section heading !");
                return;
            }
        }
    }

private:
    bool ReadLine() { return std::fgets(m_line, sizeof m_line, m_file) != nullptr; }

    // True when the search ends with this entry.
    bool ReadEntry() {
        int entryCode = 0;
        // %i also takes hexadecimal and octal: after the 16 characters of the tag, "0x10" gives 16
        // and "-52005" gives -52005.
        const int converted = std::sscanf(m_line + sizeof kEntryStart - 1, "%i", &entryCode);
        if (converted != 1) {
            if (m_status.SetCodeWithLocation(kelapalerr_resourceNotFound,
                                             KELXLATOR_LOCATION(kelapalerr_resourceNotFound)))
                kelxlator::AppendDetailGroup(m_status, "kelxlator_debug",
                                             {{"debug", "Could not successfully read the status data!"},
                                              {"sscanf", static_cast<long long>(converted)}});
            return true;
        }
        const bool matches = entryCode == m_code;
        // Entries of other codes are read to their end tag as well, so that their text is never
        // taken for a heading.
        while (ReadLine()) {
            if (StartsWith(m_line, kEntryEnd)) {
                if (!matches) return false;
                TrimLineEnds(m_text, m_status);
                // A failed append may have left a part of the description.
                if (m_status.IsFatal()) m_text.clear();
                return true;
            }
            // fgets keeps the line feed, so the line structure of the description survives; only
            // the trailing breaks are cut at the end tag.
            if (matches) m_text.append(m_line, m_line + std::strlen(m_line), m_status);
        }
        SetNotFound(m_status, "Bad explanation file. Could not find the end of the status code definition !");
        m_text.clear();  // no part of an unfinished description
        return true;
    }

    void SkipComment() {
        // A comment without an end tag runs to the end of the file and ends the search without an
        // error.
        while (ReadLine())
            if (StartsWith(m_line, kCommentEnd)) return;
    }

    FILE* m_file;
    int32_t m_code;
    kelhtl::BasicString& m_text;
    kelerr::Status& m_status;
    char m_line[kLineBufferSize];
};

void SetFolderError(kelerr::Status& status, int errorNumber, const char* debugKey, const char* debug,
                    const char* folder) {
    if (!status.SetCodeWithLocation(kelapalerr_resourceNotFound, KELXLATOR_LOCATION(kelapalerr_resourceNotFound)))
        return;
    kelxlator::AppendErrnoError(status, errorNumber);
    kelxlator::AppendDetailGroup(status, "kelxlator_debug", {{debugKey, debug}, {"path", folder}});
}

// The last dot decides and case counts: "a.txt" passes, "a.txt.bak" and "a.TXT" do not.
bool IsErrorTextExtension(const char* name) {
    const char* dot = std::strrchr(name, '.');
    return dot && (std::strcmp(dot + 1, "txt") == 0 || std::strcmp(dot + 1, "err") == 0);
}

}  // namespace

void findErrorDescriptionInFile(const char* path, int32_t code, kelhtl::BasicString& text, kelerr::Status& status) {
    if (status.IsFatal()) return;
    FILE* file = OpenStreamAboveStandard(path, "re");
    if (!file) {
        if (status.SetCodeWithLocation(kelapalerr_resourceNotFound, KELXLATOR_LOCATION(kelapalerr_resourceNotFound)))
            kelxlator::AppendDetailGroup(status, "kelxlator_debug",
                                         {{"debug", "Could not open status explanations file"}, {"path", path}});
        return;
    }
    FileSearch(file, code, text, status).Run();
    std::fclose(file);
}

void findErrorDescription(const char* folder, int32_t code, kelhtl::BasicString& text, kelerr::Status& status) {
    text.clear();
    if (status.IsFatal()) return;
    const size_t folderLength = std::strlen(folder);
    DIR* directory = nullptr;
    if (folderLength == 0 || folderLength > kMaxFolderPath) {
        // errno is set by hand so that the failure branch below serves a bad length and a failed
        // open alike.
        errno = folderLength == 0 ? ENOENT : ENAMETOOLONG;
    } else {
        directory = OpenFolderAboveStandard(folder);
    }
    if (!directory) {
        SetFolderError(status, errno, "debug", "open dir failed", folder);
        return;
    }
    char path[kMaxFolderPath + 1];
    while (const struct dirent* entry = ::readdir(directory)) {
        const size_t nameLength = std::strlen(entry->d_name);
        struct stat info {};
        int failure = 0;
        // Checked before the path is built, so that snprintf cannot cut it: a folder of 4000
        // characters leaves 94 for the name.
        if (nameLength > kMaxEntryName || folderLength + 1 + nameLength > kMaxFolderPath) {
            failure = ENAMETOOLONG;
        } else {
            std::snprintf(path, sizeof path, "%s/%s", folder, entry->d_name);
            if (::stat(path, &info) != 0) failure = errno;
        }
        if (failure != 0) {
            SetFolderError(status, failure, "kelxlator", "get file info failed", folder);
            break;
        }
        // stat follows links, so a link to a regular file counts; "." and ".." drop out as
        // directories.
        if (!S_ISREG(info.st_mode) || !IsErrorTextExtension(entry->d_name)) continue;
        findErrorDescriptionInFile(path, code, text, status);
        if (!text.empty() || status.IsFatal()) break;
    }
    ::closedir(directory);
}

const char* languageFolderName(uint32_t language, kelerr::Status& status) {
    if (language < std::size(kLanguageFolders)) return kLanguageFolders[language];
    if (status.SetCodeWithLocation(kelapalerr_invalidParameter, KELXLATOR_LOCATION(kelapalerr_invalidParameter)))
        kelxlator::AppendDetailGroup(status, "kelxlator_debug",
                                     {{"vzerrorsparser", "invalid language"}, {"lang", static_cast<long long>(language)}});
    return "";
}

void findErrorDescriptionInErrorsDir(const char* folder, int32_t code, uint32_t language, kelhtl::BasicString& text,
                                     kelerr::Status& status) {
    text.clear();
    if (status.IsFatal()) return;
    const char* languageFolder = languageFolderName(language, status);
    if (status.IsFatal()) return;
    kelhtl::BasicString languagePath;
    languagePath.assign(folder, status);
    static constexpr char kSeparator[] = "/";
    languagePath.append(kSeparator, kSeparator + 1, status);
    languagePath.append(languageFolder, languageFolder + std::strlen(languageFolder), status);
    if (status.IsFatal()) return;
    findErrorDescription(languagePath.c_str(), code, text, status);
    // With language 1 and folder "errors", "errors/French" is searched first; "errors" follows
    // only when that gave no text and no fatal status.
    if (text.empty() && !status.IsFatal()) findErrorDescription(folder, code, text, status);
}

}  // namespace vzErrorsParser
