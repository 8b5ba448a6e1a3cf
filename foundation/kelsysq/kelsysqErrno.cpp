/*
 * Writes the JSON detail of a failed system call into a status record: the errno with its text
 * first, then the caller's own members. Each append yields the position for the next one, so the
 * order of the calls fixes the order in the record.
 */
#include "foundation/kelsysq/kelsysqErrno.h"

#include "foundation/status/kelerrStatus.h"

#include <cstring>

namespace kelsysq::detail {

namespace {

// strerror_r comes in two flavours; both overloads pick the text.
[[maybe_unused]] const char* ErrorText(int result, const char* buffer) { return result == 0 ? buffer : ""; }
// The GNU form may return a static string and leave the buffer untouched, so the returned pointer
// counts, not the buffer.
[[maybe_unused]] const char* ErrorText(const char* result, const char*) { return result ? result : ""; }

}  // namespace

bool AppendErrnoDetail(kelerr::Status& status, int errnum, std::initializer_list<DebugMember> members) {
    char* position = status.ReserveJson(2);
    if (!position) return false;
    if (errnum != 0) {
        char text[256] = {};
        const char* message = ErrorText(strerror_r(errnum, text, sizeof text), text);
        char* inner = status.AppendObject(position, "internal_error");
        inner = status.AppendString(inner, "api", "errno");
        inner = status.AppendInt(inner, "code", errnum);
        inner = status.AppendString(inner, "string", message);
        // Leaves the errno object, so that the debug object becomes its neighbour and not its
        // member.
        position = kelerrJson_NextPosition(inner);
    }
    char* debug = status.AppendObject(position, "kelsysq_debug");
    for (const DebugMember& member : members) {
        debug = member.text ? status.AppendString(debug, member.key, member.text)
                            : status.AppendULong(debug, member.key, member.number);
    }
    return kelerrJson_NextPosition(debug) != nullptr;
}

}  // namespace kelsysq::detail
