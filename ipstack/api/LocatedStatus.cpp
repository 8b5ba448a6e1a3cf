/*
 * Turns an error left in a scoped status record into a thrown exception, with the source location
 * where the record has one. The destructor copies the record into a kelerr::Status through CopyTo
 * and throws that copy.
 */
#include "ipstack/api/LocatedStatus.h"

#include <cstring>
#include <exception>
#include <utility>

#include "foundation/status/kelerrStatus.h"

namespace kelerr {

LocatedStatus::~LocatedStatus() noexcept(false) {
    // Throwing while another exception unwinds the stack would end the process, so the error is
    // dropped then.
    if (!IsFatal() || std::uncaught_exceptions() > 0) return;
    Status copy;
    // The result is not looked at: a status short of its detail is still thrown.
    CopyTo(copy);
    throw Exception(std::move(copy));
}

bool LocatedStatus::CopyTo(Status& target) const {
    if (code == 0) return true;
    if (!target.SetCode(static_cast<int32_t>(code))) return true;
    if (!IsFullForm()) return true;
    // The fields may fill their arrays without a terminator.
    char sourceFile[sizeof file + 1] = {};
    char componentName[sizeof component + 1] = {};
    std::memcpy(sourceFile, file, sizeof file);
    std::memcpy(componentName, component, sizeof component);
    if (sourceFile[0] == '\0' && componentName[0] == '\0') return true;
    // Each append continues at the position the one before returned.
    char* position = target.ReserveJson(0);
    if (sourceFile[0] != '\0') {
        position = target.AppendString(position, "file", sourceFile);
        position = target.AppendULong(position, "line", static_cast<unsigned long>(line));
    }
    if (componentName[0] != '\0') position = target.AppendString(position, "component", componentName);
    return position != nullptr;
}

}  // namespace kelerr
