// The alias file: the input becomes "kelvornAlias.xml" in the alias folder;
// the aliases are listed and looked up, and one is added, through the
// database library's alias exports.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornDB.h"
#include "support/FuzzSandbox.h"

namespace {

constexpr char kAddedAlias[] = "KelFuzzAdded";
constexpr uint64_t kAddedBaudRate = 500000;

std::string g_aliasFile;
std::string g_database;

struct AliasList {
    std::string names;  // joined with ','
    uint32_t count = 0;
};

// The list as dbaAliasGetListSizes and dbaAliasGetList give it; false when
// the file was refused.
bool ListAliases(AliasList& list) {
    cEnsStatus sizes;
    uint32_t aliasSize = 0;
    uint32_t pathSize = 0;
    dbaAliasGetListSizes(nullptr, &aliasSize, &pathSize, &sizes);
    kelfuzz::CheckStatus(sizes.GetCode(), "dbaAliasGetListSizes");
    if (sizes.IsFatal()) return false;
    if (aliasSize == 0 || pathSize == 0) kelfuzz::Fail("dbaAliasGetListSizes answered a size of 0");
    std::vector<char> names(aliasSize, 'x');
    std::vector<char> paths(pathSize, 'x');
    cEnsStatus listed;
    dbaAliasGetList(nullptr, aliasSize, names.data(), pathSize, paths.data(), &list.count, &listed);
    // Nothing else touches the file in between, so the sizes just given fit.
    if (listed.IsFatal())
        kelfuzz::Fail("dbaAliasGetList failed with the sizes just given: 0x%08X",
                      static_cast<uint32_t>(listed.GetCode()));
    if (names.back() != '\0' || paths.back() != '\0') kelfuzz::Fail("dbaAliasGetList left a text unterminated");
    list.names = names.data();
    return true;
}

void LookUpFirst(const AliasList& list) {
    if (list.count == 0) return;
    const std::string first = list.names.substr(0, list.names.find(','));
    char path[4096];
    uint64_t baudRate = 0;
    uint8_t ignoreAppProtocol = 0;
    cEnsStatus status;
    dbaDatabaseGet64(first.c_str(), sizeof path, path, &baudRate, &ignoreAppProtocol, &status);
    kelfuzz::CheckStatus(status.GetCode(), "dbaDatabaseGet64");
    if (!status.IsFatal() && !std::memchr(path, '\0', sizeof path))
        kelfuzz::Fail("dbaDatabaseGet64 left the path unterminated");
}

// An addition rewrites the file: it keeps every alias, or, when it fails,
// the file as it was.
void AddOne(const AliasList& before, const std::string& text) {
    cEnsStatus status;
    dbaAliasAdd64(kAddedAlias, g_database.c_str(), kAddedBaudRate, &status);
    kelfuzz::CheckStatus(status.GetCode(), "dbaAliasAdd64");
    if (status.IsFatal()) {
        if (kelfuzz::ReadFile(g_aliasFile) != text) kelfuzz::Fail("a failed dbaAliasAdd64 changed the alias file");
        return;
    }
    AliasList after;
    if (!ListAliases(after)) kelfuzz::Fail("the alias file written by dbaAliasAdd64 cannot be read back");
    if (after.count < before.count) kelfuzz::Fail("dbaAliasAdd64 lost aliases: %u before, %u after", before.count, after.count);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kelfuzz::EnterSandbox(argc, argv);
    const std::string folder = kelfuzz::Root() + "/alias";
    g_aliasFile = folder + "/kelvornAlias.xml";
    g_database = kelfuzz::Root() + "/input/added.dbc";
    kelfuzz::WriteFile(g_aliasFile, "");
    kelfuzz::WriteFile(g_database, "");
    SetAliasFileDir(folder.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelfuzz::RunScope run;
    // An empty file empties the process's list, so each input starts alike.
    kelfuzz::WriteFile(g_aliasFile, "");
    AliasList none;
    if (!ListAliases(none) || none.count != 0) kelfuzz::Fail("an empty alias file did not give an empty list");

    const std::string text(reinterpret_cast<const char*>(data), size);
    kelfuzz::WriteFile(g_aliasFile, text);
    AliasList before;
    if (!ListAliases(before)) {
        if (kelfuzz::ReadFile(g_aliasFile) != text) kelfuzz::Fail("reading the alias file changed it");
        return 0;
    }
    LookUpFirst(before);
    AddOne(before, text);
    return 0;
}
