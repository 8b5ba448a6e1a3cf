#pragma once
// Checks of a parsed JSON configuration. Each returns when its check passes
// and otherwise throws the translatable report of the failure.
#include <initializer_list>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace nKELVRNIPSTACK_LIB_23_8 {

// JSON value types; the three number kinds are distinct types.
enum class tJsonType { null, object, array, string, boolean, numberUnsigned, numberInteger, numberFloat, binary, discarded };

// A required member: its name and type.
struct tMemberRequirement {
    const char* name;
    tJsonType type;
};

class tJsonValidator {
public:
    // The document of `text`; a syntax error gives -13013, another failure
    // of the JSON library -13015.
    static nlohmann::json Parse(const std::string& text);

    // -13017 when `value` is not an object or lacks `name`.
    static void RequireMember(const nlohmann::json& value, const char* name, const std::string& contextPath);
    // -13016 when `value` is not of the type `expected`.
    static void RequireType(const nlohmann::json& value, tJsonType expected, const std::string& contextPath);
    // RequireMember then RequireType (at contextPath.name) for each pair, in
    // ascending byte order of the names.
    static void RequireMembers(const nlohmann::json& object, std::initializer_list<tMemberRequirement> members,
                               const std::string& contextPath);
    // A string that fully matches `pattern` (ECMAScript), else -13018 with
    // the text and `problem`.
    static void RequireMatch(const nlohmann::json& value, const char* pattern, const char* problem,
                             const std::string& contextPath);
    // As RequireMatch, matching any of the patterns.
    static void RequireMatchAny(const nlohmann::json& value, std::initializer_list<const char*> patterns,
                                const char* problem, const std::string& contextPath);
    // The name a report gives the type: "number" for each number kind.
    static const char* TypeName(tJsonType type);
    static tJsonType TypeOf(const nlohmann::json& value);
};

}  // namespace nKELVRNIPSTACK_LIB_23_8
