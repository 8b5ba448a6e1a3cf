// Error-text files: the input becomes the one file of the English folder of
// the installation's errors folder and is searched for a few codes,
// including the first one the text itself names, through the file, folder
// and errors-folder searches.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/kelhtl/kelhtlBasicString.h"
#include "foundation/status/kelerrStatus.h"
#include "ipstack/xlator/ErrorTextParser.h"
#include "support/FuzzSandbox.h"

namespace {

std::string g_errorsDir;
std::string g_file;

// Takes the first match of the tag, even as the tail of a longer word. The 6 is the length of the
// tag, so strtol starts at the digits, and base 0 lets the prefix choose the radix: code="0x10"
// gives 16. Without a tag the result is 0.
int32_t FirstCodeIn(const std::string& text) {
    const size_t tag = text.find("code=\"");
    return tag == std::string::npos ? 0 : static_cast<int32_t>(std::strtol(text.c_str() + tag + 6, nullptr, 0));
}

// A failed search must leave the description empty, while a successful one may also find nothing.
// The emptiness test comes before the look at the last character because size() - 1 would wrap on
// an empty text.
void Check(const kelerr::Status& status, const kelhtl::BasicString& text, const char* call) {
    kelfuzz::CheckStatus(status.GetCode(), call);
    if (status.IsFatal() && !text.empty()) kelfuzz::Fail("%s failed but gave a description", call);
    if (!text.empty() && (text.c_str()[text.size() - 1] == '\n' || text.c_str()[text.size() - 1] == '\r'))
        kelfuzz::Fail("%s left a line end at the end of the description", call);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kelfuzz::EnterSandbox(argc, argv);
    g_errorsDir = kelfuzz::InRoot("/usr/local/kelware/share/errors");
    g_file = g_errorsDir + "/English/fuzz.txt";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelfuzz::RunScope run;
    kelfuzz::WriteFile(g_file, data, size);
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The code named by the text gives the search a chance to hit; the two fixed ones are tried
    // whatever the input holds.
    const int32_t codes[] = {FirstCodeIn(text), 0, -13009};
    for (int32_t code : codes) {
        // Fresh objects for each code, so no status or description left by the previous search can
        // satisfy the checks.
        kelerr::Status fileStatus, folderStatus;
        kelhtl::BasicString fromFile, fromFolder;
        vzErrorsParser::findErrorDescriptionInFile(g_file.c_str(), code, fromFile, fileStatus);
        Check(fileStatus, fromFile, "findErrorDescriptionInFile");
        vzErrorsParser::findErrorDescriptionInErrorsDir(g_errorsDir.c_str(), code, 0, fromFolder, folderStatus);
        Check(folderStatus, fromFolder, "findErrorDescriptionInErrorsDir");
        if (fileStatus.GetCode() != folderStatus.GetCode() || std::strcmp(fromFile.c_str(), fromFolder.c_str()) != 0)
            kelfuzz::Fail("the folder search disagrees with the search of its only file");
    }
    return 0;
}
