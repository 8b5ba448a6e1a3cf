/*
 * Checks a JSON configuration step by step, turning the first failure into a thrown report. Parse
 * makes the document and translates the JSON library's own exceptions; the Require functions then
 * test members, types and text patterns. They build on each other: RequireMembers runs the member
 * and type checks for each pair, and the pattern checks first require a string. The contextPath
 * passed along tells the report's reader where in the document the problem lies.
 */
#include "ipstack/shared/tJsonValidator.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipstack/shared/ConfigReport.h"
#include "ipstack/shared/FullyMatches.h"
#include "ipstack/shared/IpStackLocation.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

// The location of a parse error's report: its constant reads "code".
#define PARSE_ERROR_LOCATION() (::kelerr::SourceLocation{__FILE__, __LINE__, kStackProcessComponent, "code"})

}  // namespace

nlohmann::json tJsonValidator::Parse(const std::string& text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        // The library's id for a syntax error. The text "{" ends too early and gives 101, so it is
        // reported as not being JSON; a parse error with another id counts as a library failure.
        constexpr int kSyntaxError = 101;
        const int32_t code = error.id == kSyntaxError ? kelvrnipstackErrConfigNotJson : kelvrnipstackErrJsonLibrary;
        ThrowJsonLibraryReport(code, PARSE_ERROR_LOCATION(), error.id, error.what(), true);
    } catch (const nlohmann::json::exception& error) {
        ThrowJsonLibraryReport(kelvrnipstackErrJsonLibrary, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrJsonLibrary),
                               error.id, error.what(), false);
    }
}

#undef PARSE_ERROR_LOCATION

void tJsonValidator::RequireMember(const nlohmann::json& value, const char* name, const std::string& contextPath) {
    // A value that is no object is reported as lacking the member, not as having the wrong type.
    if (value.is_object() && value.contains(name)) return;
    ThrowConfigReport(kelvrnipstackErrConfigMissingMember, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrConfigMissingMember),
                      {tReportItem::Text(kUsageExpectedMember, name), tReportItem::Text(kUsageConfigContext, contextPath)});
}

void tJsonValidator::RequireType(const nlohmann::json& value, tJsonType expected, const std::string& contextPath) {
    // The comparison is exact, also among number kinds: the library parses 5 as unsigned, -5 as
    // integer and 5.0 as float, so numberInteger does not accept 5.
    const tJsonType actual = TypeOf(value);
    if (actual == expected) return;
    ThrowConfigReport(kelvrnipstackErrConfigWrongType, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrConfigWrongType),
                      {tReportItem::Text(kUsageExpectedType, TypeName(expected)),
                       tReportItem::Text(kUsageActualType, TypeName(actual)),
                       tReportItem::Text(kUsageConfigContext, contextPath)});
}

void tJsonValidator::RequireMembers(const nlohmann::json& object, std::initializer_list<tMemberRequirement> members,
                                    const std::string& contextPath) {
    // A copy, because the elements of an initializer_list are const and cannot be sorted. The
    // order decides which problem is reported when several exist: with "name" and "mtu" both
    // missing, "mtu" is named.
    std::vector<tMemberRequirement> ordered(members);
    std::sort(ordered.begin(), ordered.end(), [](const tMemberRequirement& a, const tMemberRequirement& b) {
        return std::strcmp(a.name, b.name) < 0;
    });
    for (const tMemberRequirement& member : ordered) {
        // Comes before at(), which would throw the library's own out_of_range for an absent
        // member. The type check extends the path: member "mtu" under "stack" is reported as
        // "stack.mtu".
        RequireMember(object, member.name, contextPath);
        RequireType(object.at(member.name), member.type, contextPath + "." + member.name);
    }
}

void tJsonValidator::RequireMatch(const nlohmann::json& value, const char* pattern, const char* problem,
                                  const std::string& contextPath) {
    RequireMatchAny(value, {pattern}, problem, contextPath);
}

void tJsonValidator::RequireMatchAny(const nlohmann::json& value, std::initializer_list<const char*> patterns,
                                     const char* problem, const std::string& contextPath) {
    // Needed before get_ref, which throws the library's type_error when the value holds no string.
    RequireType(value, tJsonType::string, contextPath);
    const std::string& text = value.get_ref<const std::string&>();
    // The first match ends the check; an empty pattern list therefore refuses every string.
    for (const char* pattern : patterns) {
        if (FullyMatches(text, pattern)) return;
    }
    ThrowConfigReport(kelvrnipstackErrConfigBadValue, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrConfigBadValue),
                      {tReportItem::Text(kUsageActualStringValue, text), tReportItem::Text(kUsageProblemDesc, problem),
                       tReportItem::Text(kUsageConfigContext, contextPath)});
}

const char* tJsonValidator::TypeName(tJsonType type) {
    switch (type) {
        case tJsonType::null: return "null";
        case tJsonType::object: return "object";
        case tJsonType::array: return "array";
        case tJsonType::string: return "string";
        case tJsonType::boolean: return "boolean";
        // The three kinds share one word, so a mismatch between them reads "number" for both the
        // expected and the actual type.
        case tJsonType::numberUnsigned:
        case tJsonType::numberInteger:
        case tJsonType::numberFloat: return "number";
        case tJsonType::binary: return "binary";
        case tJsonType::discarded: break;
    }
    return "discarded";
}

// Translates the library's type into tJsonType one to one, keeping the number kinds apart for
// RequireType. A value outside the listed cases comes out as discarded.
tJsonType tJsonValidator::TypeOf(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null: return tJsonType::null;
        case nlohmann::json::value_t::object: return tJsonType::object;
        case nlohmann::json::value_t::array: return tJsonType::array;
        case nlohmann::json::value_t::string: return tJsonType::string;
        case nlohmann::json::value_t::boolean: return tJsonType::boolean;
        case nlohmann::json::value_t::number_unsigned: return tJsonType::numberUnsigned;
        case nlohmann::json::value_t::number_integer: return tJsonType::numberInteger;
        case nlohmann::json::value_t::number_float: return tJsonType::numberFloat;
        case nlohmann::json::value_t::binary: return tJsonType::binary;
        case nlohmann::json::value_t::discarded: break;
    }
    return tJsonType::discarded;
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
