/*
 * Fetches IP-stack texts from a separately loaded library and holds them under a mutex until they
 * are read or taken. An update replaces the content of its slot, a read shares the stored object,
 * and a take empties the slot, so the next update creates a new object. The library call and the
 * text conversion run outside the mutex.
 */
#include "sysconfig/model/IpStackTexts.h"

#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/traceclient/EnsTrace.h"
#include "kelvornStatus.h"
#include "sysconfig/binding/BusApiBinding.h"
#include "sysconfig/expert/ExpertIds.h"

namespace kelvornsae {

bool cIpStackTexts::UpdateIpStackInfo(uint32_t index) {
    tEnsTraceClientRecord trace;
    EnsTraceBegin(trace, kComponent, kFileModel, __LINE__, "UpdateIpStackInfo");
    cEnsTraceEndGuard endGuard(trace);
    EnsTraceAddParamUnsigned(trace, index, "index %u ");

    const tIpStackApi api = IpStackApi();
    if (!api.getAllStacksInfoStr) {
        EnsTraceAddParamText(trace, "IP Stack library not loaded.", "%s");
        EnsTraceSetStatus(trace, uint32_t(kelvornErrIpStackLibraryNotLoaded));
        throw nZOVURA000::cExceptionBase(kComponent, kFileModel, __LINE__, kelvornErrIpStackLibraryNotLoaded);
    }

    cEnsStatus status;
    char* text = nullptr;
    const int32_t code = api.getAllStacksInfoStr(index, &text);
    if (code != 0) status.SetError(kComponent, kFileModel, __LINE__, code);
    if (status.IsNonFatal()) {
        try {
            // An index the library accepts but texts_ has no slot for, such as 2, becomes an
            // internal error; the buffer is still freed below.
            if (index > 1) {
                status.SetError(kComponent, kFileModel, __LINE__, kelvornErrInternal);
            } else {
                CkelBStr converted = CkelBStr::FromUtf8(text ? text : "");
                std::lock_guard<std::mutex> lock(mutex_);
                // An existing object is assigned to, not replaced, so holders of a pointer from
                // GetIpStackText see the new text.
                if (!texts_[index]) texts_[index] = std::make_shared<CkelBStr>();
                *texts_[index] = converted;
            }
        } catch (...) {
            // The text is released before the failure travels on.
            if (text) api.freeAllStacksInfoStr(text);
            throw;
        }
    }
    // The library writes the text only on success.
    if (text) api.freeAllStacksInfoStr(text);
    EnsTraceSetStatus(trace, uint32_t(status.GetCode()));
    ThrowIfEnsError(status);
    return true;
}

// Other tags are skipped: the list 0xA01B000, 0xA00B000, 0xA01C000 gives 2. A failed update throws
// out of the loop, leaving the texts refreshed so far in place and the remaining tags unhandled.
uint32_t cIpStackTexts::UpdateIpStackTags(uint32_t count, const uint32_t* tags) {
    uint32_t refreshed = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (tags[i] == kTagIpStackInfoJson && UpdateIpStackInfo(0)) ++refreshed;
        else if (tags[i] == kTagIpStackInfoTable && UpdateIpStackInfo(1)) ++refreshed;
    }
    return refreshed;
}

std::shared_ptr<CkelBStr> cIpStackTexts::GetIpStackText(uint32_t index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index > 1 || !texts_[index])
        throw nZOVURA000::cExceptionBase(kComponent, kFileModel, __LINE__, kelvornErrInternal);
    return texts_[index];
}

std::shared_ptr<CkelBStr> cIpStackTexts::TakeIpStackText(uint32_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index > 1) return nullptr;
    return std::move(texts_[index]);
}

}  // namespace kelvornsae
