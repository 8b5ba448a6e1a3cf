/*
 * Turns a status code into text in the current message language. The locale name picks a folder
 * kind, the folder's files are searched, and the UTF-8 text found is converted and copied out. The
 * buffer is emptied first, so each later failure simply returns and leaves the empty text.
 */
#include "api/statustext/StatusText.h"

#include <clocale>
#include <cstring>
#include <string>

#include "api/statustext/ErrorTextParser.h"
#include "foundation/files/kelPathText.h"
#include "foundation/paths/cPath.h"
#include "foundation/paths/cSysqWrapper.h"

namespace nVORNAPI120 {

namespace {

constexpr int kEnglishFolderKind = 7;
constexpr int kGermanFolderKind = 8;
constexpr int kFrenchFolderKind = 9;
constexpr int kJapaneseFolderKind = 10;

}  // namespace

int ErrorTextFolderKind(const char* localeName) {
    if (!localeName) return kEnglishFolderKind;
    // Two letters decide, so "de" and "de_DE.UTF-8" both give German, while "C" falls through to
    // English.
    if (std::strncmp(localeName, "de", 2) == 0) return kGermanFolderKind;
    if (std::strncmp(localeName, "fr", 2) == 0) return kFrenchFolderKind;
    if (std::strncmp(localeName, "ja", 2) == 0) return kJapaneseFolderKind;
    return kEnglishFolderKind;
}

void StatusToString(int32_t code, uint32_t size, char* buffer) noexcept {
    if (!buffer || size == 0) return;
    buffer[0] = '\0';
    try {
        qvpath::cSysqWrapper wrapper;
        // With a null name setlocale only asks for the current locale and changes nothing.
        qvpath::cPath folder(ErrorTextFolderKind(std::setlocale(LC_MESSAGES, nullptr)), wrapper);
        std::string text;
        if (vzErrorsParser::findErrorDescription(folder.GetPath(), code, text) < 0 || text.empty()) return;
        std::string local;
        if (Utf8ToLocal(text.c_str(), false, local) != 0) return;
        // The count includes the terminator: "abcdef" with size 4 copies 4 bytes, and the last
        // becomes the null, leaving "abc".
        const size_t copied = local.size() + 1 < size ? local.size() + 1 : size;
        std::memcpy(buffer, local.c_str(), copied);
        buffer[copied - 1] = '\0';
    } catch (...) {
    }
}

}  // namespace nVORNAPI120
