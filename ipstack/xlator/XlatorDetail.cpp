/*
 * Writes named groups of text and number members into a status's JSON detail; the two error
 * writers only choose the members and pass them to AppendDetailGroup.
 */
#include "ipstack/xlator/XlatorDetail.h"

#include <cstdio>
#include <cstring>

#include "foundation/status/kelerrStatus.h"

namespace kelxlator {

void AppendDetailGroup(kelerr::Status& status, const char* group, std::initializer_list<DetailMember> members) {
    // Each append returns the position for the next one, so the result must be carried through the
    // loop.
    char* position = status.AppendObject(status.ReserveJson(0), group);
    for (const DetailMember& member : members) {
        if (member.isNumber) {
            // The detail writers print integers with "%lu"; a negative
            // number goes through the raw writer.
            char number[24];
            // The longest value, -9223372036854775808, takes 20 characters and a NUL.
            snprintf(number, sizeof number, "%lld", member.number);
            position = kelerrJson_AppendRawGrow(position, member.key, number, status.MakeGrowContext());
        } else {
            // A null text is written as an empty string.
            position = status.AppendString(position, member.key, member.text ? member.text : "");
        }
    }
}

void AppendInternalError(kelerr::Status& status, const char* api, long long code, const char* text) {
    AppendDetailGroup(status, "internal_error", {{"api", api}, {"code", code}, {"string", text}});
}

void AppendErrnoError(kelerr::Status& status, int errorNumber) {
    AppendInternalError(status, "errno", errorNumber, std::strerror(errorNumber));
}

}  // namespace kelxlator
