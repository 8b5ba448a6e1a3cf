#pragma once
// The JSON form of stack information and the all-stacks document with its
// JSON text and text table. Failures of the JSON library throw
// kelerr::Exception -13015 with the library's "internal_error".
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "ipstack/shared/tIpStackInfo.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

void to_json(nlohmann::json& value, const tIpStackInfo::Address& address);
void to_json(nlohmann::json& value, const tIpStackInfo::Gateway& gateway);
void to_json(nlohmann::json& value, const tIpStackInfo::Vlan& vlan);
void to_json(nlohmann::json& value, const tNamedStackInfo& stack);

// {"ipStacks": [one stack object per entry, in order]}
nlohmann::json BuildAllStacksJson(const std::vector<tNamedStackInfo>& stacks);
// Pretty form, three blanks of indent, no final line feed.
std::string FormatAllStacksJson(const nlohmann::json& document);
// The text table for people.
std::string FormatAllStacksText(const nlohmann::json& document);

// Building blocks of the text table.
const std::string& GetColumnTitle(const std::string& member);
void AppendIndent(std::string& text, int level);
void AppendLineFeed(std::string& text);
void AppendTitle(std::string& text, const std::string& member, int level, bool lineFeed);
void AppendValueLine(std::string& text, const nlohmann::json& object, const std::string& member, int level,
                     bool lineFeed);

}  // namespace nKELVRNIPSTACK_LIB_23_8
