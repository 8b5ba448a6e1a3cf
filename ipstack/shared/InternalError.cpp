/*
 * Records a lower layer's failure in a status as one JSON object, either in a status the caller
 * holds or in a fresh one that is thrown.
 */
#include "ipstack/shared/InternalError.h"

#include <utility>

namespace nKELVRNIPSTACK_LIB_23_8 {

void AppendInternalError(kelerr::Status& status, int code, const char* message, const char* api) {
    char* internal = status.AppendObject(status.ReserveJson(0), "internal_error");
    internal = status.AppendInt(internal, "code", code);
    // A null message is written as an empty string; api has no such fallback and is passed on
    // unchanged.
    internal = status.AppendString(internal, "string", message != nullptr ? message : "");
    status.AppendString(internal, "api", api);
}

void ThrowWithInternalError(int32_t code, const kelerr::SourceLocation& location, int internalCode,
                            const char* message, const char* api) {
    kelerr::Status status;
    status.SetCodeWithLocation(code, location);
    AppendInternalError(status, internalCode, message, api);
    throw kelerr::Exception(std::move(status));
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
