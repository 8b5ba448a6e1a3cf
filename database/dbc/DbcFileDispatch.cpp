#include "database/dbc/DbcFileDispatch.h"

#include <algorithm>
#include <cctype>
#include <istream>
#include <new>

#include "database/dbc/DbcPasses.h"
#include "database/dbc/SourceStream.h"
#include "database/open/DebugLog.h"
#include "kelvornStatus.h"

namespace kelvorndc {

namespace {

constexpr const char* kKcdRootName = "kelcan_config";
// Fewer bytes of DBC text than any usual message takes with its signals: the
// message list is sized once from the file (room it does not fill is never
// touched) instead of being copied each time it doubles.
constexpr std::size_t kDbcBytesPerMessage = 128;
constexpr std::size_t kMostMessagesReserved = std::size_t{1} << 20;

std::string lowerExtension(const std::string& path) {
    std::size_t dot = path.rfind('.');
    std::string ext = dot == std::string::npos ? path : path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace

std::string importSideFile(const std::string& path) { return path + ".import.json"; }

std::unique_ptr<CDbAccess> openDbcKcdFile(const std::string& path, bool keepComments, int32_t* openFailure) {
    const std::string ext = lowerExtension(path);
    const bool isKcd = ext == "kcd";
    if (!isKcd && ext != "dbc") return nullptr;

    auto db = std::make_unique<CDbAccess>();
    db->keepComments = keepComments;
    // Only a regular file, opened without blocking and read up to its size,
    // a buffer at a time.
    SourceStream source;
    if (int32_t code = source.open(path); code != 0) {
        if (openFailure) *openFailure = code;
        return nullptr;
    }
    std::istream in(&source);
    auto readFailed = [&] {
        if (source.readFailure() == 0) return false;
        if (openFailure) *openFailure = source.readFailure();
        return true;
    };

    if (isKcd) {
        const int32_t parsed = db->parse(in);
        if (readFailed()) return nullptr;
        if (parsed != CXmlParser::kParsed) {
            kelvorndb::dbLog("KCD file \"%s\" is not in the form the reader reads\n", path.c_str());
            if (openFailure) *openFailure = kelvornErrFileOpen;
            return nullptr;
        }
        if (db->messages.empty() && db->kcdRootName != kKcdRootName) {
            // Another format under the same extension: nothing of it is read.
            kelvorndb::dbLog("KCD file \"%s\": root element \"%s\" holds no messages; expected \"%s\"\n",
                             path.c_str(), db->kcdRootName.c_str(), kKcdRootName);
            if (openFailure) *openFailure = kelvornErrFileOpen;
            return nullptr;
        }
        cleanKcdNames(*db);
        suffixDuplicateMessages(*db);
        checkLayouts(*db);
        return db;
    }
    try {
        db->messages.reserve(std::min(source.size() / kDbcBytesPerMessage, kMostMessagesReserved));
    } catch (const std::bad_alloc&) {
        // Without the room (strict overcommit) the list grows as it fills.
    }
    const bool parsed = db->parseDbc(in, importSideFile(path));
    if (readFailed() || !parsed) return nullptr;
    applyStartValues(*db);
    flagSharedSignalNames(*db);
    buildMultiplexers(*db);
    suffixDuplicateMessages(*db);
    checkLayouts(*db);
    return db;
}

}  // namespace kelvorndc
