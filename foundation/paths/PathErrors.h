#pragma once
// Translation of lower-library failures into the product folder table's
// exception (component 22, file id 1).
#include <new>
#include <utility>

#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/paths/cPath.h"
#include "foundation/status/kelerrStatus.h"

namespace qvpath::detail {

// Lines the translated failures are recorded with.
inline constexpr unsigned kLineLowerLibrary = 59;
inline constexpr unsigned kLineOutOfMemory = 63;

// Runs `work`; a kelerr::Exception leaving it becomes a System Service
// cExceptionBase with its code, std::bad_alloc one with 0xBFF63010. Other
// exceptions pass unchanged.
template <typename Work>
decltype(auto) Translated(Work&& work) {
    try {
        return std::forward<Work>(work)();
    } catch (const kelerr::ExceptionBase& failure) {
        throw nZOVURA000::cExceptionBase(nZOVURA000::kSystem, kPathComponent, kPathFileId, kLineLowerLibrary,
                                         failure.GetCode());
    } catch (const std::bad_alloc&) {
        throw nZOVURA000::cExceptionBase(kPathComponent, kPathFileId, kLineOutOfMemory, nZOVURA000::kOutOfMemoryCode);
    }
}

// Throws a kelerr::Exception for a negative platform code of a text
// conversion (error constant "err").
void ThrowConversionFailure(int code);

}  // namespace qvpath::detail
