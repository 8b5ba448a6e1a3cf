#pragma once
// Writers of the translator's status detail groups, such as
// {"kelxlator_debug": {"debug": "...", "path": "..."}} and the
// "internal_error" of a failed lower layer.
#include <initializer_list>

namespace kelerr {
class Status;
}

namespace kelxlator {

// One member of a detail group: a text or an integer.
struct DetailMember {
    DetailMember(const char* memberKey, const char* memberText) : key(memberKey), text(memberText) {}
    DetailMember(const char* memberKey, long long memberNumber) : key(memberKey), number(memberNumber), isNumber(true) {}
    const char* key;
    const char* text = nullptr;
    long long number = 0;
    bool isNumber = false;
};

// Appends "group": {members} at the top level of the detail.
void AppendDetailGroup(kelerr::Status& status, const char* group, std::initializer_list<DetailMember> members);
// Appends "internal_error": {"api": api, "code": code, "string": text}.
void AppendInternalError(kelerr::Status& status, const char* api, long long code, const char* text);
// The same for a system error number and its text.
void AppendErrnoError(kelerr::Status& status, int errorNumber);

}  // namespace kelxlator
