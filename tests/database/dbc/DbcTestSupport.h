#pragma once
// Helpers of the DBC and KCD tests: reading texts into the model, the
// corpus files and the independent reader's view of them.
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "database/dbc/DbcFileDispatch.h"
#include "database/dbc/DbcModel.h"
#include "CanmatrixView.h"
#include "HostLocale.h"
#include "support/TestSupport.h"

namespace dbctest {

// Parses DBC text with the parser alone (no passes); null when it failed.
inline std::unique_ptr<kelvorndc::CDbAccess> parseOnly(const std::string& text, bool keepComments = true) {
    auto db = std::make_unique<kelvorndc::CDbAccess>();
    db->keepComments = keepComments;
    std::istringstream in(text);
    if (!db->parseDbc(in, "/nonexistent/side.import.json")) return nullptr;
    return db;
}

// Writes `text` to `name` in `dir` and reads it through the file dispatch
// (reader and passes).
inline std::unique_ptr<kelvorndc::CDbAccess> readFile(const keltest::TempDir& dir, const std::string& name,
                                                      const std::string& text, bool keepComments = true) {
    keltest::writeFile(dir.file(name), text);
    return kelvorndc::openDbcKcdFile(dir.file(name), keepComments);
}

// A minimal DBC header followed by `body`.
inline std::string dbc(const std::string& body) {
    return "VERSION \"\"\n\nNS_ :\n\tCM_\n\tBA_\n\tVAL_\n\nBS_:\n\n" + body;
}

}  // namespace dbctest
