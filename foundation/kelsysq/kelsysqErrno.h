#pragma once
// The detail members the standard folders add to a status record: the
// "internal_error" object of an errno and the "kelsysq_debug" object.
#include <initializer_list>
#include <utility>

namespace kelerr {
class Status;
}

namespace kelsysq::detail {

// One "kelsysq_debug" member: a text, or an unsigned number when `text` is null.
struct DebugMember {
    const char* key;
    const char* text;
    unsigned long number = 0;
};

// Appends "internal_error" {"api":"errno","code":errnum,"string":...} (when
// errnum is not 0) and then "kelsysq_debug" with `members` at the top-level
// closing brace. Returns false when the detail could not be written whole.
bool AppendErrnoDetail(kelerr::Status& status, int errnum, std::initializer_list<DebugMember> members);

}  // namespace kelsysq::detail
