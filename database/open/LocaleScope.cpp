/*
 * Chooses a character-type locale for the calling thread and puts the old one back when the scope
 * ends. A name in the side file wins, and the environment is read only without one.
 */
#include "database/open/LocaleScope.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "database/core/DbStatus.h"
#include "database/open/OpenFileIds.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

constexpr const char* kDefaultTextLocale = "en_US.cp1252";

std::optional<std::string> sideFileLocale(const std::string& path) {
    if (path.empty()) return std::nullopt;
    std::ifstream in(path);
    if (!in) return std::nullopt;
    // Parsing without exceptions: broken JSON is treated like a missing side file.
    nlohmann::json document = nlohmann::json::parse(in, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    auto found = document.find("locale");
    if (found == document.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// True: keep the system locale.
bool useSystemLocale() {
    const char* value = std::getenv("KELVORN_USE_SYSTEM_LOCALE");
    if (!value || value[0] == '0') return false;
    if (value[0] == '1') return true;
    throwDbError(kFileLocaleScope, __LINE__, kelvornErrDbLocaleSetting);
}

}  // namespace

ThreadLocaleScope::~ThreadLocaleScope() { Restore(); }

void ThreadLocaleScope::Switch(const std::string& name) {
    // Comes first, so a failed newlocale leaves the thread on its earlier locale and the scope
    // empty.
    Restore();
    // With no base locale the categories outside the mask come from "C".
    locale_t created = ::newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0));
    if (!created) throw std::runtime_error("locale " + name + " is not available");
    own_ = created;
    previous_ = ::uselocale(own_);
}

// Must run on the thread that called Switch, since uselocale affects the calling thread alone. The
// thread leaves the locale before it is freed; freeing one in use is undefined.
void ThreadLocaleScope::Restore() {
    if (!own_) return;
    ::uselocale(previous_);
    ::freelocale(own_);
    own_ = nullptr;
    previous_ = nullptr;
}

void makeImportLocaleScope(ThreadLocaleScope& scope, const std::string& sideFilePath) {
    if (auto name = sideFileLocale(sideFilePath)) return scope.Switch(*name);
    if (!useSystemLocale()) scope.Switch(kDefaultTextLocale);
}

void makeDefaultLocaleScope(ThreadLocaleScope& scope) { makeImportLocaleScope(scope, std::string()); }

}  // namespace kelvorndb
