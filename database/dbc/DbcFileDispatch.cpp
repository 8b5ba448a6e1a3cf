#include "database/dbc/DbcFileDispatch.h"

#include <cctype>
#include <exception>
#include <fstream>

#include "database/dbc/DbcPasses.h"
#include "foundation/files/kelPathText.h"

namespace kelvorndc {

namespace {

std::string lowerExtension(const std::string& path) {
    std::size_t dot = path.rfind('.');
    std::string ext = dot == std::string::npos ? path : path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace

std::string importSideFile(const std::string& path) { return path + ".import.json"; }

std::unique_ptr<CDbAccess> openDbcKcdFile(const std::string& path, bool keepComments) {
    const std::string ext = lowerExtension(path);
    const bool isKcd = ext == "kcd";
    if (!isKcd && ext != "dbc") return nullptr;

    auto db = std::make_unique<CDbAccess>();
    db->keepComments = keepComments;
    std::ifstream in;
    try {
        in.open(Utf8PathToLocal(path.c_str()), std::ios::in | std::ios::binary);
    } catch (const std::exception&) {
        return nullptr;  // a path the locale cannot name cannot be opened
    }
    if (!in.is_open()) return nullptr;

    if (isKcd) {
        if (db->parse(in) != CXmlParser::kParsed) return nullptr;
        cleanKcdNames(*db);
        suffixDuplicateMessages(*db);
        checkLayouts(*db);
        return db;
    }
    if (!db->parseDbc(in, importSideFile(path))) return nullptr;
    applyStartValues(*db);
    flagSharedSignalNames(*db);
    buildMultiplexers(*db);
    suffixDuplicateMessages(*db);
    checkLayouts(*db);
    return db;
}

}  // namespace kelvorndc
