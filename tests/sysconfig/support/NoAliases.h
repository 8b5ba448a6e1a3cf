#pragma once
// A configuration session without aliases, whose changes go nowhere.
#include <optional>
#include <string>

#include "sysconfig/session/cConfigurationSession.h"

namespace sysconfigtest {

class cNoAliases final : public kelvornsae::iConfigurationSession {
public:
    void ReassignMapping(uint32_t, uint32_t, uint32_t) override {}
    std::optional<std::string> GetAlias(uint32_t, uint32_t) override { return std::nullopt; }
    void SetAlias(uint32_t, uint32_t, const std::string&) override {}
};

}  // namespace sysconfigtest
