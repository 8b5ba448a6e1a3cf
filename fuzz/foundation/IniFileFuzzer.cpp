// INI files: the input becomes the networking settings file
// "/etc/kelware/parley.ini" of the simulated root, read by the host
// information's settings reader and by IniFile under each set of options,
// with lookups of the section and key names the text itself uses.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/ini/IniFile.h"
#include "foundation/vbx/hostinfo/HostInfo.h"
#include "foundation/vbx/hostinfo/SettingsReader.h"
#include "support/FuzzSandbox.h"

namespace {

using kel::vbx::osdep::HostInfo;
using kel::vbx::osdep::SettingsReader;

// Checks the INI readers' answers against each other and against limits worked out from the input
// itself. Each run writes the input to g_file, asks SettingsReader for one number, then loads the
// same file into a new IniFile for each option set. NamesIn picks the names to ask for, and LookUp
// tries each section with each key. An answer outside the allowed codes or line range ends in
// kelfuzz::Fail.
std::string g_file;

struct Names {
    std::vector<std::string> sections{"Shared", ""};
    std::vector<std::string> keys{HostInfo::kCacheTimeoutKey, ""};
};

// Up to three section names ("[name]") and key names ("name=" or
// "name:") of the text, so that lookups find what the file holds.
Names NamesIn(const std::string& text) {
    Names names;
    size_t lineStart = 0;
    // The lists start with two names each, so the limit of 10 admits six names from the text, in
    // whatever mix they come. LookUp therefore tries at most 5 x 5 = 25 pairs per option set.
    while (lineStart < text.size() && names.sections.size() + names.keys.size() < 10) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        const std::string line = text.substr(lineStart, lineEnd - lineStart);
        const size_t open = line.find('[');
        const size_t close = line.find(']');
        const size_t separator = line.find_first_of("=:");
        // Brackets win over a separator: "x=[1]" adds the section "1", not the key "x". Names are
        // taken untrimmed, blanks included.
        if (open != std::string::npos && close != std::string::npos && open < close)
            names.sections.push_back(line.substr(open + 1, close - open - 1));
        else if (separator != std::string::npos)
            names.keys.push_back(line.substr(0, separator));
        // For a last line without '\n' this gives text.size() + 1, which ends the loop.
        lineStart = lineEnd + 1;
    }
    return names;
}

bool IsLoadCode(int code) {
    return code == 0 || code == IniFile_ErrByteOrderMark || code == IniFile_ErrNoMemory ||
           code == IniFile_ErrNotFound || code == IniFile_ErrOpen || code == IniFile_ErrRead;
}

void LookUp(IniFile* ini, const Names& names, int lines) {
    for (const std::string& section : names.sections) {
        for (const std::string& key : names.keys) {
            // Reset for each pair, so a pointer from an earlier key cannot pass for this one's
            // value.
            const char* value = nullptr;
            const int found = IniFile_GetValue(ini, section.c_str(), key.c_str(), &value);
            if (found != 0 && found != 1) kelfuzz::Fail("IniFile_GetValue answered %d", found);
            if (found == 1 && !value) kelfuzz::Fail("IniFile_GetValue found a key without a value");
            if (found == 1) (void)std::strlen(value);  // terminated inside the reader's memory
            if (found == 0 && value) kelfuzz::Fail("IniFile_GetValue gave a value for a missing key");
            if (IniFile_HasKey(ini, section.c_str(), key.c_str()) != found)
                kelfuzz::Fail("IniFile_HasKey and IniFile_GetValue disagree");
            const int line = IniFile_GetLastKeyLine(ini);
            if (found == 1 && (line < 1 || line > lines)) kelfuzz::Fail("key line %d of %d lines", line, lines);
            uint32_t number = 0;
            // A found key may still hold text that is no number, so the answer is checked against
            // its own three codes and not against `found`.
            const int parsed = IniFile_GetUnsigned(ini, section.c_str(), key.c_str(), &number);
            if (parsed != 0 && parsed != 1 && parsed != IniFile_ErrNotUnsigned)
                kelfuzz::Fail("IniFile_GetUnsigned answered %d", parsed);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kelfuzz::EnterSandbox(argc, argv);
    g_file = kelfuzz::InRoot(HostInfo::kSettingsFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelfuzz::RunScope run;
    const std::string text(reinterpret_cast<const char*>(data), size);
    kelfuzz::WriteFile(g_file, text);

    SettingsReader settings(g_file, HostInfo::kSettingsSection);
    uint32_t seconds = 0;
    const int answer = settings.GetUnsigned(HostInfo::kCacheTimeoutKey, seconds);
    // Negative answers pass, since the input may well hold a value that is no unsigned number.
    if (answer > 1) kelfuzz::Fail("SettingsReader::GetUnsigned answered %d", answer);

    const Names names = NamesIn(text);
    // At most one line per line-ending byte, plus a last line without one.
    const int lines = static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) {
                          return c == '\n' || c == '\r' || c == '\0';
                      })) + 1;
    const unsigned optionSets[] = {IniFile_StripDoubleQuotes, IniFile_KeepEmptyValues | IniFile_StripSingleQuotes,
                                   IniFile_KeepEmptyValues | IniFile_StripDoubleQuotes | IniFile_StripSingleQuotes |
                                       IniFile_ColonAndOrphanKeys};
    for (unsigned options : optionSets) {
        IniFile* ini = IniFile_New(0);
        if (!ini) kelfuzz::Fail("IniFile_New failed");
        // The setters run before the load so that parsing happens under them. Merging is off for
        // the first set only, and names are case-sensitive for the third only.
        IniFile_SetOptions(ini, options);
        IniFile_SetMerge(ini, options != IniFile_StripDoubleQuotes);
        IniFile_SetCaseSensitive(ini, (options & IniFile_ColonAndOrphanKeys) != 0);
        const int loaded = IniFile_Load(ini, g_file.c_str());
        if (!IsLoadCode(loaded)) kelfuzz::Fail("IniFile_Load answered %d", loaded);
        const int invalid = IniFile_GetFirstInvalidLine(ini);
        // -1 stands for no invalid line; other answers count from 1. This is checked after a
        // failed load too, while lookups need a successful one.
        if (invalid != -1 && (invalid < 1 || invalid > lines))
            kelfuzz::Fail("first invalid line %d of %d lines", invalid, lines);
        if (loaded == 0) LookUp(ini, names, lines);
        IniFile_Free(ini);
    }
    return 0;
}
